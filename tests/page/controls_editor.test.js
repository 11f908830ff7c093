"use strict";

// The controls editor on the page document in a stand-in DOM: entry, the two
// panels, key capture with its dialogs, Reset, Restore Defaults, Back and Save.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, settle } = require("./wizard_page_env.js");
const { RUNTIME_STATUS: STATUS } = require("./wizard_fixtures.js");

function action(slot, id, category, extra = {}) {
  return {
    slot, id, label: "L-" + id, category, default: 0, mod_id: "m", enabled_config: null,
    target: "keybinds", n64_button: null, mouse_badge: null, ...extra,
  };
}

function gamepad(slot, button, label, key, extra = {}) {
  return action(slot, "gp_" + button, "VIRTUAL GAMEPAD", {
    label, default: key, target: "controls", n64_button: button, mod_id: "", ...extra,
  });
}

function answer(extra = {}) {
  const actions = [
    action(1, "alt_fire", "TB Controls", { default: 25, mouse_badge: "Mouse 3" }),
    action(2, "quick_melee", "TB Controls", { default: 10 }),
    action(10, "crouch", "TB Controls", { default: 6 }),
    action(14, "objective", "TB HUD", { default: 18 }),
    action(19, "cheat_menu", "TB Cheats", { default: 53 }),
    action(20, "no_key", "TB Cheats", { default: 0 }),
    gamepad(100, "C_UP", "Move forward", 26),
    gamepad(101, "A", "Attack", 13, { mouse_badge: "Mouse 1" }),
  ];
  const bindings = {};
  for (const a of actions) bindings[String(a.slot)] = a.default;
  bindings["55"] = 7;   // kept from an older keybinds.json, no action
  return {
    portable_root: "/inst", actions, bindings, blacklist: [70],
    reserved: [40, 41, 42, 70].map((scancode) => ({ scancode, n64_button: null })),
    diverged: false,
    activation: {
      1: { active: true, reason: "" }, 2: { active: true, reason: "" },
      10: { active: false, reason: "feature off" }, 14: { active: true, reason: "" },
      19: { active: false, reason: "mod off" }, 20: { active: false, reason: "mod off" },
    },
    keybinds_error: null,
    ...extra,
  };
}

async function editor(commands = {}, view = answer()) {
  const saved = [];
  const page = loadPage({
    bootstrap_runtime: () => STATUS,
    load_controls: () => view,
    save_keybinds: (args) => (saved.push(JSON.parse(JSON.stringify(args))), null),
    ...commands,
  });
  await settle();
  page.saved = saved;
  page.byId("landing-controls-button").click();
  await settle();
  return page;
}

function rows(page, listId) {
  return page.byId(listId).querySelectorAll(".action-row");
}

function row(page, slot) {
  return page.document.querySelectorAll(".action-row").find((r) => r.dataset.slot === String(slot));
}

function keyText(page, slot) {
  return keycap(page, slot).textContent;
}

function keycap(page, slot) {
  return row(page, slot).querySelectorAll(".keycap").find((c) => !c.classList.contains("keycap--fixed"));
}

function press(page, code) {
  const event = {
    type: "keydown", code, key: code,
    stopped: false,
    stopPropagation() { this.stopped = true; },
    stopImmediatePropagation() { this.stopped = true; },
  };
  page.document.dispatchEvent(event);
  return event;
}

function dialogState(page) {
  const open = page.document.body.classList.contains("screen-dialog");
  return {
    open,
    name: page.run("state.dialog"),
    title: page.byId("dialog-title").textContent,
    body: page.byId("dialog-body").children.map((p) => p.innerHTML).join("|"),
    buttons: page.byId("dialog-actions").children.map((b) => b.textContent),
  };
}

function clickDialogButton(page, label) {
  const button = page.byId("dialog-actions").children.find((b) => b.textContent === label);
  assert.ok(button, `no dialog button "${label}"`);
  button.click();
}

function dirty(page) {
  return !page.byId("controls-dirty").hidden;
}

