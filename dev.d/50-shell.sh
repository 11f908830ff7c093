# The desktop program: `./dev run` starts it on a copy of the demo installation, `./dev test`
# runs its end-to-end tests (through run_tests in 90-run.sh).

# Starts Xvfb with matchbox-window-manager (full screen needs a window manager) and sets
# DISPLAY; shell_stop_display ends both. Xvfb picks a free display number itself.
shell_start_display() {
  local fifo number
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/brackwell-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  shell_xvfb_pid=$!
  read -r -t 20 number <"$fifo" || { rm -f "$fifo"; echo "Xvfb did not start" >&2; return 1; }
  rm -f "$fifo"
  export DISPLAY=":$number"
  matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
  shell_wm_pid=$!
  sleep 0.5
}

shell_stop_display() {
  local pid
  for pid in ${shell_wm_pid:-} ${shell_xvfb_pid:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  shell_wm_pid='' shell_xvfb_pid=''
  return 0
}

# The release program in a scratch copy of examples/, so the repository's copy never
# changes. With a display the window opens there; without one (or in CI) the program runs
# under Xvfb and a screenshot of its window is saved instead.
run_demo() {
  local program="$root/build/release/src/main/brackwell"
  [[ -x $program ]] || { echo "run_demo: $program is not built" >&2; return 1; }
  local scratch
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/brackwell-demo.XXXXXX")
  cp -R "$root/examples/." "$scratch/"
  cp "$program" "$scratch/brackwell"
  echo "Demo installation: $scratch"

  if [[ -n ${DISPLAY:-} && -z ${CI:-} ]]; then
    local code=0
    (cd "$scratch" && ./brackwell) || code=$?
    echo "brackwell exited with code $code"
    return "$code"
  fi

  local shot="$root/build/demo-screenshot.png" pid code=0
  shell_start_display || return 1
  (cd "$scratch" && exec ./brackwell) &
  pid=$!
  sleep 8  # start-up: the page fills the landing screen, then shows the window
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null || code=$?
    shell_stop_display
    echo "brackwell ended early with code $code" >&2
    return 1
  fi
  scrot --overwrite "$shot" || code=$?
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  shell_stop_display
  ((code == 0)) || { echo "run_demo: no screenshot" >&2; return 1; }
  echo "No display: the window was shown under Xvfb; screenshot saved to $shot"
}

# The automation build of the program, driven by WebKitWebDriver from Node's test runner,
# and the shipped program, driven by real key presses (the e2e preset builds both).
# The harness starts its own Xvfb when there is no display or CI is set.
run_e2e_tests() {
  cmake --preset e2e >/dev/null
  cmake --build --preset e2e
  (
    cd "$root/tests/e2e"
    npm ci --no-audit --no-fund
    npm test
  )
}
