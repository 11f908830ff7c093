// The controls editor through the real program on the demo installation: key
// capture with real key presses, the reserved-key and key-in-use dialogs, Reset,
// Restore Defaults, Back, Save with the files on disk, a refused save, a key the editor
// never shows, the changed-keymap question and an unreadable keybinds.json.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { By, Key } from "selenium-webdriver";

import { bodyHas, dialog, makeInstallation, openControls, press, pressDialogButton, repoRoot, sleep, until, useDisplay, useXTools } from "./lib/harness.js";

const DEFAULT_CONTROLS = fs.readFileSync(path.join(repoRoot, "resources", "controls.json"));

const display = useDisplay();
// A small XTest tool for keys that WebDriver has no name for (F13).
const xtools = useXTools("controls_support/xkey");

function withEditor(files, body) {
  return display.withProgram(makeInstallation({ demo: true, files }), {}, body);
}

function keycap(driver, slot) {
  return driver.findElement(By.css(`#screen-controls .action-row[data-slot="${slot}"] .keycap:not(.keycap--fixed)`));
}

// The screen's text is not selectable, and WebDriver then reads no text: read the DOM.
async function keyOf(driver, slot) {
  return driver.executeScript("return arguments[0].textContent;", await keycap(driver, slot));
}

async function keyClasses(driver, slot) {
  return (await (await keycap(driver, slot)).getAttribute("class")).split(/\s+/);
}

const dialogOpen = (driver) => bodyHas(driver, "screen-dialog");

async function startCapture(driver, slot) {
  await (await keycap(driver, slot)).click();
  const shown = await dialog(driver);
  assert.equal(shown.name, "setKey");
  return shown;
}

async function dirtyShown(driver) {
  return driver.findElement(By.id("controls-dirty")).isDisplayed();
}

function resetButton(driver, slot) {
  return driver.findElement(By.css(`#screen-controls .action-row[data-slot="${slot}"] .btn--small`));
}

test("the demo shows both panels with groups, inactive rows, mouse badges and the actions outside the layout", async () => {
  await withEditor({}, async ({ driver }) => {
    await openControls(driver);
    assert.equal(await dialogOpen(driver), false);
    const titles = await driver.executeScript(`return ['controller-labels', 'actions-list'].map((id) =>
      [...document.getElementById(id).querySelectorAll('.actions-cluster__title')].map((h) => h.textContent));`);
    assert.deepEqual(titles, [["In-Game Actions"], ["TB Controls", "TB Camera", "TB HUD", "TB Progression", "TB Cheats"]]);
    const inactive = await driver.executeScript(
      "return [...document.querySelectorAll('.action-row--inactive')].map((r) => r.dataset.actionId);");
    assert.deepEqual(inactive, ["fast_travel", "cheat_menu", "toggle_no_clip"]);
    const mice = await driver.executeScript(
      "return [...document.querySelectorAll('.keycap--fixed')].map((b) => b.textContent);");
    assert.deepEqual(mice, ["Mouse 1", "Mouse 2", "Mouse 3", "Wheel"]);
    assert.equal(await keyOf(driver, 100), "W");
    assert.equal(await keyOf(driver, 13), "Unbound");
    assert.equal(await dirtyShown(driver), false);
    // Every key name fits its cell.
    const overflowing = await driver.executeScript(
      "return [...document.querySelectorAll('#screen-controls .keycap')].filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent);");
    assert.deepEqual(overflowing, []);
  });
});

