# Native tests: the core and every command, built with the sanitizers.
run_native_tests() {
  ctest --preset test --parallel "$(nproc)"
}
