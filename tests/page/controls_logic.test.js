"use strict";

// The controls editor's pure rules: the mod-action groups, effective keys,
// conflicts, activation, the serialized bindings and the dirty test.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("./wizard_page_env.js");

function action(slot, id, category, extra = {}) {
  return {
    slot,
    id,
    label: "Label " + id,
    category,
    default: 0,
    mod_id: "vexa_handling",
    enabled_config: null,
    target: "keybinds",
    n64_button: null,
    mouse_badge: null,
    ...extra,
  };
}

function gamepad(slot, button, extra = {}) {
  return action(slot, "gp_" + button, "VIRTUAL GAMEPAD", { target: "controls", n64_button: button, mod_id: "", ...extra });
}

function view(actions, extra = {}) {
  const bindings = {};
  for (const a of actions) bindings[String(a.slot)] = a.default;
  return {
    portable_root: "/inst",
    actions,
    bindings,
    blacklist: [],
    reserved: [40, 41, 42].map((scancode) => ({ scancode, n64_button: null })),
    diverged: false,
    activation: {},
    keybinds_error: null,
    ...extra,
  };
}

// A page whose controls state is that of `answer`, without the screen shown.
function pageWith(answer) {
  const page = loadPage({ bootstrap_runtime: () => new Promise(() => {}) });
  page.context.__view = answer;
  page.run("useControlsView(controlsViewFromAnswer(__view))");
  return page;
}

// Values built in the page's own realm, brought over as plain data.
function value(page, expression) {
  return JSON.parse(page.run(`JSON.stringify(${expression})`));
}

function groups(page) {
  return value(page, "groupedActions().map((g) => ({ title: g.title, ids: g.actions.map((a) => a.id + '@' + a.slot) }))");
}

test("layout groups keep the listed order, then the rest of their category; unknown categories follow", () => {
  const page = pageWith(view([
    action(1, "photo_mode", "TB Camera"),
    action(2, "fp_toggle", "TB Camera"),
    action(3, "cheat_menu", "TB Cheats"),
    action(4, "mouse_toggle", "TB Camera"),
    action(5, "quicksave", "TB Progression"),
    action(6, "other", "Misc"),
    action(7, "no_clip", "TB Cheats"),
    gamepad(100, "A"),
  ]));
  assert.deepEqual(groups(page), [
    { title: "TB Camera", ids: ["mouse_toggle@4", "fp_toggle@2", "photo_mode@1"] },
    { title: "TB Progression", ids: ["quicksave@5"] },
    { title: "TB Cheats", ids: ["cheat_menu@3", "no_clip@7"] },
    { title: "Misc", ids: ["other@6"] },
  ]);
});

test("a listed id with another layout category goes to that group; with a foreign category it forms its own", () => {
  const page = pageWith(view([
    action(1, "objective", "TB Camera"),      // listed under TB HUD, carries TB Camera
    action(2, "quicksave", "Saving"),          // listed under TB Progression, no layout category
    action(3, "overhead_map", "TB HUD"),
    action(4, "alt_fire", "tb controls"),     // case matters
  ]));
  assert.deepEqual(groups(page), [
    { title: "TB Camera", ids: ["objective@1"] },
    { title: "TB HUD", ids: ["overhead_map@3"] },
    { title: "Saving", ids: ["quicksave@2"] },
    { title: "tb controls", ids: ["alt_fire@4"] },
  ]);
});

test("actions sharing an id: once one is placed the others vanish; unplaced ones all show", () => {
  const page = pageWith(view([
    action(1, "crouch", "TB Controls"),
    action(2, "crouch", "Elsewhere"),          // the later one is the indexed one
    action(3, "dup", "Left"),
    action(4, "dup", "Right"),
    action(5, "dup", "Left"),
  ]));
  assert.deepEqual(groups(page), [
    { title: "TB Controls", ids: ["crouch@1"] },
    { title: "Left", ids: ["dup@3", "dup@5"] },
    { title: "Right", ids: ["dup@4"] },
  ]);
  // Indexed by the later action of an id: it is placed when its category matches.
  const later = pageWith(view([action(1, "crouch", "Elsewhere"), action(2, "crouch", "TB Controls")]));
  assert.deepEqual(groups(later), [{ title: "TB Controls", ids: ["crouch@2"] }]);
});

