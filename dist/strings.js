"use strict";

// The page's one text table. Keys are dotted paths through the groups below;
// dialog hints, bodies and notes are HTML, every other text is plain.
// The file stays ASCII: the one ellipsis is written as an escape.
const WIZARD_STRINGS = deepFreeze({
  app: {
    documentTitle: "Brackwell",
    productName: "Brackwell",
  },
  common: {
    ok: "OK",
    cancel: "Cancel",
    continue: "Continue",
    back: "Back",
    save: "Save",
    quit: "Quit",
    backToMenu: "Back to menu",
  },
  landing: {
    welcomeTitle: "Welcome!",
    lead: "Choose what you want to configure.",
    mods: {
      title: "Mod wizard",
      description: "Quickly choose a preset and tune how Thornbury plays.",
    },
    controls: {
      title: "Keyboard controls",
      description: "Rebind keyboard controls for Thornbury features.",
    },
    exit: "Exit",
  },
  error: {
    title: "The wizard cannot start",
  },
  controls: {
    title: "Controls",
    lead: "Keyboard bindings for Thornbury features.",
    gamepadPanel: {
      title: "Virtual gamepad",
      description: "Click a key to rebind.",
    },
    actionsPanel: {
      title: "Mod actions",
      description: "Click a key to rebind.",
    },
    inactiveNote: "Some features have been disabled. You can still bind keys, but they won't work until you activate the feature(s).",
    disabledBadge: "Disabled",
    unsavedChanges: "Unsaved changes",
    restoreDefaults: "Restore Defaults",
    keycap: {
      unbound: "Unbound",
      clickToSet: "Click to set key",
    },
    fixedMouse: {
      title: "Mouse input (fixed; not rebindable here)",
    },
    reset: "Reset",
    // The four tb* titles are also the category names that place actions
    // into their groups; changing one changes which actions it holds.
    clusters: {
      virtualGamepad: "In-Game Actions",
      tbControls: "TB Controls",
      tbCamera: "TB Camera",
      tbHud: "TB HUD",
      tbProgression: "TB Progression",
    },
  },
  mods: {
    nav: {
      next: "Next",
      retry: "Retry",
      applying: "Applying\u2026",
    },
  },
  dialogs: {
    controlsChanged: {
      title: "Varivi keymap changed",
      body: "Your controller mapping differs from the defaults Thornbury requires. Continuing reverts controls.json back to default (including your keyboard rebinds).",
    },
    setKey: {
      title: "Set key: {label}",
      hint: "Press any key",
      note: "Esc to cancel<br />Backspace to clear",
    },
    unsavedChanges: {
      title: "Unsaved changes",
      body: "Leaving now will discard your changes.",
      discard: "Discard",
      stay: "Back",
    },
    settingsWillReset: {
      title: "Custom settings will be lost",
      body: "Starting the wizard will reset all your mod settings to Thornbury defaults.",
    },
    keyInUse: {
      title: "Key already in use",
      body: "<strong class=\"dialog__mono\">{keyName}</strong> is already bound to <strong>{label}</strong> ({category}).",
      swap: "Swap",
      unbindOther: "Unbind {label}",
    },
    reservedKey: {
      title: "Reserved key",
      gamepadBody: "<strong class=\"dialog__mono\">{keyName}</strong> is the fixed virtual gamepad mapping for the <strong>{button}</strong> button.<br />You cannot currently rebind it.",
      systemBody: "<strong class=\"dialog__mono\">{keyName}</strong> cannot be bound.",
    },
    bindingsUnreadable: {
      title: "Saved bindings could not be read",
      body: "{error}<br />Showing defaults until you save.",
    },
    bindingsSaveFailed: {
      title: "Could not save bindings",
      body: "{error}",
    },
    bindingsSaved: {
      title: "Settings applied",
      body: "Your bindings were applied.",
    },
    modSettingsFailed: {
      title: "Could not apply settings",
      body: "{error}",
    },
    modSettingsApplied: {
      title: "Settings applied",
      body: "Most mods offer extra settings not covered in this wizard. Press <strong>ESC</strong> during gameplay and choose <strong>Mods</strong> to change them.<br /><br />Now is also a good time to configure keyboard bindings for Thornbury features!",
      configureHotkeys: "Configure keys",
    },
  },
});

// Grouping of the controls editor's mod-action panel: each cluster's title
// text (its categoryKey) is also the category an action must carry to be
// placed in it; actionIds give the order of the listed actions.
const CONTROLS_LAYOUT = deepFreeze({
  clusters: [
    {
      categoryKey: "controls.clusters.tbControls",
      actionIds: [
        "alt_fire", "quick_melee", "quick_grenade", "grenade_cycle", "detonate",
        "item_nvg", "item_medkit", "item_gas_mask", "item_booster", "crouch",
      ],
    },
    { categoryKey: "controls.clusters.tbCamera", actionIds: ["mouse_toggle", "fp_toggle"] },
    { categoryKey: "controls.clusters.tbHud", actionIds: ["objective", "overhead_map"] },
    { categoryKey: "controls.clusters.tbProgression", actionIds: ["quicksave", "quickload"] },
  ],
});

function deepFreeze(value) {
  if (value !== null && typeof value === "object") {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}

// Whether `name` is an own member of `object`; also used by scancode.js and app.js.
const hasOwn = (object, name) => Object.prototype.hasOwnProperty.call(object, name);

// The text at a dotted key, or undefined when the key leads to a group or to
// nothing. Only own members count, so names like "constructor" find nothing.
function resolveString(path) {
  let node = WIZARD_STRINGS;
  for (const part of String(path).split(".")) {
    if (node === undefined || node === null || typeof node !== "object" || !hasOwn(node, part)) {
      return undefined;
    }
    node = node[part];
  }
  return typeof node === "string" ? node : undefined;
}

const PLACEHOLDER = /\{(\w+)\}/g;

// One left-to-right pass; inserted values are never scanned again, and the
// replacer function keeps "$" patterns in values literal.
function fillPlaceholders(text, params, convert) {
  return text.replace(PLACEHOLDER, (whole, name) => {
    if (!hasOwn(params, name) || params[name] === undefined) return whole;
    return convert(params[name]);
  });
}

// The text at `path` with its placeholders filled, for plain-text use;
// the key itself when it has no text.
function t(path, params) {
  const text = resolveString(path);
  if (text === undefined) return path;
  if (params === undefined || params === null) return text;
  return fillPlaceholders(text, params, String);
}

// As t, for texts inserted as HTML: each inserted value is escaped, the
// template's own markup is kept.
function tHtml(path, params) {
  const text = resolveString(path);
  if (text === undefined) return path;
  if (params === undefined || params === null) return text;
  return fillPlaceholders(text, params, escapeHtml);
}

// Safe for element content and double-quoted attribute values. The
// ampersand goes first so the entities written here are not escaped twice.
function escapeHtml(value) {
  return String(value)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

// Fills every element under `root` (the whole document by default) that
// names a key in data-ui; an element whose key has no text keeps its content.
function applyStaticUi(root) {
  const scope = root || document;
  for (const element of scope.querySelectorAll("[data-ui]")) {
    const text = resolveString(element.getAttribute("data-ui"));
    if (text === undefined) continue;
    if (element.hasAttribute("data-ui-html")) {
      element.innerHTML = text;
    } else {
      element.textContent = text;
    }
  }
  const title = resolveString("app.documentTitle");
  if (title) document.title = title;
}

window.t = t;
window.tHtml = tHtml;
window.applyStaticUi = applyStaticUi;
window.CONTROLS_LAYOUT = CONTROLS_LAYOUT;
