# Benchmarks: `./dev bench` builds the Release benchmarks in build/bench and prints, for
# each, the ratio to its floor measured in the same run. Not part of `./dev test` or CI.
#   BENCH_RUNS=N    start-up runs of each program (default 20; at least 10 for the figures)
#   BENCH_ONLY=commands|startup|shapes|soak   run one part only (commands includes shapes;
#                   the soak is never run by default: it takes half an hour, see 65-soak.sh)
#   TMPDIR          where the command fixtures are written (their disk is part of the figures)

bench_median() {  # bench_median < numbers, one a line
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

bench_min() {  # bench_min < numbers, one a line
  sort -g | head -n 1
}

run_bench_commands() {
  echo "== Commands: body against floor (Google Benchmark) =="
  "$root/build/bench/bench/brackwell-bench-commands" "$@" || return 1
  echo
  echo "== Commands: files at the reading limit in their worst shapes (peak memory, time) =="
  "$root/build/bench/bench/brackwell-bench-file-shapes" "$root/build/bench/src/main/brackwell-invoke"
}

# Start-up: from the fork until the window "main" is mapped with the landing screen, and the
# memory of the program and all its descendants (its web and network processes) one second
# later, against the floor program; the two alternate, each as on a first start (fresh HOME,
# data, cache and config folders), under Xvfb. Memory is their summed PSS and, run as root,
# every resident page of theirs counted once (their PSS had nothing else shared it).
run_bench_startup() {
  local runs=${BENCH_RUNS:-20} bin="$root/build/bench"
  local scratch
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/brackwell-bench-startup.XXXXXX")
  mkdir -p "$scratch/install"
  cp -R "$root/examples/." "$scratch/install/"
  cp "$bin/src/main/brackwell" "$scratch/install/brackwell"
  cp "$bin/src/main/brackwell-invoke" "$scratch/install/brackwell-invoke"
  # The landing screen needs bootstrap_runtime to succeed; otherwise the error screen shows.
  local status
  status=$(cd "$scratch/install" && ./brackwell-invoke bootstrap_runtime)
  [[ $status == '{"ok":'* ]] || { echo "bootstrap_runtime fails in the demo copy: $status" >&2; return 1; }
  rm "$scratch/install/brackwell-invoke"

  echo "== Start-up: brackwell against a minimal WebKitGTK program ($runs runs each, alternating) =="
  shell_start_display || return 1
  local i which line ours_ms=() floor_ms=() ours_kib=() floor_kib=() ours_res=() floor_res=() failed=0
  for ((i = 0; i < runs; i++)); do
    for which in floor ours; do
      local home="$scratch/home-$which-$i"
      mkdir -p "$home"
      local program=("$bin/bench/brackwell-bench-floor") dir="$scratch"
      [[ $which == ours ]] && program=("./brackwell") dir="$scratch/install"
      if ! line=$(cd "$dir" && HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
          XDG_CONFIG_HOME="$home/config" NO_AT_BRIDGE=1 "$bin/bench/brackwell-bench-startup" "${program[@]}"); then
        failed=1
        break 2
      fi
      echo "  $which: $line"
      [[ $line =~ shown_ms=([0-9.]+)\ pss_kib=([0-9]+)\ resident_kib=(-?[0-9]+) ]] || { failed=1; break 2; }
      if [[ $which == ours ]]; then
        ours_ms+=("${BASH_REMATCH[1]}") ours_kib+=("${BASH_REMATCH[2]}") ours_res+=("${BASH_REMATCH[3]}")
      else
        floor_ms+=("${BASH_REMATCH[1]}") floor_kib+=("${BASH_REMATCH[2]}") floor_res+=("${BASH_REMATCH[3]}")
      fi
    done
  done
  shell_stop_display
  rm -rf "$scratch"
  ((failed == 0)) || { echo "start-up benchmark failed" >&2; return 1; }

  local omin fmin om fm ok fk orr frr
  omin=$(printf '%s\n' "${ours_ms[@]}" | bench_min)
  fmin=$(printf '%s\n' "${floor_ms[@]}" | bench_min)
  om=$(printf '%s\n' "${ours_ms[@]}" | bench_median)
  fm=$(printf '%s\n' "${floor_ms[@]}" | bench_median)
  ok=$(printf '%s\n' "${ours_kib[@]}" | bench_median)
  fk=$(printf '%s\n' "${floor_kib[@]}" | bench_median)
  orr=$(printf '%s\n' "${ours_res[@]}" | bench_median)
  frr=$(printf '%s\n' "${floor_res[@]}" | bench_median)
  echo
  echo "$runs runs each:"
  awk -v omin="$omin" -v fmin="$fmin" -v om="$om" -v fm="$fm" -v ok="$ok" -v fk="$fk" -v orr="$orr" -v frr="$frr" 'BEGIN {
    printf "%-40s %10s %10s %7s\n", "", "brackwell", "floor", "ratio"
    printf "%-40s %10.1f %10.1f %6.2fx\n", "start-up to shown, min (ms)", omin, fmin, omin / fmin
    printf "%-40s %10.1f %10.1f %6.2fx\n", "start-up to shown, median (ms)", om, fm, om / fm
    printf "%-40s %10.1f %10.1f %6.2fx\n", "memory, PSS of all processes, median (MiB)", ok / 1024, fk / 1024, ok / fk
    if (orr > 0 && frr > 0)
      printf "%-40s %10.1f %10.1f %6.2fx\n", "memory, resident once, median (MiB)", orr / 1024, frr / 1024, orr / frr
    else
      print "memory, resident once: page frames unreadable (not root)"
  }'
}

run_benchmarks() {
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRACKWELL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$root/build/bench" --target brackwell brackwell-invoke brackwell-bench-commands \
    brackwell-bench-file-shapes brackwell-bench-floor brackwell-bench-startup brackwell-soak
  echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(awk '/MemTotal/ { printf "%.1f GiB RAM", $2 / 1048576 }' /proc/meminfo), load average $(cut -d' ' -f1-3 /proc/loadavg)"
  case "${BENCH_ONLY:-}" in
    commands) run_bench_commands "$@" ;;
    shapes) "$root/build/bench/bench/brackwell-bench-file-shapes" "$root/build/bench/src/main/brackwell-invoke" ;;
    startup) run_bench_startup ;;
    soak) run_bench_soak ;;
    *) run_bench_commands "$@" && echo && run_bench_startup ;;
  esac
  echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
}
