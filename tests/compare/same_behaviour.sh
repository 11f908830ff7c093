#!/usr/bin/env bash
# same_behaviour.sh BEFORE_INVOKE AFTER_INVOKE [OUT_DIR]
#
# Runs the same command sequences through two builds of brackwell-invoke and compares what
# they did: for each binary and each scenario, a fresh copy of an installation with the
# binary copied into it; after every command the answer line (the temp path of the
# installation written as @ROOT@), a copy of the installation tree (without the binary) and
# the path and mode of everything in it. The two records are compared with `diff -r`; an
# empty diff means the same answers, the same bytes on disk and the same modes.
#
# Scenarios:
#   demo     examples/: bootstrap_runtime, load_wizard, load_controls, apply_outputs of two
#            full passes through the wizard (the first shown option of each shown step, then
#            the last), save_keybinds with a few changed bindings, load_controls,
#            reset_controls, an unknown command and malformed arguments for the commands
#            that take arguments.
#   fixture  the end-to-end wizard fixture laid out as tests/e2e lays it out: the same two
#            passes through its wizard.
#   drift    examples/ with one settings file changed away from its defaults (an option
#            changed, an unknown option added): bootstrap_runtime, a full pass, and
#            bootstrap_runtime again.
#
# Exit status: 0 when the records are the same, 1 when they differ (the diff is printed,
# truncated; OUT_DIR/diff.txt holds all of it), 2 for wrong usage.
set -euo pipefail

usage() {
  echo "usage: $0 BEFORE_INVOKE AFTER_INVOKE [OUT_DIR]" >&2
  exit 2
}

