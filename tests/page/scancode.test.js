"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPageScripts } = require("./page_scripts.js");

const page = loadPageScripts("strings.js", "scancode.js");
const CODE_TO_SCANCODE = page("CODE_TO_SCANCODE");
const SCANCODE_TO_CODE = page("SCANCODE_TO_CODE");
const codeToScancode = page("codeToScancode");
const scancodeDisplayName = page("scancodeDisplayName");
const formatN64Button = page("formatN64Button");

test("the table has 105 codes covering 4..101 without 50, and 224..231, each once", () => {
  const codes = Object.keys(CODE_TO_SCANCODE);
  assert.equal(codes.length, 105);
  const scancodes = Object.values(CODE_TO_SCANCODE).sort((a, b) => a - b);
  const expected = [];
  for (let s = 4; s <= 101; s += 1) if (s !== 50) expected.push(s);
  for (let s = 224; s <= 231; s += 1) expected.push(s);
  assert.deepEqual(scancodes, expected);
  // Named entries first, ranged ones after them.
  assert.equal(codes[0], "Enter");
  assert.equal(codes.indexOf("MetaRight"), 47);
  assert.equal(codes[48], "KeyA");
});

test("the reverse map round-trips every entry", () => {
  assert.equal(Object.keys(SCANCODE_TO_CODE).length, 105);
  for (const [code, scancode] of Object.entries(CODE_TO_SCANCODE)) {
    assert.equal(SCANCODE_TO_CODE[scancode], code);
    assert.equal(codeToScancode(code), scancode);
  }
});

test("codeToScancode maps the ranged and named keys", () => {
  const cases = [
    ["KeyA", 4], ["KeyZ", 29], ["Digit1", 30], ["Digit9", 38], ["Digit0", 39], ["Digit5", 34],
    ["F1", 58], ["F12", 69], ["Numpad1", 89], ["Numpad5", 93], ["Numpad9", 97], ["Numpad0", 98],
    ["Backquote", 53], ["MetaLeft", 227], ["Semicolon", 51], ["IntlBackslash", 100],
    ["ContextMenu", 101], ["NumpadEnter", 88], ["AltRight", 230],
  ];
  for (const [code, scancode] of cases) assert.equal(codeToScancode(code), scancode, code);
});

test("codes outside the table have no scancode", () => {
  for (const code of ["F13", "F24", "IntlRo", "IntlYen", "AudioVolumeUp", "BrowserBack", "keya", "Key", "",
    "toString", "constructor", "__proto__", "Unidentified"]) {
    assert.equal(codeToScancode(code), null, code);
  }
});

test("scancodeDisplayName names keys by their physical position", () => {
  const cases = [
    [0, "Unbound"], [20, "Q"], [36, "7"], [34, "5"], [93, "Numpad5"], [53, "Backquote"],
    [227, "MetaLeft"], [44, "Space"], [82, "ArrowUp"], [88, "NumpadEnter"], [224, "ControlLeft"],
    [62, "F5"], [39, "0"], [50, "Scancode 50"], [1, "Scancode 1"], [232, "Scancode 232"],
    [4294967295, "Scancode 4294967295"],
  ];
  for (const [scancode, name] of cases) assert.equal(scancodeDisplayName(scancode), name, String(scancode));
});

test("formatN64Button formats console button names", () => {
  const cases = [
    ["DPAD_DOWN", "D-Pad Down"], ["DPAD_UP", "D-Pad Up"], ["DPAD_LEFT", "D-Pad Left"],
    ["TOGGLE_MENU", "Toggle-Menu"], ["Z", "Z"], ["A", "A"], ["C_UP", "C-Up"], ["START", "Start"],
    ["ACCEPT_MENU", "Accept-Menu"], ["X_AXIS_NEG", "X-Axis-Neg"], ["c_up", "c-up"],
    ["", ""], [undefined, undefined], [null, null],
  ];
  for (const [name, shown] of cases) assert.equal(formatN64Button(name), shown, String(name));
});

test("the Windows keys' older code names read as the table's", () => {
  assert.equal(codeToScancode("OSLeft"), 227);
  assert.equal(codeToScancode("OSRight"), 231);
  assert.equal(scancodeDisplayName(codeToScancode("OSLeft")), "MetaLeft");
  assert.equal(Object.keys(CODE_TO_SCANCODE).includes("OSLeft"), false);
});
