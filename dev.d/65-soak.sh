# Soak of the looping previews: `BENCH_ONLY=soak ./dev bench`. The shipped program runs under
# Xvfb on an installation, driven by real key presses and clicks (XTest) as a player would;
# bench/soak/soak.cpp watches it. One round, on a fresh program:
#   first       2 s on the landing screen: the web process's threads and resident memory
#   idle-a      the first step of clips left alone: every preview must keep moving
#   idle-b      the next step of clips left alone, likewise
#   keys-50ms   Back, choose, Next between those two steps, one every 50 ms
#   keys-500ms  the same, one every 500 ms
#   steps       the same for 200 step changes (Back or Next), one action every 500 ms
#   landing     back to the landing screen for 30 s: the threads and memory again
# A preview has stopped when a screen cell where it played holds still for longer than its
# step's longest clip plus its fades plus 2 s; a freeze is the web process's main thread
# waiting on a lock for over 5 s with the screen still. A round passes with no stopped preview,
# no freeze, one web process throughout, and at the end of `landing` at most 100 threads and
# 200 MiB more than at `first`. Prints one line a round (the phases' lines go to
# build/soak/INSTALL-N.log); returns 1 when a round fails.
#   SOAK_INSTALL=demo|mixed  the installation: a copy of examples/, or clips of 0.3 to 40 s,
#                    160x90 to 1920x1080, VP8 and VP9, fades longer than the clip, stills, a
#                    picture and broken files, made with GStreamer (default: demo, then mixed)
#   SOAK_MINUTES=M   minutes of a round's four long phases together (default 30), a quarter each
#   SOAK_ROUNDS=N    rounds per installation (default 3)
#   SOAK_BUS=none|session  no session bus (default, as under CI), or a private one per round
#   SOAK_PROGRAM=P   another build of the program to soak (default: the Release build)

# Screen places at 1600 x 1000: the landing screen's wizard button, the wizard's Next button.
soak_enter=800,472
soak_next=1533,971

# soak_clip FILE SECONDS WIDTH HEIGHT vp8|vp9: a moving test picture (its stripes scroll).
soak_clip() {
  local file=$1 seconds=$2 width=$3 height=$4 codec=$5 rate=30
  awk -v s="$seconds" 'BEGIN { exit !(s > 10) }' && rate=10
  local frames
  frames=$(awk -v s="$seconds" -v r="$rate" 'BEGIN { printf "%d", s * r + 0.5 }')
  gst-launch-1.0 -q videotestsrc num-buffers="$frames" pattern=smpte horizontal-speed=8 \
    ! "video/x-raw,width=$width,height=$height,framerate=$rate/1" \
    ! "${codec}enc" deadline=1 cpu-used=8 ! webmmux ! filesink location="$file" >/dev/null
}

soak_base_files() {  # soak_base_files DIR
  mkdir -p "$1/thornbury"
  : >"$1/portable.txt"
  cp "$root/resources/controls.json" "$1/controls.json"
  cp "$root/examples/thornbury/keybind_actions.json" "$1/thornbury/keybind_actions.json"
}

# An option: soak_option ID IMAGE [FIELD = VALUE lines]
soak_option() {
  printf '\n[[steps.options]]\nid = "%s"\nlabel = "%s"\nimage = "%s"\n' "$1" "$1" "$2"
  shift 2
  local line
  for line in "$@"; do printf '%s\n' "$line"; done
}