test("rebinding with real keys and saving writes keybinds.json and controls.json", async () => {
  await withEditor({}, async ({ driver }, inst) => {
    await openControls(driver);

    const capture = await startCapture(driver, 2);
    assert.equal(capture.title, "Set key: Quick melee");
    assert.deepEqual(capture.buttons, ["Cancel"]);
    assert.ok((await keyClasses(driver, 2)).includes("keycap--armed"));
    await press(driver, "j");
    assert.equal(await dialogOpen(driver), false);
    assert.equal(await keyOf(driver, 2), "J");
    assert.equal(await dirtyShown(driver), true);

    // Escape cancels: nothing changes.
    await startCapture(driver, 3);
    await press(driver, Key.ESCAPE);
    assert.equal(await dialogOpen(driver), false);
    assert.equal(await keyOf(driver, 3), "R");

    // Enter is reserved: the system text; OK returns to the capture of the same action.
    await startCapture(driver, 3);
    await press(driver, Key.ENTER);
    let shown = await dialog(driver);
    assert.equal(shown.title, "Reserved key");
    assert.equal(shown.text, "Enter cannot be bound.");
    await pressDialogButton(driver, "OK");
    shown = await dialog(driver);
    assert.equal(shown.name, "setKey");
    assert.equal(shown.title, "Set key: Quick grenade");

    // Backspace unbinds.
    await press(driver, Key.BACK_SPACE);
    assert.equal(await dialogOpen(driver), false);
    assert.equal(await keyOf(driver, 3), "Unbound");
    assert.ok((await keyClasses(driver, 3)).includes("keycap--empty"));

    // A virtual-gamepad key goes to controls.json.
    await startCapture(driver, 100);
    await press(driver, "i");
    assert.equal(await keyOf(driver, 100), "I");

    await driver.findElement(By.id("controls-save-button")).click();
    shown = await dialog(driver);
    assert.equal(shown.title, "Settings applied");
    assert.deepEqual(shown.buttons, ["Back to menu", "Quit"]);
    assert.equal(await dirtyShown(driver), false);

    const keybinds = inst.read("thornbury/keybinds.json");
    assert.ok(keybinds.startsWith('{\n  "version": 1,\n  "bindings": {\n    "1": 25,\n    "10": 6,\n    "11": 14,'), keybinds);
    assert.ok(keybinds.endsWith("}") && !keybinds.endsWith("\n"));
    const saved = JSON.parse(keybinds).bindings;
    assert.equal(saved["2"], 13);
    assert.equal(saved["3"], 0);
    assert.equal(saved["100"], undefined);
    assert.equal(Object.keys(saved).length, 20);
    const controls = JSON.parse(inst.read("controls.json"));
    assert.deepEqual(controls.keyboard.C_UP, [{ input_id: 12, input_type: 1 }, { input_id: 0, input_type: 0 }]);
    assert.deepEqual(controls.keyboard.L, [{ input_id: 20, input_type: 1 }, { input_id: 0, input_type: 0 }]);

    await pressDialogButton(driver, "Back to menu");
    assert.equal(await bodyHas(driver, "screen-landing"), true);

    // A new visit loads what was saved.
    await openControls(driver);
    assert.equal(await keyOf(driver, 2), "J");
    assert.equal(await keyOf(driver, 3), "Unbound");
    assert.equal(await keyOf(driver, 100), "I");
    assert.equal(await dirtyShown(driver), false);
  });
});

test("a key outside the code table (F13) opens the reserved-key dialog naming its code", async (t) => {
  if (!xtools.tool("controls_support/xkey")) {
    t.skip("the XTest key tool could not be built (needs cc, libX11 and libXtst)");
    return;
  }
  await withEditor({}, async ({ driver }) => {
    await openControls(driver);
    await startCapture(driver, 2);
    xtools.run("controls_support/xkey", ["@191"], display.display);  // evdev F13
    await until(driver, "return state.dialog === null && document.body.classList.contains('screen-dialog');", "the reserved-key dialog");
    const shown = await dialog(driver);
    assert.equal(shown.title, "Reserved key");
    assert.equal(shown.text, "F13 cannot be bound.");
    assert.deepEqual(shown.buttons, ["OK"]);
    await pressDialogButton(driver, "OK");
    const again = await dialog(driver);
    assert.equal(again.name, "setKey");
    assert.equal(again.title, "Set key: Quick melee");
    await press(driver, "j");
    assert.equal(await keyOf(driver, 2), "J");
  });
});

test("Space binds like any key and does not start the capture again when released", async () => {
  await withEditor({}, async ({ driver }) => {
    await openControls(driver);
    await startCapture(driver, 107);          // Jump holds Space: unbind it first
    await press(driver, Key.BACK_SPACE);
    await startCapture(driver, 2);
    await press(driver, Key.SPACE);
    await sleep(300);
    assert.equal(await dialogOpen(driver), false);
    assert.equal(await keyOf(driver, 2), "Space");
    assert.equal(await keyOf(driver, 107), "Unbound");
  });
});

