"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { DIST, loadPageScripts } = require("./page_scripts.js");

const page = loadPageScripts("strings.js");
const t = page("t");
const tHtml = page("tHtml");
const resolveString = page("resolveString");
const escapeHtml = page("escapeHtml");

function textKeys(node, prefix = "") {
  if (typeof node === "string") return [prefix];
  return Object.entries(node).flatMap(([name, child]) => textKeys(child, prefix ? prefix + "." + name : name));
}

test("the table holds 68 non-empty texts in seven groups of the fixed sizes", () => {
  const table = page("WIZARD_STRINGS");
  assert.deepEqual(Object.keys(table), ["app", "common", "landing", "error", "controls", "mods", "dialogs"]);
  const sizes = Object.fromEntries(Object.keys(table).map((group) => [group, textKeys(table[group]).length]));
  assert.deepEqual(sizes, { app: 2, common: 7, landing: 7, error: 1, controls: 19, mods: 3, dialogs: 29 });
  for (const key of textKeys(table)) {
    assert.ok(key.split(".").length <= 3, key);
    assert.notEqual(resolveString(key), "", key);
  }
  assert.ok(Object.isFrozen(table.dialogs.setKey));
});

test("strings.js is ASCII and spells the ellipsis as one character", () => {
  const source = fs.readFileSync(path.join(DIST, "strings.js"), "utf8");
  assert.ok(/^[\x00-\x7f]*$/.test(source));
  assert.equal(t("mods.nav.applying"), "Applying\u2026");
  assert.equal(t("mods.nav.applying").length, 9);
});

test("resolveString finds texts only through exact names down to a text", () => {
  assert.equal(resolveString("landing.mods.title"), "Mod wizard");
  assert.equal(resolveString("controls.clusters.tbHud"), "TB HUD");
  for (const key of [
    "dialogs.setKey", // a group
    "dialogs", "", "nope", "Landing.mods.title", "landing.Mods.title",
    "landing..mods.title", ".app.productName", "app.productName.", "app.productName.x",
    "app.constructor", "constructor", "__proto__", "app.toString", "dialogs.setKey.title.length",
  ]) {
    assert.equal(resolveString(key), undefined, JSON.stringify(key));
  }
});

test("t returns the key itself for a key without a text, ignoring params", () => {
  assert.equal(t("dialogs.setKey"), "dialogs.setKey");
  assert.equal(t("dialogs.setKey", { label: "x" }), "dialogs.setKey");
  assert.equal(t("no.such.key"), "no.such.key");
  assert.equal(tHtml("<b>&missing</b>"), "<b>&missing</b>");
});

test("t fills placeholders in one literal pass", () => {
  const cases = [
    ["dialogs.setKey.title", undefined, "Set key: {label}"],
    ["dialogs.setKey.title", null, "Set key: {label}"],
    ["dialogs.setKey.title", {}, "Set key: {label}"],
    ["dialogs.setKey.title", { other: "x" }, "Set key: {label}"],
    ["dialogs.setKey.title", { label: "Jump" }, "Set key: Jump"],
    ["dialogs.setKey.title", { label: "" }, "Set key: "],
    // values are copied as they are: no re-scan, no replacement patterns
    ["dialogs.setKey.title", { label: "{label} {error}" }, "Set key: {label} {error}"],
    ["dialogs.setKey.title", { label: "$& $1 $$ \\n" }, "Set key: $& $1 $$ \\n"],
    ["dialogs.keyInUse.unbindOther", { label: "<Crouch>" }, "Unbind <Crouch>"],
    [
      "dialogs.keyInUse.body",
      { keyName: "Q", label: "Lean" },
      "<strong class=\"dialog__mono\">Q</strong> is already bound to <strong>Lean</strong> ({category}).",
    ],
  ];
  for (const [key, params, expected] of cases) {
    assert.equal(t(key, params), expected, JSON.stringify([key, params]));
  }
});

test("only braces around word characters are placeholders", () => {
  // The table has no such texts, so check the scanner through a value-free
  // text: braces that are no placeholder survive, real ones are filled.
  const fill = page("fillPlaceholders");
  const params = { a: "1", a_b: "2", "a b": "3", "a-b": "4", "": "5", A9: "6" };
  assert.equal(fill("{a}{a_b}{A9}", params, String), "126");
  assert.equal(fill("{} {a b} {a-b} {a.b} {{a}} {a", params, String), "{} {a b} {a-b} {a.b} {1} {a");
});