test("entry shows both panels: groups, notes, badges, the mouse column and spacing", async () => {
  const page = await editor();
  assert.ok(page.document.body.classList.contains("screen-controls"));
  const left = page.byId("controller-labels").querySelectorAll(".actions-cluster");
  assert.deepEqual(left.map((c) => c.querySelector(".actions-cluster__title").textContent), ["In-Game Actions"]);
  assert.equal(rows(page, "controller-labels").length, 2);
  const right = page.byId("actions-list").querySelectorAll(".actions-cluster");
  assert.deepEqual(right.map((c) => c.querySelector(".actions-cluster__title").textContent), ["TB Controls", "TB HUD", "TB Cheats"]);
  assert.deepEqual(right.map((c) => c.classList.contains("actions-cluster--spaced")), [false, true, true]);
  // Inactive note where an inactive action is; Disabled badge only on its rows.
  assert.deepEqual(right.map((c) => c.querySelector(".actions-cluster__note") !== null), [true, false, true]);
  assert.deepEqual(rows(page, "actions-list").filter((r) => r.querySelector(".action-row__badge")).map((r) => r.dataset.slot), ["10", "19", "20"]);
  assert.ok(row(page, 10).classList.contains("action-row--inactive"));
  // Mouse column only in groups with a badge; a spacer on the rows without one.
  assert.deepEqual(right.map((c) => c.querySelector(".actions-cluster__rows--has-mouse") !== null), [true, false, false]);
  assert.equal(row(page, 1).querySelector(".keycap--fixed").textContent, "Mouse 3");
  assert.equal(row(page, 1).querySelector(".keycap--fixed").title, "Mouse input (fixed; not rebindable here)");
  assert.ok(row(page, 2).querySelector(".action-row__spacer"));
  // Key names, the unbound cap, Reset disabled at the default.
  assert.equal(keyText(page, 1), "V");
  assert.equal(keyText(page, 100), "W");
  assert.equal(keyText(page, 20), "Unbound");
  assert.ok(keycap(page, 20).classList.contains("keycap--empty"));
  // The name's length is a class, never a style of the cap's own: a style set on each new
  // cap kept the web view's memory growing with every render of the list.
  assert.ok(keycap(page, 1).classList.contains("keycap--len-1"));
  assert.ok(keycap(page, 20).classList.contains("keycap--len-7"));
  assert.ok(row(page, 1).querySelector(".keycap--fixed").classList.contains("keycap--len-7"));
  assert.deepEqual([keycap(page, 1), keycap(page, 20)].map((cap) => cap.styles.size), [0, 0]);
  assert.equal(row(page, 1).querySelector(".btn--small").disabled, true);
  assert.equal(dirty(page), false);
  assert.equal(dialogState(page).open, false);
});

test("no gamepad actions leave the left panel empty", async () => {
  const view = answer();
  view.actions = view.actions.filter((a) => a.target !== "controls");
  const page = await editor({}, view);
  assert.equal(page.byId("controller-labels").children.length, 0);
});

test("capture: a key binds, Escape cancels, Backspace unbinds; keys do nothing without the dialog", async () => {
  const page = await editor();
  keycap(page, 2).click();
  let d = dialogState(page);
  assert.equal(d.name, "setKey");
  assert.equal(d.title, "Set key: L-quick_melee");
  assert.deepEqual(d.buttons, ["Cancel"]);
  assert.ok(page.byId("dialog-body").classList.contains("dialog__body--center"));
  assert.ok(keycap(page, 2).classList.contains("keycap--armed"));
  const event = press(page, "KeyQ");
  assert.equal(event.defaultPrevented, true);
  assert.equal(event.stopped, true);
  assert.equal(keyText(page, 2), "Q");
  assert.equal(dialogState(page).open, false);
  assert.equal(page.run("state.rebindSlot"), null);
  assert.equal(dirty(page), true);
  assert.ok(!keycap(page, 2).classList.contains("keycap--armed"));

  keycap(page, 2).click();
  press(page, "Escape");
  assert.equal(keyText(page, 2), "Q");
  assert.equal(dialogState(page).open, false);

  keycap(page, 2).click();
  press(page, "Backspace");
  assert.equal(keyText(page, 2), "Unbound");

  const idle = press(page, "KeyZ");
  assert.equal(idle.defaultPrevented, false);
  assert.equal(keyText(page, 2), "Unbound");
});

test("reserved keys and codes outside the table open the reserved-key dialog; OK resumes the capture", async () => {
  const page = await editor();
  keycap(page, 2).click();
  press(page, "Enter");
  let d = dialogState(page);
  assert.equal(d.title, "Reserved key");
  assert.equal(d.body, '<strong class="dialog__mono">Enter</strong> cannot be bound.');
  assert.equal(d.name, null);
  assert.equal(page.run("state.rebindSlot"), 2);
  clickDialogButton(page, "OK");
  assert.equal(dialogState(page).name, "setKey");
  press(page, "F13");
  assert.equal(dialogState(page).body, '<strong class="dialog__mono">F13</strong> cannot be bound.');
  clickDialogButton(page, "OK");
  press(page, "PrintScreen");   // blacklisted
  assert.match(dialogState(page).body, /PrintScreen/);
  clickDialogButton(page, "OK");
  press(page, "KeyK");
  assert.equal(keyText(page, 2), "K");
  // A reserved entry that names a console button shows the gamepad text.
  page.run("state.reservedByScancode.set(70, { scancode: 70, n64_button: 'DPAD_UP' }); state.rebindSlot = 2;");
  page.run("showReservedDialog(70)");
  assert.match(dialogState(page).body, /<strong>D-Pad Up<\/strong> button/);
});

