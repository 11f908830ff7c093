# Fuzzing: the libFuzzer targets of tests/fuzz, built with clang 14 (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz, each run for a bounded time from its seeds,
# several at a time. Any finding fails the step and names the input that caused it.
#   BRACKWELL_FUZZ_SECONDS  time per target (default 60)
#   BRACKWELL_FUZZ_JOBS     targets run at once (default: one per CPU but one, at most one per target)

fuzz_targets=(json_document wizard_toml keybind_actions keybinds mods_json apply_outputs_args page_protocol)

# The test fixtures each target starts from, beside its own seeds in tests/fuzz/corpus/.
fuzz_fixture_seeds() {
  case $1 in
    json_document) echo examples/mods.json examples/controls.json examples/mod_config/*.json examples/thornbury/keybind_actions.json ;;
    wizard_toml) echo examples/thornbury/wizard.toml tests/e2e/wizard_fixture/wizard.toml tests/wizard/corpus/*.toml ;;
    keybind_actions) echo examples/thornbury/keybind_actions.json ;;
    mods_json) echo examples/mods.json ;;
  esac
}

# The dictionary of tokens each target's mutations draw on.
fuzz_dictionary() {
  case $1 in
    wizard_toml) echo toml.dict ;;
    page_protocol) echo page.dict ;;
    *) echo json.dict ;;
  esac
}

build_fuzz_targets() {
  local cxx
  cxx=$(command -v clang++-14 || command -v clang++) || { echo "run_fuzz_tests: clang++ is not installed (./dev setup)" >&2; return 1; }
  cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DBRACKWELL_FUZZ=ON -DBRACKWELL_BUILD_SHELL=OFF >/dev/null
  cmake --build "$root/build/fuzz" --target "${fuzz_targets[@]/#/fuzz_}"
}

# One target for the time budget: a fresh working corpus (new inputs go there), findings
# into out/<target>/. The exit code is libFuzzer's.
fuzz_one() {
  local target=$1 seconds=$2
  local dir="$root/build/fuzz/run/$target"
  rm -rf "$dir" && mkdir -p "$dir/corpus" "$dir/out"
  local seed n=0
  for seed in $(cd "$root" && fuzz_fixture_seeds "$target"); do  # numbered: names repeat
    n=$((n + 1))
    cp "$root/$seed" "$dir/corpus/$n-${seed##*/}"
  done
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$root/build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=10 -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/out/" \
    -dict="$root/tests/fuzz/$(fuzz_dictionary "$target")" \
    "$dir/corpus" "$root/tests/fuzz/corpus/$target" >"$dir/log" 2>&1
}

run_fuzz_tests() {
  local seconds=${BRACKWELL_FUZZ_SECONDS:-60} target failed=0 running=0
  local jobs=${BRACKWELL_FUZZ_JOBS:-$(($(nproc) - 1))}
  ((jobs >= 1)) || jobs=1
  ((jobs <= ${#fuzz_targets[@]})) || jobs=${#fuzz_targets[@]}
  build_fuzz_targets || return 1
  echo "Fuzzing ${#fuzz_targets[@]} targets for ${seconds}s each, $jobs at a time"
  for target in "${fuzz_targets[@]}"; do
    if ((running == jobs)); then wait -n || true; running=$((running - 1)); fi
    (
      rc=0
      fuzz_one "$target" "$seconds" || rc=$?
      echo "$rc" >"$root/build/fuzz/run/$target/rc"
    ) &
    running=$((running + 1))
  done
  wait

  local dir rc finding
  for target in "${fuzz_targets[@]}"; do
    dir="$root/build/fuzz/run/$target"
    rc=$(cat "$dir/rc" 2>/dev/null || echo missing)
    local findings=()
    for finding in "$dir"/out/{crash,leak,timeout,oom}-*; do [[ -e $finding ]] && findings+=("$finding"); done
    if [[ $rc == 0 && ${#findings[@]} == 0 ]]; then
      echo "fuzz_$target: no finding ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" | grep -o '[0-9]*$') runs)"
      continue
    fi
    failed=1
    echo "FUZZ FAILURE in fuzz_$target (exit $rc); log: $dir/log" >&2
    tail -n 40 "$dir/log" >&2
    for finding in "${findings[@]}"; do
      echo "  input: $finding  (rerun: build/fuzz/tests/fuzz/fuzz_$target $finding)" >&2
    done
  done
  return "$failed"
}