test("no mod actions give no groups; gamepad actions never reach the mod panel", () => {
  assert.deepEqual(groups(pageWith(view([gamepad(100, "A"), gamepad(101, "B")]))), []);
  assert.deepEqual(groups(pageWith(view([]))), []);
});

test("effective key: the working binding, else the default", () => {
  const page = pageWith(view([action(1, "a", "X", { default: 20 }), action(2, "b", "X", { default: 21 })]));
  page.run("state.bindings.delete(2); state.bindings.set(1, 7);");
  assert.equal(page.run("scancodeForAction(state.controlsView.actions[0])"), 7);
  assert.equal(page.run("scancodeForAction(state.controlsView.actions[1])"), 21);
  page.run("state.bindings.set(1, 0);");
  assert.equal(page.run("scancodeForAction(state.controlsView.actions[0])"), 0);
});

test("conflicts: reserved keys and keys shared with another action's slot; unbound and orphan slots never", () => {
  const page = pageWith(view([
    action(1, "a", "X", { default: 20 }),
    action(2, "b", "X", { default: 20 }),
    action(3, "c", "X", { default: 40 }),
    action(4, "d", "X", { default: 0 }),
    action(5, "e", "X", { default: 0 }),
    action(6, "f", "X", { default: 30 }),
    action(6, "f2", "X", { default: 30 }),   // same slot: one binding, no conflict
    gamepad(100, "A", { default: 22 }),
  ]));
  page.run("state.bindings.set(99, 22);");   // slot of no action
  const conflicts = value(page, "state.controlsView.actions.map((a) => actionHasConflict(a))");
  assert.deepEqual(conflicts, [true, true, true, false, false, false, false, false]);
  // A gamepad action and a mod action with one key conflict with each other.
  page.run("state.bindings.set(4, 22);");
  assert.deepEqual(value(page, "[actionHasConflict(state.controlsView.actions[3]), actionHasConflict(state.controlsView.actions[7])]"), [true, true]);
});

test("activation comes from the answer's entry for the slot, else active", () => {
  const page = pageWith(view([action(1, "a", "X")], {
    activation: { 1: { active: false, reason: "mod off" }, 2: { active: true, reason: "" } },
  }));
  assert.deepEqual(value(page, "activationForSlot(1)"), { active: false, reason: "mod off" });
  assert.deepEqual(value(page, "activationForSlot(2)"), { active: true, reason: "" });
  assert.deepEqual(value(page, "activationForSlot(100)"), { active: true, reason: "" });
  assert.deepEqual(value(page, "activationForSlot('constructor')"), { active: true, reason: "" });
});

test("serialized bindings are numeric pairs in ascending slot order, whatever the insertion order", () => {
  const page = pageWith(view([]));
  assert.equal(page.run("serializeBindings(new Map([[10, 4], [2, 0], [100, 26], [1, 9]]))"), "[[1,9],[2,0],[10,4],[100,26]]");
  assert.equal(page.run("serializeBindings(new Map())"), "[]");
  assert.equal(page.run("serializeBindings(bindingsFromAnswer({ '2': 5, '10': 6 }))"), "[[2,5],[10,6]]");
});

test("dirty after a change, clean again when the key is set back", () => {
  const page = pageWith(view([action(1, "a", "X", { default: 20 })]));
  assert.equal(page.run("bindingsAreDirty()"), false);
  page.run("state.bindings.set(1, 21);");
  assert.equal(page.run("bindingsAreDirty()"), true);
  page.run("state.bindings.set(1, 20);");
  assert.equal(page.run("bindingsAreDirty()"), false);
  page.run("state.bindings.set(7, 0);");     // a new slot counts
  assert.equal(page.run("bindingsAreDirty()"), true);
});