test("key in use: Swap trades keys, also with an unbound action; Unbind clears the other; Cancel keeps both", async () => {
  const page = await editor();
  keycap(page, 2).click();           // quick_melee G
  press(page, "KeyV");               // alt_fire's key
  let d = dialogState(page);
  assert.equal(d.title, "Key already in use");
  assert.equal(d.body, '<strong class="dialog__mono">V</strong> is already bound to <strong>L-alt_fire</strong> (TB Controls).');
  assert.deepEqual(d.buttons, ["Swap", "Unbind L-alt_fire", "Cancel"]);
  assert.deepEqual(JSON.parse(page.run("JSON.stringify(state.pendingConflict)")), { slot: 2, scancode: 25, otherSlot: 1 });
  clickDialogButton(page, "Swap");
  assert.equal(keyText(page, 2), "V");
  assert.equal(keyText(page, 1), "G");
  assert.equal(page.run("state.pendingConflict"), null);
  assert.equal(page.run("state.rebindSlot"), null);

  keycap(page, 20).click();          // unbound action takes G by Swap
  press(page, "KeyG");
  clickDialogButton(page, "Swap");
  assert.equal(keyText(page, 20), "G");
  assert.equal(keyText(page, 1), "Unbound");

  keycap(page, 14).click();          // a mod action onto a gamepad key names that action
  press(page, "KeyW");
  assert.match(dialogState(page).body, /<strong>Move forward<\/strong> \(VIRTUAL GAMEPAD\)/);
  clickDialogButton(page, "Unbind Move forward");
  assert.equal(keyText(page, 14), "W");
  assert.equal(keyText(page, 100), "Unbound");

  keycap(page, 2).click();
  press(page, "KeyW");
  clickDialogButton(page, "Cancel");
  assert.equal(keyText(page, 2), "V");
  assert.equal(keyText(page, 14), "W");
});

test("Reset takes the default from whoever holds it, orphan slots included; Restore Defaults may leave conflicts", async () => {
  const page = await editor();
  page.run("state.bindings.set(2, 25); state.bindings.set(1, 9); state.bindings.set(55, 10); renderActionsList();");
  assert.ok(keycap(page, 2).classList.contains("keycap--conflict") === false);
  row(page, 2).querySelector(".btn--small").click();     // default 10 is held by orphan slot 55
  assert.equal(keyText(page, 2), "G");
  assert.equal(page.run("state.bindings.get(55)"), 0);
  assert.equal(row(page, 2).querySelector(".btn--small").disabled, true);

  page.run("state.controlsView.actions[1].default = 25; restoreAllBindings();");
  assert.equal(keyText(page, 1), "V");
  assert.equal(keyText(page, 2), "V");
  assert.ok(keycap(page, 1).classList.contains("keycap--conflict"));
  assert.ok(keycap(page, 2).classList.contains("keycap--conflict"));
  assert.equal(page.run("state.bindings.get(55)"), 0);   // slots of no action stay
});

test("Back: clean goes to the menu; dirty asks, Back stays, Discard restores and leaves", async () => {
  const page = await editor();
  keycap(page, 2).click();
  press(page, "KeyQ");
  keycap(page, 2).click();
  press(page, "KeyG");               // back to the loaded key
  assert.equal(dirty(page), false);
  page.byId("controls-back-button").click();
  assert.ok(page.document.body.classList.contains("screen-landing"));
  assert.equal(dialogState(page).open, false);

  page.byId("landing-controls-button").click();
  await settle();
  keycap(page, 2).click();
  press(page, "KeyQ");
  page.byId("controls-back-button").click();
  let d = dialogState(page);
  assert.equal(d.title, "Unsaved changes");
  assert.deepEqual(d.buttons, ["Discard", "Back"]);
  clickDialogButton(page, "Back");
  assert.ok(page.document.body.classList.contains("screen-controls"));
  assert.equal(keyText(page, 2), "Q");
  page.byId("controls-back-button").click();
  clickDialogButton(page, "Discard");
  assert.ok(page.document.body.classList.contains("screen-landing"));
  assert.equal(page.run("state.bindings.get(2)"), 10);
});

