"use strict";

// Where the keyboard focus goes when the screen changes, on the stand-in document: the
// new screen's control (on the landing screen the button the player came back from),
// the error list, and the mark of keyboard use that shows the focus ring.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, settle } = require("./wizard_page_env.js");
const { wizardOption, wizardAnswer, RUNTIME_STATUS: STATUS } = require("./wizard_fixtures.js");

function wizard() {
  return wizardAnswer([
    { id: "one", question: "One?", options: [wizardOption("a"), wizardOption("b")] },
    { id: "two", question: "Two?", options: [wizardOption("c")] },
  ]);
}

function controlsAnswer(extra = {}) {
  const action = (slot, id, target, key) => ({
    slot, id, label: id, category: "TB Controls", default: key, mod_id: "m", enabled_config: null,
    target, n64_button: target === "controls" ? "A" : null, mouse_badge: null,
  });
  return {
    portable_root: "/inst",
    actions: [action(1, "melee", "keybinds", 10), action(100, "gp_a", "controls", 13)],
    bindings: { 1: 10, 100: 13 },
    blacklist: [],
    reserved: [],
    diverged: false,
    activation: {},
    keybinds_error: null,
    ...extra,
  };
}

async function page(commands = {}) {
  const loaded = loadPage({
    bootstrap_runtime: () => STATUS,
    load_wizard: () => wizard(),
    apply_outputs: () => null,
    load_controls: () => controlsAnswer(),
    save_keybinds: () => null,
    ...commands,
  });
  await settle();
  return loaded;
}

const focusedId = (p) => (p.document.activeElement ? p.document.activeElement.id : null);
const bodyHas = (p, name) => p.document.body.classList.contains(name);
const clickDialogButton = (p, label) => p.byId("dialog-actions").children.find((b) => b.textContent === label).click();
const firstKeyCell = (p) =>
  p.byId("screen-controls").querySelectorAll(".keycap").find((cap) => !cap.classList.contains("keycap--fixed"));

test("start-up gives the focus to the landing screen's first button, or the error screen's list", async () => {
  const p = await page();
  assert.ok(bodyHas(p, "screen-landing"));
  assert.equal(focusedId(p), "landing-mods-button");
  const failed = await page({ bootstrap_runtime: () => { throw { errors: ["no marker"] }; } });
  assert.ok(bodyHas(failed, "screen-error"));
  assert.equal(focusedId(failed), "error-list");
});

test("back from the wizard, the focus is on the Mod wizard button: Escape, Left, Back, Back to menu", async () => {
  const p = await page();
  const leave = {
    Escape: () => p.key("Escape"),
    ArrowLeft: () => p.key("ArrowLeft"),
    "the Back button": () => p.byId("back-button").click(),
    "Back to menu": async () => {
      p.key("Enter");
      p.byId("next-button").click(); // Next
      p.key("Enter");
      p.byId("next-button").click(); // Save
      await settle();
      assert.equal(p.byId("dialog-title").textContent, "Settings applied");
      clickDialogButton(p, "Back to menu");
    },
  };
  for (const [how, run] of Object.entries(leave)) {
    p.byId("landing-exit-button").focus();
    p.byId("landing-mods-button").click();
    await settle();
    assert.ok(bodyHas(p, "screen-question"), how);
    assert.equal(p.document.activeElement, p.byId("options-grid").querySelectorAll(".option-card")[0], how);
    await run();
    assert.ok(bodyHas(p, "screen-landing"), how);
    assert.equal(focusedId(p), "landing-mods-button", how);
  }
});

test("the controls editor takes the focus on its first key cell; back, the Configure keys button has it", async () => {
  const p = await page();
  p.byId("landing-controls-button").click();
  await settle();
  assert.ok(bodyHas(p, "screen-controls"));
  assert.equal(p.document.activeElement, firstKeyCell(p));
  p.byId("controls-back-button").click();
  assert.ok(bodyHas(p, "screen-landing"));
  assert.equal(focusedId(p), "landing-controls-button");

  // Saved, then Back to menu from the dialog.
  p.byId("landing-exit-button").focus();
  p.byId("landing-controls-button").click();
  await settle();
  p.byId("controls-save-button").click();
  await settle();
  assert.deepEqual(p.byId("dialog-actions").children.map((b) => b.textContent), ["Back to menu", "Quit"]);
  clickDialogButton(p, "Back to menu");
  assert.ok(bodyHas(p, "screen-landing"));
  assert.equal(focusedId(p), "landing-controls-button");
});

test("a screen shown under a dialog gets the focus when the dialog closes", async () => {
  const p = await page({ load_controls: () => controlsAnswer({ keybinds_error: "keybinds.json: bad" }) });
  p.byId("landing-controls-button").focus();
  p.byId("landing-controls-button").click();
  await settle();
  assert.ok(bodyHas(p, "screen-dialog"));
  clickDialogButton(p, "OK");
  assert.equal(p.document.activeElement, firstKeyCell(p));
});

test("Configure keys after the apply leads to the editor's first key cell", async () => {
  const p = await page();
  p.byId("landing-mods-button").click();
  await settle();
  p.key("Enter");
  p.byId("next-button").click(); // Next
  p.key("Enter");
  p.key("ArrowRight"); // on the last card of the last step: Save
  await settle();
  clickDialogButton(p, "Configure keys");
  await settle();
  assert.ok(bodyHas(p, "screen-controls"));
  assert.equal(p.document.activeElement, firstKeyCell(p));
});

test("the error screen puts the focus on its list, which Tab can reach", async () => {
  const p = await page({ load_wizard: () => Promise.reject({ errors: ["one", "two"] }) });
  p.byId("landing-mods-button").focus();
  p.byId("landing-mods-button").click();
  await settle();
  assert.ok(bodyHas(p, "screen-error"));
  assert.equal(focusedId(p), "error-list");
  assert.equal(p.byId("error-list").tabIndex, 0);
});

test("keyboard use marks the root until the next mouse press; modifier keys alone do not", async () => {
  const p = await page();
  const root = p.document.documentElement;
  const marked = () => root.classList.contains("keyboard-use");
  assert.equal(marked(), false);
  p.key("Shift");
  assert.equal(marked(), false);
  p.key("Tab");
  assert.equal(marked(), true);
  p.document.dispatchEvent({ type: "mousedown" });
  assert.equal(marked(), false);
  p.key("Enter");
  assert.equal(marked(), true);
});
