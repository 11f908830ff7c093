"use strict";

// Wizard records for the page tests, in the form load_wizard answers them.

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

module.exports = { wizardOption };