# The mixed installation: a step "short" of twelve cards (clips of 0.3 to 7 s, a still, a
# picture, a broken file), a step "long" of six (clips of 1 to 40 s, a still, an empty file)
# and a last step of two pictures.
soak_mixed_fixture() {  # soak_mixed_fixture DIR
  local dir=$1 media=$1/thornbury/media
  soak_base_files "$dir"
  mkdir -p "$media"
  soak_clip "$media/a.webm" 0.3 160 90 vp8
  soak_clip "$media/b.webm" 0.3 1920 1080 vp9
  soak_clip "$media/c.webm" 1 1280 720 vp8
  soak_clip "$media/d.webm" 1 640 360 vp9
  soak_clip "$media/e.webm" 2 320 180 vp8
  soak_clip "$media/f.webm" 3 1920 1080 vp8
  soak_clip "$media/g.webm" 7 854 480 vp9
  soak_clip "$media/h.webm" 2 1920 1080 vp9
  soak_clip "$media/i.webm" 40 640 360 vp8
  soak_clip "$media/j.webm" 40 1920 1080 vp9
  soak_clip "$media/k.webm" 7 1280 720 vp8
  gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=ball ! video/x-raw,width=640,height=360 \
    ! jpegenc ! filesink location="$media/picture.jpg" >/dev/null
  head -c 65536 /dev/urandom >"$media/broken.webm"
  : >"$media/empty.webm"
  {
    printf '[meta]\ntitle = "Soak"\npreview_fade_in_ms = 400\npreview_fade_out_ms = 400\n'
    printf '\n[[steps]]\nid = "short"\nquestion = "Short clips"\noutput = { file = "soak.json", path = "short" }\n'
    soak_option a media/a.webm
    soak_option b media/b.webm 'preview_fade_in_ms = 0' 'preview_fade_out_ms = 0'
    soak_option c media/c.webm 'preview_fade_in_ms = 900' 'preview_fade_out_ms = 900'
    soak_option d media/d.webm
    soak_option e media/e.webm 'preview_fade_in_ms = 1500' 'preview_fade_out_ms = 1500'
    soak_option f media/f.webm
    soak_option g media/g.webm 'preview_fade_in_ms = 0'
    soak_option h media/h.webm
    soak_option still "" 'preview_still_from = "media/f.webm"'
    soak_option picture media/picture.jpg
    soak_option broken media/broken.webm
    soak_option a2 media/a.webm 'preview_fade_out_ms = 0'
    printf '\n[[steps]]\nid = "long"\nquestion = "Long clips"\noutput = { file = "soak.json", path = "long" }\n'
    soak_option i media/i.webm
    soak_option j media/j.webm 'preview_fade_in_ms = 2000'
    soak_option k media/k.webm
    soak_option d2 media/d.webm
    soak_option still2 "" 'preview_still_from = "media/j.webm"' 'preview_still_darken = 0.8'
    soak_option empty media/empty.webm
    # Not the last step, so that Next on it never saves.
    printf '\n[[steps]]\nid = "end"\nquestion = "End"\noutput = { file = "soak.json", path = "end" }\n'
    soak_option end media/picture.jpg
    soak_option end2 media/picture.jpg
  } >"$dir/thornbury/wizard.toml"
}

# What a round does on each installation: the actions from the landing screen to the first
# step of clips, and each idle step's limit in seconds (its longest clip, its fades, 2 s).
soak_setting() {  # soak_setting INSTALL enter|limit-a|limit-b
  case $1:$2 in
    demo:enter) echo "click:$soak_enter wait:1500 Return click:$soak_next wait:1500" ;;
    mixed:enter) echo "click:$soak_enter wait:1500 Return wait:1500" ;;
    demo:limit-a | demo:limit-b) echo 5.8 ;;  # 3 s clips, fades of 0.8 s
    mixed:limit-a) echo 9.4 ;;                # the 7 s clip and its fade-out of 0.4 s
    mixed:limit-b) echo 42.8 ;;               # a 40 s clip and its fades of 0.8 s
  esac
}

soak_phase() {  # soak_phase NAME ARGS...: runs brackwell-soak, logs its line, echoes it
  local name=$1 line
  shift
  line=$("$root/build/bench/bench/brackwell-soak" --pid "$soak_pid" "$@" 2>>"$soak_log") || true
  echo "$name: $line" >>"$soak_log"
  echo "$line"
}

