// Texts from the installation's files and from the commands' messages that hold markup
// show as text on every screen and dialog: the markup is seen literally, no element is
// made from it and none of its handlers runs.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { By } from "selenium-webdriver";

import { bodyHas, dialog, makeInstallation, minimalInstallation, openControls, pressDialogButton, repoRoot, sleep, until, useDisplay } from "./lib/harness.js";

// Markup that, parsed as HTML, makes an image whose failed load sets window.__pwned.
const MARK = "<img src=x onerror=window.__pwned=1>";

const { withProgram: withInstallation } = useDisplay();

// Nothing was made from the markup: no planted image or handler attribute anywhere in the
// page, and the handler's mark is unset. The broken image's load fails at once, so a
// short wait lets its handler run if it exists.
async function assertInert(driver, where) {
  await sleep(300);
  const found = await driver.executeScript(`return {
    pwned: typeof window.__pwned,
    planted: [...document.querySelectorAll('img[src="x"], [onerror]')].map((e) => e.outerHTML),
  };`);
  assert.deepEqual(found, { pwned: "undefined", planted: [] }, where);
}

const text = (driver, id) => driver.executeScript("return document.getElementById(arguments[0]).textContent;", id);

async function openWizard(driver) {
  await driver.findElement(By.id("landing-mods-button")).click();
  await until(driver, "return ['screen-question', 'screen-error'].some((c) => document.body.classList.contains(c));",
    "the question or error screen");
}

const errorList = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('#error-list li')].map((li) => li.textContent);");

const q = JSON.stringify;  // a TOML basic string holding the text

test("wizard texts with markup: question, labels, descriptions, badges, title, and the apply failure quoting a file", async () => {
  const outputFile = `out/${MARK}.json`;
  const inst = minimalInstallation({
    "thornbury/wizard.toml": `
[meta]
title = ${q(`${MARK} title`)}

[[steps]]
id = ${q(MARK)}
question = ${q(`${MARK} question?`)}
output = { file = ${q(outputFile)}, path = "choice" }

[[steps.options]]
id = ${q(MARK)}
label = ${q(`${MARK} label`)}
description = ${q(`${MARK} description`)}
badge = ${q(`${MARK} badge`)}
image = ""

[[steps.options]]
id = "plain"
label = "Plain"
image = ""
`,
    // An unreadable target: the apply fails with a message naming it.
    [outputFile]: "not json",
  });
  await withInstallation(inst, {}, async ({ driver }) => {
    await openWizard(driver);
    assert.equal(await bodyHas(driver, "screen-question"), true, (await errorList(driver)).join("\n"));
    assert.equal(await text(driver, "question-text"), `${MARK} question?`);
    const cards = await driver.executeScript(`return [...document.querySelectorAll('#options-grid .option-card')].map((c) => ({
      id: c.dataset.optionId,
      label: c.querySelector('.option-card__label').textContent,
      description: c.querySelector('.option-card__description')?.textContent ?? null,
      badge: c.querySelector('.option-card__badge')?.textContent ?? null,
      shown: c.querySelector('.option-card__label').getClientRects().length > 0,
    }));`);
    assert.deepEqual(cards, [
      { id: MARK, label: `${MARK} label`, description: `${MARK} description`, badge: `${MARK} badge`, shown: true },
      { id: "plain", label: "Plain", description: null, badge: null, shown: true },
    ]);
    // The meta title goes to the window's title, which is no markup: loading it made nothing.
    await assertInert(driver, "question screen");

    await driver.findElements(By.css("#options-grid .option-card")).then((all) => all[0].click());
    await driver.findElement(By.id("next-button")).click();
    const shown = await dialog(driver);
    assert.equal(shown.title, "Could not apply settings");
    assert.ok(shown.text.startsWith(`${inst.path(outputFile)}: `), shown.text);
    assert.ok(!(await driver.executeScript("return document.getElementById('dialog-body').querySelector('img') !== null;")));
    await assertInert(driver, "apply failure dialog");
    assert.equal(inst.read(outputFile), "not json");

    // The check itself sees markup that is parsed: in this page it plants the image and
    // its handler runs.
    await driver.executeScript("const d = document.createElement('div'); d.id = 'calibration'; d.innerHTML = arguments[0]; document.body.appendChild(d);", MARK);
    await until(driver, "return window.__pwned === 1;", "the planted handler to run");
    await driver.executeScript("document.getElementById('calibration').remove(); delete window.__pwned;");
  });
});

test("a validation message quoting ids with markup shows on the error screen as text", async () => {
  const inst = minimalInstallation({
    "thornbury/wizard.toml": `
[meta]
title = "Broken"

[[steps]]
id = "first"
question = "First?"
show_if = { ${q(MARK)} = "x" }

[[steps.options]]
id = ${q(MARK)}
label = "One"
image = ""

[[steps.options]]
id = ${q(MARK)}
label = "Two"
image = ""
`,
  });
  await withInstallation(inst, {}, async ({ driver }) => {
    await openWizard(driver);
    assert.equal(await bodyHas(driver, "screen-error"), true);
    const errors = await errorList(driver);
    assert.ok(errors.some((e) => e.includes(`unknown step "${MARK}"`)), errors.join("\n"));
    assert.ok(errors.some((e) => e.includes(`option id "${MARK}" is duplicated`)), errors.join("\n"));
    await assertInert(driver, "error screen");
  });
});