test("key in use: Swap and Unbind; Reset and Restore Defaults; the unsaved-changes question", async () => {
  await withEditor({}, async ({ driver }, inst) => {
    await openControls(driver);

    await startCapture(driver, 2);            // Quick melee, G
    await press(driver, "v");                  // Alternate fire's key
    let shown = await dialog(driver);
    assert.equal(shown.title, "Key already in use");
    assert.equal(shown.text, "V is already bound to Alternate fire (TB Controls).");
    assert.deepEqual(shown.buttons, ["Swap", "Unbind Alternate fire", "Cancel"]);
    await pressDialogButton(driver, "Swap");
    assert.equal(await keyOf(driver, 2), "V");
    assert.equal(await keyOf(driver, 1), "G");

    await startCapture(driver, 14);           // Show objective, O
    await press(driver, "w");                  // a virtual-gamepad key
    shown = await dialog(driver);
    assert.equal(shown.text, "W is already bound to Move forward (VIRTUAL GAMEPAD).");
    await pressDialogButton(driver, "Unbind Move forward");
    assert.equal(await keyOf(driver, 14), "W");
    assert.equal(await keyOf(driver, 100), "Unbound");

    await startCapture(driver, 2);
    await press(driver, "g");
    await pressDialogButton(driver, "Cancel");
    assert.equal(await keyOf(driver, 2), "V");
    assert.equal(await keyOf(driver, 1), "G");

    // Reset takes the default back from the action that holds it.
    assert.equal(await (await resetButton(driver, 100)).isEnabled(), true);
    await (await resetButton(driver, 100)).click();
    assert.equal(await keyOf(driver, 100), "W");
    assert.equal(await keyOf(driver, 14), "Unbound");
    assert.equal(await (await resetButton(driver, 100)).isEnabled(), false);

    await driver.findElement(By.id("controls-reset-all-button")).click();
    for (const [slot, key] of [[1, "V"], [2, "G"], [14, "O"], [100, "W"]]) assert.equal(await keyOf(driver, slot), key);
    // Everything is back as loaded: clean, and Back leaves without a question.
    assert.equal(await dirtyShown(driver), false);

    await startCapture(driver, 2);
    await press(driver, "j");
    assert.equal(await dirtyShown(driver), true);
    await driver.findElement(By.id("controls-back-button")).click();
    shown = await dialog(driver);
    assert.equal(shown.title, "Unsaved changes");
    assert.deepEqual(shown.buttons, ["Discard", "Back"]);
    await pressDialogButton(driver, "Back");
    assert.equal(await bodyHas(driver, "screen-controls"), true);
    assert.equal(await keyOf(driver, 2), "J");
    await driver.findElement(By.id("controls-back-button")).click();
    await dialog(driver);
    await pressDialogButton(driver, "Discard");
    assert.equal(await bodyHas(driver, "screen-landing"), true);
    assert.equal(inst.exists("thornbury/keybinds.json"), false);

    await openControls(driver);
    assert.equal(await keyOf(driver, 2), "G");
    await driver.findElement(By.id("controls-back-button")).click();
    assert.equal(await bodyHas(driver, "screen-landing"), true);
    assert.equal(await dialogOpen(driver), false);
  });
});