test("tHtml escapes inserted values but keeps the template's markup", () => {
  assert.equal(
    tHtml("dialogs.modSettingsFailed.body", { error: "a & b <c> \"d\" 'e' &amp;" }),
    "a &amp; b &lt;c&gt; &quot;d&quot; 'e' &amp;amp;",
  );
  assert.equal(tHtml("dialogs.bindingsSaveFailed.body", { error: "" }), "");
  assert.equal(
    tHtml("dialogs.reservedKey.systemBody", { keyName: "<img src=x>" }),
    "<strong class=\"dialog__mono\">&lt;img src=x&gt;</strong> cannot be bound.",
  );
  assert.equal(
    tHtml("dialogs.bindingsUnreadable.body", { error: "C:\\x.json: bad" }),
    "C:\\x.json: bad<br />Showing defaults until you save.",
  );
  // No params: the text as it stands, placeholders and markup unescaped.
  assert.equal(tHtml("dialogs.setKey.note"), "Esc to cancel<br />Backspace to clear");
  assert.equal(tHtml("dialogs.keyInUse.unbindOther"), "Unbind {label}");
});

test("escapeHtml replaces the four characters, ampersand first", () => {
  const cases = [
    ["", ""],
    ["plain text", "plain text"],
    ["&", "&amp;"],
    ["&lt;", "&amp;lt;"],
    ["<a href=\"x\">'y'</a>", "&lt;a href=&quot;x&quot;&gt;'y'&lt;/a&gt;"],
    [42, "42"],
    [null, "null"],
    [undefined, "undefined"],
  ];
  for (const [value, expected] of cases) assert.equal(escapeHtml(value), expected, String(value));
});

test("t, tHtml, applyStaticUi and CONTROLS_LAYOUT are members of the global object", () => {
  assert.equal(page("window.t"), t);
  assert.equal(page("window.tHtml"), tHtml);
  assert.equal(typeof page("window.applyStaticUi"), "function");
  const layout = page("window.CONTROLS_LAYOUT");
  assert.deepEqual(
    Array.from(layout.clusters, (cluster) => [t(cluster.categoryKey), cluster.actionIds.length]),
    [["TB Controls", 10], ["TB Camera", 2], ["TB HUD", 2], ["TB Progression", 2]],
  );
  assert.deepEqual(Array.from(layout.clusters[0].actionIds.slice(0, 3)), ["alt_fire", "quick_melee", "quick_grenade"]);
});

// A minimal element tree: enough for applyStaticUi's querySelectorAll walk.
function fakeDocument(elements) {
  const doc = {
    title: "",
    querySelectorAll: (selector) => {
      assert.equal(selector, "[data-ui]");
      return elements.filter((element) => "data-ui" in element.attributes);
    },
  };
  return doc;
}

function fakeElement(attributes, content = "") {
  return {
    attributes,
    textContent: content,
    innerHTML: content,
    getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; },
    hasAttribute(name) { return name in this.attributes; },
  };
}

test("applyStaticUi fills keyed elements and always sets the document title", () => {
  const local = loadPageScripts("strings.js");
  const plain = fakeElement({ "data-ui": "dialogs.setKey.note" });
  const html = fakeElement({ "data-ui": "dialogs.setKey.note", "data-ui-html": "" });
  const missing = fakeElement({ "data-ui": "no.such.key" }, "kept");
  const group = fakeElement({ "data-ui": "landing.mods" }, "kept too");
  const doc = fakeDocument([plain, html, missing, group]);
  local("globalThis").document = doc;
  local("applyStaticUi")();
  assert.equal(plain.textContent, "Esc to cancel<br />Backspace to clear");
  assert.equal(html.innerHTML, "Esc to cancel<br />Backspace to clear");
  assert.equal(html.textContent, "");
  assert.equal(missing.textContent, "kept");
  assert.equal(group.textContent, "kept too");
  assert.equal(doc.title, "Brackwell");

  // A root with no keyed element still sets the title.
  doc.title = "other";
  local("applyStaticUi")({ querySelectorAll: () => [] });
  assert.equal(doc.title, "Brackwell");
});

test("index.html keys its 23 static elements to texts of the table", () => {
  const html = fs.readFileSync(path.join(DIST, "index.html"), "utf8");
  const keys = [...html.matchAll(/data-ui="([^"]*)"/g)].map((match) => match[1]);
  assert.equal(keys.length, 23);
  assert.equal(new Set(keys).size, 20);
  for (const key of keys) assert.notEqual(resolveString(key), undefined, key);
  assert.equal(keys.filter((key) => key === "app.productName").length, 3);
  assert.ok(!html.includes("data-ui-html"));
});