// The demo's catalogue with markup in the first two actions' labels, their category and
// the first one's mouse badge.
function markedCatalogue() {
  const file = path.join(repoRoot, "examples", "thornbury", "keybind_actions.json");
  const catalogue = JSON.parse(fs.readFileSync(file, "utf8"));
  const [first, second] = catalogue.actions;
  assert.equal(first.slot, 1);
  assert.equal(second.slot, 2);
  first.label = `${MARK} fire`;
  first.mouse_badge = `${MARK}`;
  second.label = `${MARK} melee`;
  for (const action of catalogue.actions) if (action.category === first.category) action.category = `${MARK} cat`;
  return JSON.stringify(catalogue, null, 2);
}

test("controls texts with markup: groups, rows, mouse badges, the capture and key-in-use dialogs", async () => {
  const inst = makeInstallation({ demo: true, files: { "thornbury/keybind_actions.json": markedCatalogue() } });
  await withInstallation(inst, {}, async ({ driver }) => {
    await openControls(driver);
    assert.equal(await bodyHas(driver, "screen-controls"), true, (await errorList(driver)).join("\n"));
    const seen = await driver.executeScript(`return {
      titles: [...document.querySelectorAll('.actions-cluster__title')].map((h) => h.textContent),
      labels: [1, 2].map((slot) => document.querySelector(\`.action-row[data-slot="\${slot}"] .action-row__text\`).textContent),
      mice: [...document.querySelectorAll('.action-row[data-slot="1"] .keycap--fixed')].map((e) => e.textContent),
    };`);
    assert.ok(seen.titles.includes(`${MARK} cat`), seen.titles.join(", "));
    assert.deepEqual(seen.labels, [`${MARK} fire`, `${MARK} melee`]);
    assert.deepEqual(seen.mice, [MARK]);
    await assertInert(driver, "controls screen");

    // The capture dialog names the action; a key in use names the other action and its category.
    await driver.findElement(By.css('.action-row[data-slot="2"] .keycap:not(.keycap--fixed)')).click();
    let shown = await dialog(driver);
    assert.equal(shown.name, "setKey");
    assert.equal(shown.title, `Set key: ${MARK} melee`);
    await assertInert(driver, "capture dialog");
    await driver.actions().sendKeys("v").perform();  // the first action's key
    shown = await dialog(driver);
    assert.equal(shown.title, "Key already in use");
    assert.equal(shown.text, `V is already bound to ${MARK} fire (${MARK} cat).`);
    assert.deepEqual(shown.buttons, ["Swap", `Unbind ${MARK} fire`, "Cancel"]);
    await assertInert(driver, "key-in-use dialog");
    await pressDialogButton(driver, "Cancel");
  });
});

// An installation in a folder whose name holds markup, so every message naming one of
// its files carries it.
function markedInstallation(files) {
  const outer = makeInstallation();
  const inner = makeInstallation({ demo: true, files });
  const root = outer.path(MARK);
  fs.cpSync(inner.root, root, { recursive: true });
  inner.remove();
  return {
    root,
    path: (...parts) => path.join(root, ...parts),
    exists: (rel) => fs.existsSync(path.join(root, rel)),
    read: (rel) => fs.readFileSync(path.join(root, rel), "utf8"),
    remove: () => outer.remove(),
  };
}

test("messages naming files under a folder with markup: unreadable and unsaved keybinds", async () => {
  const inst = markedInstallation({ "thornbury/keybinds.json": "{ not json" });
  // A read-only file cannot be replaced: the save fails naming it.
  fs.chmodSync(inst.path("thornbury", "keybinds.json"), 0o444);
  await withInstallation(inst, { programDir: inst.root, cwd: inst.root }, async ({ driver }) => {
    await openControls(driver);
    let shown = await dialog(driver);
    assert.equal(shown.title, "Saved bindings could not be read");
    assert.ok(shown.text.startsWith(inst.path("thornbury", "keybinds.json") + ": "), shown.text);
    await assertInert(driver, "unreadable keybinds dialog");
    await pressDialogButton(driver, "OK");

    await driver.findElement(By.id("controls-save-button")).click();
    shown = await dialog(driver);
    assert.equal(shown.title, "Could not save bindings");
    assert.ok(shown.text.startsWith(inst.path("thornbury", "keybinds.json") + ": "), shown.text);
    await assertInert(driver, "save failure dialog");
    assert.equal(inst.read("thornbury/keybinds.json"), "{ not json");
  });
});

test("a load_controls failure naming a file under a folder with markup shows on the error screen as text", async () => {
  const inst = markedInstallation({ "thornbury/keybind_actions.json": "{ broken" });
  await withInstallation(inst, { programDir: inst.root, cwd: inst.root }, async ({ driver }) => {
    await openControls(driver);
    assert.equal(await bodyHas(driver, "screen-error"), true);
    const errors = await errorList(driver);
    assert.ok(errors.some((e) => e.includes(inst.path("thornbury", "keybind_actions.json"))), errors.join("\n"));
    await assertInert(driver, "error screen");
  });
});
