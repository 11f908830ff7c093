# run_tests: every test suite in turn; the first failing one stops the run. The format check
# needs no build, so it comes first.
run_tests() {
  run_format_check
  build test
  run_native_tests
  run_fuzz_tests
  run_page_tests
  run_e2e_tests
}