soak_field() {  # soak_field LINE NAME: the value of NAME=... in a soak line, or 0
  if [[ " $1 " =~ \ $2=([^ ]*)\  ]]; then echo "${BASH_REMATCH[1]}"; else echo 0; fi
}

# Starts the program on the installation (without a session bus, or with a private one) and
# with a dbus-launch first on PATH that counts its calls and fails, as a missing one does.
soak_start() {  # soak_start SCRATCH INSTALL_DIR
  local scratch=$1 install=$2 home=$1/home
  rm -rf "$home" "$scratch/bin"
  mkdir -p "$home/runtime" "$scratch/bin"
  chmod 700 "$home/runtime"
  : >"$scratch/dbus-launch.calls"
  printf '#!/bin/sh\necho "$*" >>"%s"\nexit 1\n' "$scratch/dbus-launch.calls" >"$scratch/bin/dbus-launch"
  chmod +x "$scratch/bin/dbus-launch"
  cp "${SOAK_PROGRAM:-$root/build/bench/src/main/brackwell}" "$install/brackwell"
  local bus=(env -u DBUS_SESSION_BUS_ADDRESS)
  [[ ${SOAK_BUS:-none} == session ]] && bus=(dbus-run-session -- env)
  (cd "$install" && exec "${bus[@]}" PATH="$scratch/bin:$PATH" HOME="$home" \
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1 ./brackwell) >"$scratch/stderr" 2>&1 &
  soak_pid=$!
  sleep 5
}

soak_stop() {
  local child
  for child in $(pgrep -P "$soak_pid"); do kill "$child" 2>/dev/null || true; done
  kill "$soak_pid" 2>/dev/null || true
  wait "$soak_pid" 2>/dev/null || true
}

# One round; prints its summary line and returns 1 when it fails.
soak_round() {  # soak_round SCRATCH INSTALL_NAME INSTALL_DIR ROUND MINUTES
  local scratch=$1 name=$2 install=$3 round=$4 quarter
  quarter=$(awk -v m="$5" 'BEGIN { printf "%d", m * 15 }')
  soak_log="$root/build/soak/$name-$round.log"
  : >"$soak_log"
  soak_start "$scratch" "$install"
  # The cycle is not neutral along the steps: Return on a focused Next or Back moves too, so
  # its keys can drift to the last step and its Save, and on to screens without previews
  # ("Settings applied", the controls editor). The files written during the round tell such
  # a round apart.
  touch "$scratch/round-start"
  local cycle="Escape Return click:$soak_next" first idle_a idle_b fast slow steps landing
  first=$(soak_phase first --seconds 2)
  idle_a=$(soak_phase idle-a --seconds "$quarter" --start "$(soak_setting "$name" enter)" \
    --stall-limit "$(soak_setting "$name" limit-a)")
  idle_b=$(soak_phase idle-b --seconds "$quarter" --start "click:$soak_next wait:1500" \
    --stall-limit "$(soak_setting "$name" limit-b)")
  fast=$(soak_phase keys-50ms --seconds "$quarter" --keys-ms 50 --keys "$cycle" --enter "$soak_enter")
  slow=$(soak_phase keys-500ms --seconds "$quarter" --keys-ms 500 --keys "$cycle" --enter "$soak_enter")
  # Two of every three actions change the step: 300 actions, 200 changes.
  steps=$(soak_phase steps --seconds 150 --keys-ms 500 --keys "$cycle" --enter "$soak_enter")
  # Back to the landing screen from any of the steps, each Escape once the last has been taken.
  landing=$(soak_phase landing --seconds 30 --start "wait:2000 $(printf 'Escape wait:1000 %.0s' 1 2 3 4 5 6)")
  soak_stop
  local written
  written=$(find "$install" -type f -newer "$scratch/round-start" | wc -l)
  # What the shell said of the web processes it replaced, and why.
  grep -a '^brackwell: ' "$scratch/stderr" >>"$soak_log" || true
  soak_summary "$scratch" "$name" "$round" "$first" "$idle_a" "$idle_b" "$fast" "$slow" "$steps" "$landing" "$written"
}

