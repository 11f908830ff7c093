"use strict";

// Wizard records and the start-up answer for the page tests, in the form the commands
// answer them.

// An option with every field present, null where unset, writing its id to "p" in
// "out.json"; `fields` replaces any of them.
function wizardOption(id, fields = {}) {
  return {
    id,
    label: id,
    description: null,
    badge: null,
    image: "",
    preview_fade_in_ms: null,
    preview_fade_out_ms: null,
    preview_still_from: null,
    preview_still_darken: null,
    writes: [{ file: "out.json", path: "p", value: id }],
    presets: null,
    show_if: null,
    ...fields,
  };
}

// A wizard of `steps` ({id, question, options}, each shown always) with fades of
// `fadeMs` for every option that names none.
function wizardAnswer(steps, fadeMs = 0) {
  return {
    meta: {
      title: "W",
      preview_fade_in_ms: fadeMs,
      preview_fade_out_ms: fadeMs,
      preview_letterbox_step_id: null,
      preview_letterbox_option_id: null,
    },
    project_dir: "/proj",
    steps: steps.map((step) => ({ show_if: null, ...step })),
  };
}

// The bootstrap_runtime answer of an installation without drift or version note.
const RUNTIME_STATUS = { portable_root: "/inst", mod_config_drift: { has_drift: false }, version_note: null };

module.exports = { wizardOption, wizardAnswer, RUNTIME_STATUS };