[[ $# -eq 2 || $# -eq 3 ]] || usage
for binary in "$1" "$2"; do
  [[ -f $binary && -x $binary ]] || { echo "$0: not an executable file: $binary" >&2; usage; }
done

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
before_binary=$(realpath "$1")
after_binary=$(realpath "$2")
out=${3:-$(mktemp -d "${TMPDIR:-/tmp}/same_behaviour.XXXXXX")}
mkdir -p "$out"
out=$(realpath "$out")
rm -rf "$out/before" "$out/after" "$out/diff.txt"

scratch=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/same_behaviour_run.XXXXXX")")
trap 'rm -rf "$scratch"' EXIT

# Created files take their modes from the umask; the same one for both binaries.
umask 022
export LC_ALL=C

diff_lines=300

# The ops the page sends for a full pass through the wizard, as dist/app.js builds them: from
# the first shown step, each step's chosen option (its presets set other steps' answers, then
# answers whose option is no longer shown are dropped), then the next shown step; the ops are
# the writes of the chosen option of every shown step, in wizard order. Arguments: the
# load_wizard answer line, "first" or "last" (which shown option each step takes), and the
# output folder (bootstrap_runtime's portable_root; the wizard's project_dir when empty).
wizard_pass_js='
const [answerLine, which, outputRoot] = process.argv.slice(1);
const wizard = JSON.parse(answerLine).ok;
const answers = new Map();
const matchesShowIf = (showIf) =>
  showIf === null || showIf === undefined ||
  Object.keys(showIf).every((stepId) => {
    if (!answers.has(stepId)) return false;
    const expected = showIf[stepId];
    const answer = answers.get(stepId);
    return Array.isArray(expected) ? expected.includes(answer) : answer === expected;
  });
const visibleSteps = () => wizard.steps.filter((step) => matchesShowIf(step.show_if));
const visibleOptions = (step) => step.options.filter((option) => matchesShowIf(option.show_if));
function reconcile() {
  for (const step of wizard.steps) {
    if (!answers.has(step.id)) continue;
    const option = step.options.find((candidate) => candidate.id === answers.get(step.id));
    if (!option || !matchesShowIf(option.show_if)) answers.delete(step.id);
  }
}
let step = visibleSteps()[0];
while (step) {
  const options = visibleOptions(step);
  const option = which === "first" ? options[0] : options[options.length - 1];
  if (!option) break;
  answers.set(step.id, option.id);
  for (const [target, answer] of Object.entries(option.presets || {})) answers.set(target, answer);
  reconcile();
  const steps = visibleSteps();
  step = steps[steps.findIndex((candidate) => candidate.id === step.id) + 1];
}
const ops = [];
for (const shown of visibleSteps()) {
  const chosen = visibleOptions(shown).find((option) => option.id === answers.get(shown.id));
  if (chosen) ops.push(...(chosen.writes || []));
}
process.stdout.write(JSON.stringify({ outputRoot: outputRoot || wizard.project_dir, ops }));
'

# save_keybinds arguments from a load_controls answer line: every slot of its bindings
# table, as the page sends them, with the first three actions' slots moved to F1..F3
# (scancodes 58..60) and the table's last slot unbound.
changed_bindings_js='
const controls = JSON.parse(process.argv[1]).ok;
const bindings = { ...controls.bindings };
controls.actions.slice(0, 3).forEach((action, index) => {
  bindings[String(action.slot)] = 58 + index;
});
const slots = Object.keys(bindings);
bindings[slots[slots.length - 1]] = 0;
process.stdout.write(JSON.stringify({ bindings }));
'

# One settings file of the demo changed away from its defaults: an option given another
# value and an option the mod does not have.
drift_settings_js='
const fs = require("fs");
const file = process.argv[1];
const settings = JSON.parse(fs.readFileSync(file, "utf8"));
settings.storage.fast_travel_anywhere = "On";
settings.storage.no_such_option = "Yes";
fs.writeFileSync(file, JSON.stringify(settings, null, 2) + "\n");
'

# State of the scenario being recorded.
inst=""        # the installation folder
steps_dir=""   # where its steps are recorded
step_no=0
answer=""      # the last answer line, as printed (with the real path)
output_root="" # bootstrap_runtime's portable_root
wizard=""      # the load_wizard answer line
steps_total=0

# Records the installation as it is now under $steps_dir/NAME: the tree (without the binary)
# and each entry's path and mode.
snapshot() {
  local base=$steps_dir/$1
  mkdir -p "$base.tree"
  (cd "$inst" && tar --exclude=./brackwell-invoke -cf - .) | (cd "$base.tree" && tar -xf -)
  (cd "$inst" && find . -mindepth 1 ! -path ./brackwell-invoke -printf '%P %M\n' | sort) \
    >"$base.modes"
}

# step LABEL COMMAND [ARGS_JSON]: runs one command in the installation and records its answer
# and the installation after it.
step() {
  local label=$1 status=0
  shift
  step_no=$((step_no + 1))
  steps_total=$((steps_total + 1))
  local name
  name=$(printf '%02d_%s' "$step_no" "$label")
  answer=$(cd "$inst" && ./brackwell-invoke "$@" 2>"$scratch/stderr") || status=$?
  local text=$answer$'\n'
  if [[ $status -ne 0 ]]; then text+="exit status $status"$'\n'; fi
  if [[ -s $scratch/stderr ]]; then text+=$(<"$scratch/stderr")$'\n'; fi
  # The installation's path, wherever it appears, as a fixed placeholder.
  printf '%s' "${text//"$inst"/@ROOT@}" >"$steps_dir/$name.answer"
  snapshot "$name"
}

# new_installation SIDE BINARY SCENARIO: an empty installation folder with the binary in it.
new_installation() {
  inst=$scratch/$1/$3
  steps_dir=$out/$1/$3/steps
  step_no=0
  mkdir -p "$inst" "$steps_dir"
  cp "$2" "$inst/brackwell-invoke"
}

# pass_ops first|last: the apply_outputs arguments of a full pass through the last
# load_wizard answer taken ($wizard), into $output_root.
pass_ops() {
  node -e "$wizard_pass_js" "$wizard" "$1" "$output_root"
}

portable_root() {
  node -e 'process.stdout.write(String(JSON.parse(process.argv[1]).ok.portable_root ?? ""))' \
    "$1"
}

scenario_demo() {
  new_installation "$1" "$2" demo
  cp -R "$root/examples/." "$inst/"
  snapshot 00_start
  step bootstrap_runtime bootstrap_runtime
  output_root=$(portable_root "$answer")
  step load_wizard load_wizard
  wizard=$answer
  step load_controls load_controls
  local controls=$answer
  step apply_outputs_first apply_outputs "$(pass_ops first)"
  step apply_outputs_last apply_outputs "$(pass_ops last)"
  step save_keybinds save_keybinds "$(node -e "$changed_bindings_js" "$controls")"
  step load_controls_saved load_controls
  step reset_controls reset_controls
  step load_controls_reset load_controls
  step unknown_command no_such_command
  step apply_outputs_no_arguments apply_outputs '{}'
  step save_keybinds_bindings_list save_keybinds '{"bindings":[]}'
}

# As the page starts: bootstrap_runtime, load_wizard, then the first pass through the wizard.
start_and_first_pass() {
  step bootstrap_runtime bootstrap_runtime
  output_root=$(portable_root "$answer")
  step load_wizard load_wizard
  wizard=$answer
  step apply_outputs_first apply_outputs "$(pass_ops first)"
}

scenario_fixture() {
  new_installation "$1" "$2" fixture
  # As tests/e2e/wizard.test.js lays it out: the minimal installation, two installed mods and
  # the fixture as the wizard folder.
  : >"$inst/portable.txt"
  cp "$root/resources/controls.json" "$inst/controls.json"
  mkdir -p "$inst/thornbury" "$inst/mods"
  cp "$root/examples/thornbury/keybind_actions.json" "$inst/thornbury/keybind_actions.json"
  : >"$inst/mods/vexa_audio.nrm"
  : >"$inst/mods/vexa_gear.nrm"
  cp -R "$root/tests/e2e/wizard_fixture/." "$inst/thornbury/"
  snapshot 00_start
  start_and_first_pass
  step apply_outputs_last apply_outputs "$(pass_ops last)"
}

scenario_drift() {
  new_installation "$1" "$2" drift
  cp -R "$root/examples/." "$inst/"
  node -e "$drift_settings_js" "$inst/mod_config/vexa_pacing.json"
  snapshot 00_start
  start_and_first_pass
  step bootstrap_runtime_after bootstrap_runtime
}

record_side() {
  scenario_demo "$1" "$2"
  scenario_fixture "$1" "$2"
  scenario_drift "$1" "$2"
}

record_side before "$before_binary"
steps_per_binary=$steps_total
record_side after "$after_binary"

if diff -r "$out/before" "$out/after" >"$out/diff.txt"; then
  rm -f "$out/diff.txt"
  echo "same behaviour: $steps_per_binary steps in 3 scenarios (records in $out)"
  exit 0
fi
head -n "$diff_lines" "$out/diff.txt"
total=$(wc -l <"$out/diff.txt")
if [[ $total -gt $diff_lines ]]; then
  echo "... ($total lines in all: $out/diff.txt)"
fi
echo "different behaviour: $out/before and $out/after differ"
exit 1
