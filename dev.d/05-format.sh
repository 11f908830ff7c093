# Formatting: the C++ files of src/, tests/, bench/ and cmake/ against .clang-format with
# clang-format 14. `./dev format` rewrites them; run_format_check (the first step of
# `./dev test`) names every file that differs and changes nothing.

format_tool() {
  command -v clang-format-14 && return
  echo "clang-format-14 is not installed (./dev setup installs it)" >&2
  return 1
}

# The files, one a line, sorted; the end-to-end harness, the fuzz seeds and build output are not
# among them.
format_files() {
  (cd "$root" && find src tests bench cmake \
    \( -path tests/e2e -o -path tests/fuzz/corpus -o -name node_modules -o -name build \) \
    -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print | LC_ALL=C sort)
}

run_format() {
  local tool
  tool=$(format_tool) || return 1
  (cd "$root" && format_files | xargs -d '\n' "$tool" -i --style=file)
}

run_format_check() {
  local tool report code=0 unformatted=()
  tool=$(format_tool) || return 1
  # One run over every file (a run a file takes some twenty times as long); each file that
  # differs is named by its first "FILE:LINE:COLUMN: error: code should be clang-formatted".
  report=$(cd "$root" && format_files | xargs -d '\n' "$tool" --style=file --dry-run -Werror \
    --ferror-limit=1 2>&1) || code=$?
  local named='s/^\([^ :]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p'
  mapfile -t unformatted < <(sed -n "$named" <<<"$report" | uniq)
  if ((${#unformatted[@]})); then
    {
      echo "FORMAT CHECK FAILED: ${#unformatted[@]} file(s) differ from .clang-format:"
      printf '  %s\n' "${unformatted[@]}"
      echo "Fix: ./dev format   (rewrites them; review with git diff)"
      echo "One file's changes: $tool --style=file FILE | diff -u FILE -"
    } >&2
    return 1
  fi
  if ((code != 0)); then
    echo "FORMAT CHECK FAILED: $tool ended with code $code:" >&2
    echo "$report" >&2
    return 1
  fi
  echo "Format check: $(format_files | wc -l) files match .clang-format"
}
