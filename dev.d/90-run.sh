# run_tests: every test suite in turn; the first failing one stops the run.
run_tests() {
  run_native_tests
  if declare -F run_fuzz_tests >/dev/null; then run_fuzz_tests; fi
  if declare -F run_page_tests >/dev/null; then run_page_tests; fi
  if declare -F run_e2e_tests >/dev/null; then run_e2e_tests; fi
}

if ! declare -F run_demo >/dev/null; then
  run_demo() {
    echo "The desktop window is not built yet; ./dev test runs the command tests." >&2
  }
fi
