# Page tests: the page scripts' logic under Node's own test runner (no packages).
# The files are named by the shell so every Node version runs the same set.
run_page_tests() {
  node --test tests/page/*.test.js
}