# soak_summary SCRATCH NAME ROUND FIRST IDLE_A IDLE_B FAST SLOW STEPS LANDING WRITTEN
soak_summary() {
  local scratch=$1 name=$2 round=$3 first=$4 landing=${10} written=${11} line
  local stopped=0 freezes=0 longest=0 webs ended=0 more=0
  # Web processes: the first, each one a phase saw replace another, and one that replaced the
  # last of the phase before while no phase was watching.
  local seen web last=''
  for line in "$first" "${@:5:5}" "$landing"; do
    freezes=$((freezes + $(soak_field "$line" freezes)))
    seen=$(soak_field "$line" web_processes)
    web=$(soak_field "$line" web)
    more=$((more + seen - 1))
    [[ -n $last && $web != "$last" && $seen -le 1 ]] && more=$((more + 1))
    last=$web
    [[ $line == *ended=1* || -z $line ]] && ended=1
  done
  webs=$((1 + more))
  local shown=1
  for line in "$5" "$6"; do
    (($(soak_field "$line" playing_cells) > 0)) || shown=0
    stopped=$((stopped + $(soak_field "$line" stopped)))
    longest=$(awk -v a="$longest" -v b="$(soak_field "$line" longest_still_s)" 'BEGIN { print (b > a ? b : a) }')
  done
  local t0 t1 tmax r0 r1 rmax
  IFS=/ read -r t0 _ _ <<<"$(soak_field "$first" threads)"
  IFS=/ read -r r0 _ _ <<<"$(soak_field "$first" rss_mib)"
  IFS=/ read -r _ tmax t1 <<<"$(soak_field "$landing" threads)"
  IFS=/ read -r _ rmax r1 <<<"$(soak_field "$landing" rss_mib)"
  local verdict=PASS
  # An idle step where nothing played showed no preview (an error screen, a wrong key): no pass.
  ((shown == 1 && stopped == 0 && freezes == 0 && ended == 0 && webs == 1 && t1 - t0 <= 100 &&
    r1 - r0 <= 200)) || verdict=FAIL
  printf '%s round %d: %s playing_cells=%s/%s stopped=%d longest_still_s=%s freezes=%d web_processes=%d threads=%d->%d (%+d) rss_mib=%d->%d (%+d) dbus_launch=%d files_written=%d\n' \
    "$name" "$round" "$verdict" "$(soak_field "$5" playing_cells)" "$(soak_field "$6" playing_cells)" \
    "$stopped" "$longest" "$freezes" "$webs" "$t0" "$t1" $((t1 - t0)) \
    "$r0" "$r1" $((r1 - r0)) "$(wc -l <"$scratch/dbus-launch.calls")" "$written"
  [[ $verdict == PASS ]]
}

run_bench_soak() {
  local minutes=${SOAK_MINUTES:-30} rounds=${SOAK_ROUNDS:-3} scratch name r failed=0
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/brackwell-soak.XXXXXX")
  mkdir -p "$root/build/soak"
  shell_start_display || return 1
  for name in ${SOAK_INSTALL:-demo mixed}; do
    local install="$scratch/$name"
    case $name in
      demo) cp -R "$root/examples" "$install" ;;
      mixed) soak_mixed_fixture "$install" ;;
      *) echo "soak: no installation $name" >&2; failed=1; continue ;;
    esac
    echo "== Soak on $name: $rounds round(s) of $minutes min and 3 min, session bus: ${SOAK_BUS:-none} =="
    for ((r = 1; r <= rounds; r++)); do
      soak_round "$scratch" "$name" "$install" "$r" "$minutes" || failed=1
    done
  done
  shell_stop_display
  rm -rf "$scratch"
  ((failed == 0)) || { echo "soak: a round failed (see build/soak/)" >&2; return 1; }
}
