# Soak of the looping previews: `BENCH_ONLY=soak ./dev bench`. The shipped program runs on a
# fixture installation whose wizard has two steps of twelve looping previews each, under Xvfb,
# driven by real key presses (XTest) as a player would: the first step left alone, then
# Next/Back through the keys every 50 ms, then every 500 ms. bench/soak/soak.cpp tells a
# freeze (the web process's main thread waiting on a lock for over 5 s with the screen
# unchanged) and a recovery (the screen moving again).
#   SOAK_MINUTES=M   minutes of each of the three phases (default 10)
#   SOAK_ROUNDS=N    runs of the three phases, each on a fresh program (default 1)
#   SOAK_PROGRAM=P   another build of the program to soak (default: the Release build)
#   SOAK_PHASES="…"  which phases, of idle keys-50ms keys-500ms (default all three)

soak_fixture() {  # soak_fixture DIR
  local dir=$1 i step option clips=("$root"/examples/thornbury/assets/*.webm)
  mkdir -p "$dir/thornbury/media"
  : >"$dir/portable.txt"
  cp "$root/resources/controls.json" "$dir/controls.json"
  cp "$root/examples/thornbury/keybind_actions.json" "$dir/thornbury/keybind_actions.json"
  {
    printf '[meta]\ntitle = "Soak"\npreview_fade_in_ms = 400\npreview_fade_out_ms = 400\n'
    for step in one two; do
      printf '\n[[steps]]\nid = "%s"\nquestion = "Step %s"\noutput = { file = "soak.json", path = "%s" }\n' \
        "$step" "$step" "$step"
      for ((option = 1; option <= 12; option++)); do
        i=$(( (option - 1) % ${#clips[@]} ))
        cp "${clips[$i]}" "$dir/thornbury/media/$step-$option.webm"
        printf '\n[[steps.options]]\nid = "o%d"\nlabel = "Option %d"\nimage = "media/%s-%d.webm"\n' \
          "$option" "$option" "$step" "$option"
      done
    done
  } >"$dir/thornbury/wizard.toml"
}

# One run of the three phases on a fresh program; prints a line a phase, returns 1 on a freeze.
soak_round() {  # soak_round SCRATCH MINUTES
  local scratch=$1 minutes=$2 bin="$root/build/bench" install="$1/install" home="$1/home"
  rm -rf "$install" "$home"
  soak_fixture "$install"
  mkdir -p "$home"
  cp "${SOAK_PROGRAM:-$bin/src/main/brackwell}" "$install/brackwell"
  (cd "$install" && HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_CONFIG_HOME="$home/config" NO_AT_BRIDGE=1 exec ./brackwell) 2>"$scratch/stderr" &
  local pid=$! seconds=$((minutes * 60)) froze=0 line
  # The landing screen's wizard button at 1600 x 1000: the soak clicks it whenever the screen
  # holds still, so the first step's twelve previews play from the start and after any Back
  # too many.
  local enter=(800 472)
  sleep 5
  # Left alone; then, over and over: choose the focused card, twelve Page Down (along the
  # cards to the last, then Next to step two) and twelve Page Up (back along step two's cards
  # to the first, then Back to step one). Twelve presses never reach the end of a step with
  # presses left over, so the keys never go past step two or back to the landing screen.
  local keys=(Return) k phase
  for ((k = 0; k < 12; k++)); do keys+=(Next); done
  for ((k = 0; k < 12; k++)); do keys+=(Prior); done
  for phase in ${SOAK_PHASES:-idle keys-50ms keys-500ms}; do
    case $phase in
      idle) set -- idle 0 ;;
      keys-50ms) set -- keys-50ms 50 ;;
      keys-500ms) set -- keys-500ms 500 ;;
      *) echo "soak: no phase $phase" >&2; return 1 ;;
    esac
    line=$("$bin/bench/brackwell-soak" "$pid" "$seconds" "${enter[@]}" "$2" "${keys[@]}") || froze=1
    echo "  $1: $line"
    [[ $line == *" freezes=0 "* ]] || froze=1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return "$froze"
}

run_bench_soak() {
  local minutes=${SOAK_MINUTES:-10} rounds=${SOAK_ROUNDS:-1} scratch r failed=0
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/brackwell-soak.XXXXXX")
  echo "== Soak: two steps of 12 looping previews, $rounds run(s) of 3 x $minutes min (idle, keys every 50 ms, every 500 ms) =="
  shell_start_display || return 1
  for ((r = 1; r <= rounds; r++)); do
    echo " run $r:"
    soak_round "$scratch" "$minutes" || failed=1
  done
  shell_stop_display
  rm -rf "$scratch"
  ((failed == 0)) || { echo "soak: the web process froze" >&2; return 1; }
}