test("Save sends every slot; success cleans the mark, failure shows the message escaped and keeps the changes", async () => {
  const page = await editor();
  keycap(page, 2).click();
  press(page, "KeyQ");
  page.byId("controls-save-button").click();
  await settle();
  assert.deepEqual(page.saved, [{ bindings: { 1: 25, 2: 20, 10: 6, 14: 18, 19: 53, 20: 0, 55: 7, 100: 26, 101: 13 } }]);
  let d = dialogState(page);
  assert.equal(d.title, "Settings applied");
  assert.deepEqual(d.buttons, ["Back to menu", "Quit"]);
  assert.equal(dirty(page), false);
  clickDialogButton(page, "Back to menu");
  assert.ok(page.document.body.classList.contains("screen-landing"));

  const failing = await editor({ save_keybinds: () => Promise.reject("Scancode 20 is <already> assigned to another action.") });
  keycap(failing, 2).click();
  press(failing, "KeyQ");
  failing.byId("controls-save-button").click();
  await settle();
  d = dialogState(failing);
  assert.equal(d.title, "Could not save bindings");
  assert.equal(d.body, "Scancode 20 is &lt;already&gt; assigned to another action.");
  assert.equal(dirty(failing), true);
  assert.equal(keyText(failing, 2), "Q");
});

test("changed keymap: Cancel goes to the menu; Continue resets, reloads and opens the editor", async () => {
  let loads = 0;
  const calls = [];
  const page = await editor({
    load_controls: () => (loads += 1, answer({ diverged: loads === 1 })),
    reset_controls: () => (calls.push("reset"), null),
  });
  let d = dialogState(page);
  assert.equal(d.title, "Varivi keymap changed");
  assert.deepEqual(d.buttons, ["Cancel", "Continue"]);
  assert.ok(!page.document.body.classList.contains("screen-controls"));
  clickDialogButton(page, "Cancel");
  assert.ok(page.document.body.classList.contains("screen-landing"));
  loads = 0;
  page.byId("landing-controls-button").click();
  await settle();
  clickDialogButton(page, "Continue");
  await settle();
  assert.deepEqual(calls, ["reset"]);
  assert.equal(loads, 2);
  assert.ok(page.document.body.classList.contains("screen-controls"));
});

test("failures on entry go to the error screen; an unreadable keybinds.json shows its dialog", async () => {
  const failing = await editor({ load_controls: () => Promise.reject("Required file not found: a\nRequired file not found: b") });
  assert.ok(failing.document.body.classList.contains("screen-error"));
  assert.deepEqual(failing.byId("error-list").children.map((li) => li.textContent), ["Required file not found: a\nRequired file not found: b"]);

  const unreadable = await editor({}, answer({ keybinds_error: "/inst/thornbury/keybinds.json: bad <json>" }));
  assert.ok(unreadable.document.body.classList.contains("screen-controls"));
  const d = dialogState(unreadable);
  assert.equal(d.title, "Saved bindings could not be read");
  assert.equal(d.body, "/inst/thornbury/keybinds.json: bad &lt;json&gt;<br />Showing defaults until you save.");
  assert.deepEqual(d.buttons, ["OK"]);
});

test("the wizard's Configure keys button opens the editor", async () => {
  const page = await editor({ apply_outputs: () => null });
  page.byId("controls-back-button").click();
  page.run("state.wizard = wizardFromAnswer({ meta: { title: 'W' }, project_dir: '/p', steps: [] }); showScreen('screen-question');");
  page.run("applyModsOutputs()");
  await settle();
  assert.deepEqual(dialogState(page).buttons, ["Back to menu", "Configure keys", "Quit"]);
  clickDialogButton(page, "Configure keys");
  await settle();
  assert.ok(page.document.body.classList.contains("screen-controls"));
  assert.equal(page.calls.filter((c) => c.name === "load_controls").length, 2);
});

test("the capture ignores a held key's repeats, binds OSLeft as MetaLeft and gives the key cell the focus back", async () => {
  const page = await editor();
  keycap(page, 2).focus();
  keycap(page, 2).click();
  assert.equal(dialogState(page).name, "setKey");
  assert.equal(page.document.activeElement.textContent, "Cancel");
  const held = {
    type: "keydown", code: "Enter", key: "Enter", repeat: true,
    stopPropagation() {}, stopImmediatePropagation() {},
  };
  page.document.dispatchEvent(held);
  assert.equal(held.defaultPrevented, true);
  assert.equal(dialogState(page).name, "setKey", "a repeat does not feed the capture");
  press(page, "OSLeft");
  assert.equal(dialogState(page).open, false);
  assert.equal(keyText(page, 2), "MetaLeft");
  assert.equal(page.document.activeElement, keycap(page, 2), "the drawn-anew key cell has the focus");
});

test("an answer without reserved keys, activation or keybinds_error opens the editor with none of them", async () => {
  const view = answer();
  delete view.reserved;
  delete view.activation;
  delete view.keybinds_error;
  const page = await editor({}, view);
  assert.ok(page.document.body.classList.contains("screen-controls"));
  assert.equal(dialogState(page).open, false);
  assert.deepEqual(page.document.querySelectorAll(".action-row--inactive"), []);
  keycap(page, 2).click();
  press(page, "Enter");              // reserved only by the answer's list
  assert.equal(keyText(page, 2), "Enter");
  assert.equal(dialogState(page).open, false);
});
