"use strict";

// The demo installation under examples/ stays in step with the page: every
// action id of the controls layout sits in its group, the wizard has the steps
// whose previews the page treats specially, and every media file it names exists.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { loadPageScripts } = require("./page_scripts.js");

const ROOT = path.join(__dirname, "..", "..");
const DEMO = path.join(ROOT, "examples");
const page = loadPageScripts("strings.js");
const t = page("t");
const layout = page("CONTROLS_LAYOUT");

const read = (relative) => fs.readFileSync(path.join(DEMO, relative));

test("the demo is an installation: marker, default controls and action catalogue", () => {
  assert.ok(fs.statSync(path.join(DEMO, "portable.txt")).isFile());
  const controls = read("controls.json");
  assert.equal(controls.length, 9515);
  assert.deepEqual(controls, fs.readFileSync(path.join(ROOT, "resources", "controls.json")));
  const mods = fs.readdirSync(path.join(DEMO, "mods")).filter((name) => path.extname(name) === ".nrm");
  assert.ok(mods.length >= 9);
});

test("every layout id is a catalogue action in its group's category, with gamepad buttons beside", () => {
  const catalogue = JSON.parse(read("thornbury/keybind_actions.json"));
  const byId = new Map(catalogue.actions.map((action) => [action.id, action]));
  for (const cluster of layout.clusters) {
    for (const id of cluster.actionIds) {
      assert.ok(byId.has(id), id);
      assert.equal(byId.get(id).category, t(cluster.categoryKey), id);
    }
  }
  const titles = Array.from(layout.clusters, (cluster) => t(cluster.categoryKey));
  assert.ok(catalogue.actions.some((action) => !titles.includes(action.category)), "an action outside the layout's groups");
  assert.ok(catalogue.actions.some((action) => action.mouse_badge), "a mouse badge");
  assert.ok(catalogue.actions.some((action) => action.enabled_config), "an action switched by a setting");
  assert.ok(catalogue.gamepad.length > 0);
  const slots = catalogue.actions.map((action) => action.slot);
  assert.equal(new Set(slots).size, slots.length);
  assert.ok(slots.every((slot) => slot < 100));
});

test("the wizard has the letterbox and HUD steps, and every media path names a file", () => {
  const wizard = read("thornbury/wizard.toml").toString("utf8");
  const stepIds = [...wizard.matchAll(/^\[\[steps\]\]\s*\nid = "([^"]+)"/gm)].map((match) => match[1]);
  for (const id of ["aspect_ratio", "hud_layout", "hud_scale"]) assert.ok(stepIds.includes(id), id);
  assert.match(wizard, /^id = "widescreen"$/m);
  const media = [...wizard.matchAll(/^(?:image|preview_still_from) = "([^"]*)"$/gm)].map((match) => match[1]).filter(Boolean);
  assert.ok(media.some((file) => /\.webm$/i.test(file)));
  assert.ok(media.some((file) => /\.jpg$/i.test(file)));
  for (const layoutWord of ["vanilla", "modern"]) {
    for (const scale of ["original", "expanded"]) media.push(`assets/hud_${layoutWord}_${scale}.jpg`);
  }
  for (const file of media) assert.ok(fs.statSync(path.join(DEMO, "thornbury", file)).isFile(), file);
});

test("the demo stays small", () => {
  let total = 0;
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else total += fs.statSync(full).size;
    }
  };
  walk(DEMO);
  assert.ok(total < 2 * 1024 * 1024, `${total} bytes`);
});