test("a save that the program refuses shows its message and keeps the working keys; a key the editor never shows gives way", async () => {
  // Alternate fire and Quick melee both hold J, which the page marks and leaves to the save.
  // Slot 55 belongs to no action: its key X is not shown and conflicts with nothing.
  const keybinds = '{\n  "version": 1,\n  "bindings": {\n    "1": 13,\n    "2": 13,\n    "55": 27\n  }\n}';
  await withEditor({ "thornbury/keybinds.json": keybinds }, async ({ driver }, inst) => {
    await openControls(driver);
    const controlsBefore = inst.read("controls.json");
    // Arrow Up is not shown either: Inventory keeps it unseen after Tab. No row shows a
    // clash, so it binds without a question.
    await startCapture(driver, 14);
    await press(driver, Key.ARROW_UP);
    assert.equal(await dialogOpen(driver), false);
    await driver.findElement(By.id("controls-save-button")).click();
    const shown = await dialog(driver);
    assert.equal(shown.title, "Could not save bindings");
    assert.equal(shown.text, "Scancode 13 is already assigned to another action.");
    assert.deepEqual(shown.buttons, ["OK"]);
    await pressDialogButton(driver, "OK");
    assert.equal(await dirtyShown(driver), true);
    assert.equal(inst.read("thornbury/keybinds.json"), keybinds);
    assert.equal(inst.read("controls.json"), controlsBefore);

    // X, held only by the slot of no action, takes the clash away; the save then gives Arrow
    // Up to Show objective and takes it out of Inventory's list.
    await startCapture(driver, 1);
    await press(driver, "x");
    assert.equal(await dialogOpen(driver), false);
    assert.equal(await keyOf(driver, 1), "X");
    await driver.findElement(By.id("controls-save-button")).click();
    assert.equal((await dialog(driver)).title, "Settings applied");
    const saved = JSON.parse(inst.read("thornbury/keybinds.json")).bindings;
    assert.deepEqual([saved["1"], saved["2"], saved["14"], saved["55"]], [27, 13, 82, 27]);
    const keyboard = JSON.parse(inst.read("controls.json")).keyboard;
    assert.deepEqual(keyboard.DPAD_UP, [{ input_id: 43, input_type: 1 }, { input_id: 0, input_type: 0 }]);
  });
});

test("a changed keymap asks first: Cancel leaves it, Continue restores the default controls.json", async () => {
  const changed = JSON.parse(DEFAULT_CONTROLS.toString("utf8"));
  changed.controller = { changed: true };
  changed.keyboard.C_UP = [{ input_id: 12, input_type: 1 }];
  const changedText = JSON.stringify(changed, null, 2);
  await withEditor({ "controls.json": changedText }, async ({ driver }, inst) => {
    await openControls(driver);
    let shown = await dialog(driver);
    assert.equal(shown.title, "Varivi keymap changed");
    assert.deepEqual(shown.buttons, ["Cancel", "Continue"]);
    assert.equal(await bodyHas(driver, "screen-controls"), false);
    await pressDialogButton(driver, "Cancel");
    assert.equal(await bodyHas(driver, "screen-landing"), true);
    assert.equal(inst.read("controls.json"), changedText);

    await openControls(driver);
    await dialog(driver);
    await pressDialogButton(driver, "Continue");
    await until(driver, "return document.body.classList.contains('screen-controls');", "the controls screen");
    assert.equal(await dialogOpen(driver), false);
    assert.ok(fs.readFileSync(inst.path("controls.json")).equals(DEFAULT_CONTROLS));
    assert.equal(inst.exists("controls.tmp"), false);
    assert.equal(await keyOf(driver, 100), "W");
  });
});

test("an unreadable keybinds.json is reported over the editor, which works on the defaults", async () => {
  await withEditor({ "thornbury/keybinds.json": "{ not json" }, async ({ driver }, inst) => {
    await openControls(driver);
    const shown = await dialog(driver);
    assert.equal(shown.title, "Saved bindings could not be read");
    assert.ok(shown.text.startsWith(inst.path("thornbury", "keybinds.json") + ": "), shown.text);
    assert.ok(shown.text.endsWith("Showing defaults until you save."), shown.text);
    assert.deepEqual(shown.buttons, ["OK"]);
    assert.equal(await bodyHas(driver, "screen-controls"), true);
    await pressDialogButton(driver, "OK");
    assert.equal(await keyOf(driver, 2), "G");
    await driver.findElement(By.id("controls-save-button")).click();
    assert.equal((await dialog(driver)).title, "Settings applied");
    assert.equal(JSON.parse(inst.read("thornbury/keybinds.json")).bindings["2"], 10);
  });
});

test("a missing catalogue on entry shows the error screen", async () => {
  await withEditor({}, async ({ driver }, inst) => {
    fs.rmSync(inst.path("thornbury", "keybind_actions.json"));
    await openControls(driver);
    assert.equal(await bodyHas(driver, "screen-error"), true);
    const items = await driver.executeScript(
      "return [...document.querySelectorAll('#error-list li')].map((li) => li.textContent);");
    assert.deepEqual(items, [`Required file not found: ${inst.path("thornbury", "keybind_actions.json")}`]);
  });
});
