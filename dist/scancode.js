"use strict";

// Uses hasOwn from strings.js, which index.html loads before this file
// (strings.js, scancode.js, app.js, sharing one global scope).

// Physical key codes (KeyboardEvent.code) to USB HID keyboard usage ids, the
// scancodes the controls files store. A code outside this table can never be
// bound.
const CODE_TO_SCANCODE = (() => {
  const table = {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44,
    Minus: 45, Equal: 46, BracketLeft: 47, BracketRight: 48, Backslash: 49,
    Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55, Slash: 56,
    CapsLock: 57, PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73,
    Home: 74, PageUp: 75, Delete: 76, End: 77, PageDown: 78,
    ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82,
    NumLock: 83, NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86,
    NumpadAdd: 87, NumpadEnter: 88, Numpad0: 98, NumpadDecimal: 99,
    IntlBackslash: 100, ContextMenu: 101,
    ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227,
    ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231,
  };
  for (let i = 0; i < 26; i += 1) table["Key" + String.fromCharCode(65 + i)] = 4 + i;
  for (let d = 1; d <= 9; d += 1) table["Digit" + d] = 29 + d;
  table.Digit0 = 39;
  for (let f = 1; f <= 12; f += 1) table["F" + f] = 57 + f;
  for (let n = 1; n <= 9; n += 1) table["Numpad" + n] = 88 + n;
  return Object.freeze(table);
})();

const SCANCODE_TO_CODE = (() => {
  const reverse = {};
  for (const [code, scancode] of Object.entries(CODE_TO_SCANCODE)) reverse[scancode] = code;
  return Object.freeze(reverse);
})();

// Older names of the Windows keys, which WebKitGTK still reports.
const LEGACY_CODE_NAMES = Object.freeze({ OSLeft: "MetaLeft", OSRight: "MetaRight" });

// The table's name of a key code: the older names read as today's.
function keyCodeName(code) {
  const name = String(code);
  return hasOwn(LEGACY_CODE_NAMES, name) ? LEGACY_CODE_NAMES[name] : name;
}

function codeToScancode(code) {
  const name = keyCodeName(code);
  return hasOwn(CODE_TO_SCANCODE, name) ? CODE_TO_SCANCODE[name] : null;
}

// Names follow the physical key position, whatever layout is active.
function scancodeDisplayName(scancode) {
  if (scancode === 0) return "Unbound";
  if (hasOwn(SCANCODE_TO_CODE, scancode)) {
    return SCANCODE_TO_CODE[scancode].replace(/^(Key|Digit)/, "");
  }
  return "Scancode " + scancode;
}

// Console button names as shown to the player: DPAD_UP -> "D-Pad Up",
// C_UP -> "C-Up", ACCEPT_MENU -> "Accept-Menu".
function formatN64Button(name) {
  if (!name) return name;
  if (name.startsWith("DPAD_")) {
    const rest = name.slice(5);
    return "D-Pad " + rest.charAt(0).toUpperCase() + rest.slice(1).toLowerCase();
  }
  return name
    .split("_")
    .map((part) => part.charAt(0) + part.slice(1).toLowerCase())
    .join("-");
}
