# Page tests: the page scripts' logic under Node's own test runner (no packages).
run_page_tests() {
  node --test tests/page/
}
