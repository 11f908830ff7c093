// The mod wizard through the real program: from the landing screen's button to
// "Settings applied", with the files on disk, show_if, presets, Back, the keys,
// a failing apply and its retry, the drift warning and the three preview kinds.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { By, Key } from "selenium-webdriver";

import { dialog, minimalInstallation, pageAwait, press, pressDialogButton, repoRoot, sleep, until, useDisplay } from "./lib/harness.js";

const FIXTURE = path.join(repoRoot, "tests", "e2e", "wizard_fixture");

const { withProgram } = useDisplay();

// The fixture wizard in "thornbury", two installed mods, and any extra files.
function wizardInstallation(files = {}) {
  const inst = minimalInstallation({
    "mods/vexa_audio.nrm": "",
    "mods/vexa_gear.nrm": "",
    ...files,
  });
  fs.cpSync(FIXTURE, inst.path("thornbury"), { recursive: true });
  for (const [rel, content] of Object.entries(files)) if (rel.startsWith("thornbury/")) inst.write(rel, content);
  return inst;
}

// Runs `body(app, inst)` against a started program and always cleans up.
function withWizard(files, body) {
  return withProgram(wizardInstallation(files), {}, body);
}

const bodyClass = (driver) => driver.executeScript("return document.body.className;");
const currentStep = (driver) => driver.executeScript("return state.current_step_id;");
const cardIds = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('#options-grid .option-card')].map((c) => c.dataset.optionId);");
const card = (driver, id) => driver.findElement(By.css(`#options-grid .option-card[data-option-id="${id}"]`));
const nextText = (driver) => driver.findElement(By.id("next-button")).getText();

async function openWizard(driver) {
  await driver.findElement(By.id("landing-mods-button")).click();
  await until(driver, "return document.body.classList.contains('screen-question');", "the question screen");
}

async function choose(driver, id) {
  await card(driver, id).click();
}

async function next(driver) {
  await driver.findElement(By.id("next-button")).click();
}

const readJson = (inst, rel) => JSON.parse(inst.read(rel));

test("a full run from the landing button to Settings applied writes the files", async () => {
  await withWizard({}, async (app, inst) => {
    const { driver } = app;
    await openWizard(driver);
    assert.equal(await currentStep(driver), "difficulty");
    assert.equal(await driver.findElement(By.id("question-text")).getText(), "How hard should Vexa be?");
    assert.equal(await driver.findElement(By.id("next-button")).isEnabled(), false);

    await choose(driver, "hard");
    await next(driver);
    assert.equal(await currentStep(driver), "hardcore");
    await choose(driver, "on");
    await next(driver);
    assert.deepEqual(await cardIds(driver), ["more", "less", "secret"]);
    await choose(driver, "secret");
    await next(driver);
    assert.equal(await currentStep(driver), "mods");
    assert.equal(await nextText(driver), "Save");
    await choose(driver, "quiet");
    await next(driver);

    const shown = await dialog(driver);
    assert.equal(shown.title, "Settings applied");
    assert.deepEqual(shown.buttons, ["Back to menu", "Configure keys", "Quit"]);

    assert.equal(inst.read("settings/game.json"), '{\n  "difficulty": "hard",\n  "extras": "secret",\n  "hardcore": "on"\n}');
    assert.deepEqual(readJson(inst, "mods.json").enabled_mods, ["vexa_gear"]);
    assert.equal(readJson(inst, "mod_config/vexa_audio.json").storage.spatial_audio, "Off");
    assert.ok(inst.exists("mod_config/vexa_gear.json"));

    await pressDialogButton(driver, "Back to menu");
    assert.match(await bodyClass(driver), /\bscreen-landing\b/);
    assert.doesNotMatch(await bodyClass(driver), /screen-dialog/);
  });
});

test("show_if hides and shows steps and options; presets are recorded and shown selected", async () => {
  await withWizard({}, async (app, inst) => {
    const { driver } = app;
    await openWizard(driver);
    await choose(driver, "easy"); // presets extras = "less"
    await next(driver);
    // "hardcore" is skipped and the "secret" option hidden while the answer is "easy".
    assert.equal(await currentStep(driver), "extras");
    assert.deepEqual(await cardIds(driver), ["more", "less"]);
    assert.equal(await card(driver, "less").getAttribute("aria-pressed"), "true");
    assert.equal(await driver.findElement(By.id("next-button")).isEnabled(), true);
    assert.equal(await driver.findElement(By.id("progress-bar")).getAttribute("aria-valuenow"), "67");

    await driver.findElement(By.id("back-button")).click();
    assert.equal(await currentStep(driver), "difficulty");
    await choose(driver, "hard");
    await next(driver);
    assert.equal(await currentStep(driver), "hardcore");
    assert.equal(await driver.findElement(By.id("progress-bar")).getAttribute("aria-valuenow"), "50");
    await choose(driver, "off");
    await next(driver);
    assert.deepEqual(await cardIds(driver), ["more", "less", "secret"]);
    // The preset answer made with "easy" stays recorded.
    assert.equal(await card(driver, "less").getAttribute("aria-pressed"), "true");

    // Back through every step; Back on the first one returns to the menu.
    for (const step of ["hardcore", "difficulty"]) {
      await driver.findElement(By.id("back-button")).click();
      assert.equal(await currentStep(driver), step);
    }
    await driver.findElement(By.id("back-button")).click();
    assert.match(await bodyClass(driver), /\bscreen-landing\b/);

    // A second entry reads "wizard.toml" again and starts with no answers.
    const file = inst.path("thornbury", "wizard.toml");
    fs.writeFileSync(file, fs.readFileSync(file, "utf8").replace("How hard should Vexa be?", "How hard, again?"));
    await openWizard(driver);
    assert.equal(await driver.findElement(By.id("question-text")).getText(), "How hard, again?");
    assert.deepEqual(await driver.executeScript("return Array.from(state.answers.keys());"), []);
    assert.equal(await card(driver, "hard").getAttribute("aria-pressed"), "false");
  });
});

test("keys: arrows and PageUp/PageDown move and turn pages, Enter selects, Escape goes back", async () => {
  await withWizard({}, async (app) => {
    const { driver } = app;
    await openWizard(driver);
    const focused = () => driver.executeScript("return document.activeElement && document.activeElement.dataset.optionId;");
    assert.equal(await focused(), "easy");
    await press(driver, Key.ARROW_RIGHT);
    assert.equal(await focused(), "hard");
    await press(driver, Key.ENTER);
    assert.equal(await card(driver, "hard").getAttribute("aria-pressed"), "true");
    await press(driver, Key.PAGE_DOWN); // on the last card: Next
    assert.equal(await currentStep(driver), "hardcore");
    await press(driver, Key.ESCAPE);
    assert.equal(await currentStep(driver), "difficulty");
    assert.equal(await focused(), "hard");
    await press(driver, Key.PAGE_UP);
    assert.equal(await focused(), "easy");
    // Space on the focused card selects it like a click.
    await press(driver, Key.SPACE);
    assert.equal(await card(driver, "easy").getAttribute("aria-pressed"), "true");
    // With the focus on the Next button, Enter selects the focused card's index and
    // does not press the button.
    await driver.executeScript("state.focusedCardIndex = 1; document.getElementById('next-button').focus();");
    await press(driver, Key.ENTER);
    assert.equal(await card(driver, "hard").getAttribute("aria-pressed"), "true");
    assert.equal(await currentStep(driver), "difficulty");
    await press(driver, Key.PAGE_UP); // from index 1 to 0
    assert.equal(await focused(), "easy");
    await press(driver, Key.ARROW_LEFT); // on the first card of the first step: the menu
    assert.match(await bodyClass(driver), /\bscreen-landing\b/);
  });
});

test("a failing apply shows the failure dialog and Retry; the retry then succeeds", async () => {
  await withWizard({}, async (app, inst) => {
    const { driver } = app;
    // A folder where the first target file should go makes the write fail.
    fs.mkdirSync(inst.path("settings", "game.json"), { recursive: true });
    await openWizard(driver);
    await choose(driver, "easy");
    await next(driver);
    await next(driver); // "less" came from the preset
    await choose(driver, "all");
    await next(driver);

    const failed = await dialog(driver);
    assert.equal(failed.title, "Could not apply settings");
    assert.match(failed.text, /game\.json/);
    assert.deepEqual(failed.buttons, ["OK"]);
    await pressDialogButton(driver, "OK");
    assert.equal(await nextText(driver), "Retry");
    assert.equal(await driver.findElement(By.id("next-button")).isEnabled(), true);
    assert.equal(await currentStep(driver), "mods");

    fs.rmSync(inst.path("settings", "game.json"), { recursive: true });
    await next(driver);
    const applied = await dialog(driver);
    assert.equal(applied.title, "Settings applied");
    assert.deepEqual(readJson(inst, "settings/game.json"), { difficulty: "easy", extras: "less" });
    assert.deepEqual(readJson(inst, "mods.json").enabled_mods, ["vexa_audio", "vexa_gear"]);
    assert.equal(await nextText(driver), "Save");

    // The dialog's primary button hands over to the controls editor.
    await pressDialogButton(driver, "Configure keys");
    await until(driver, "return document.body.classList.contains('screen-controls');", "the controls screen");
  });
});

test("a wizard with problems, and one with no step to show, end on the error screen", async () => {
  const broken = `[meta]
title = "  "

[[steps]]
id = "only"
question = "Only one option?"
output = { file = "x.json", path = "p" }

[[steps.options]]
id = "a"
label = "A"
image = ""
`;
  await withWizard({ "thornbury/wizard.toml": broken }, async (app) => {
    const { driver } = app;
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-error');", "the error screen");
    const items = await driver.executeScript("return [...document.querySelectorAll('#error-list li')].map((li) => li.textContent);");
    assert.deepEqual(items, ["meta.title is required and must not be empty.", 'Step "only": at least two options are required.']);
  });

  const hidden = `[meta]
title = "Nothing first"

[[steps]]
id = "a"
question = "A?"
show_if = { b = "x" }
output = { file = "x.json", path = "a" }
options = [{ id = "x", label = "X", image = "" }, { id = "y", label = "Y", image = "" }]

[[steps]]
id = "b"
question = "B?"
show_if = { a = "x" }
output = { file = "x.json", path = "b" }
options = [{ id = "x", label = "X", image = "" }, { id = "y", label = "Y", image = "" }]
`;
  await withWizard({ "thornbury/wizard.toml": hidden }, async (app) => {
    const { driver } = app;
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-error');", "the error screen");
    const items = await driver.executeScript("return [...document.querySelectorAll('#error-list li')].map((li) => li.textContent);");
    assert.equal(items.length, 1);
    assert.match(items[0], /no step to show/);
  });
});

test("changed mod settings bring the drift warning before the wizard", async () => {
  const changed = JSON.stringify({
    mod_id: "vexa_audio",
    mod_version: "1.0.0",
    varivi_version: "0.0.3",
    storage: { spatial_audio: "Off" },
  });
  await withWizard({ "mod_config/vexa_audio.json": changed }, async (app) => {
    const { driver } = app;
    await driver.findElement(By.id("landing-mods-button")).click();
    const warning = await dialog(driver);
    assert.equal(warning.title, "Custom settings will be lost");
    assert.deepEqual(warning.buttons, ["Cancel", "Continue"]);
    await pressDialogButton(driver, "Cancel");
    assert.equal(await bodyClass(driver), "screen-landing");

    await driver.findElement(By.id("landing-mods-button")).click();
    await dialog(driver);
    await pressDialogButton(driver, "Continue");
    await until(driver, "return document.body.classList.contains('screen-question');", "the question screen");
    assert.equal(await currentStep(driver), "difficulty");
  });
});

test("previews: a looping video fades, a still parks on its middle frame, a missing picture leaves black", async () => {
  await withWizard({}, async (app) => {
    const { driver } = app;
    await openWizard(driver);

    // The 2 s clip with 800 ms fades loops, its opacity following the position: read at each
    // time update through a pass to its end and into the next, which the page starts itself
    // (the element's own loop stays off), until the fade-in, full opacity and the fade-out
    // have all been seen. Nothing here pauses or moves a playing preview: the page never
    // does, and WebKitGTK's unaccelerated video can deadlock on it.
    const videoQuery = `document.querySelector('.option-card[data-option-id="hard"] .option-card__video')`;
    await until(
      driver,
      `const v = ${videoQuery}; return v && !v.paused && !v.loop && Math.abs(v.duration - 2) < 0.2;`,
      "the looping video to play",
    );
    const watched = await pageAwait(
      driver,
      `() => new Promise((resolve) => {
         const v = ${videoQuery};
         const seen = [];
         let ended = false;
         const look = () => {
           seen.push({ time: v.currentTime, duration: v.duration, opacity: v.style.opacity, ended });
           if (ended && !v.paused && v.currentTime < 0.7) {
             v.removeEventListener("timeupdate", look);
             resolve(seen);
           }
         };
         v.addEventListener("ended", () => { ended = true; });
         v.addEventListener("timeupdate", look);
       })`,
    );
    assert.ok(watched.ok, JSON.stringify(watched));
    const fade = (time, duration) => Math.max(0, Math.min(1, time / 0.8, (duration - time) / 0.8));
    for (const { time, duration, opacity } of watched.value) {
      const expected = fade(time, duration);
      assert.ok(Math.abs(Number(opacity) - expected) < 0.02, `opacity at ${time} s: ${opacity}, not ${expected}`);
    }
    const times = watched.value.map((s) => s.time);
    assert.ok(times.some((t) => t > 0.1 && t < 0.7), `fading in: ${times}`);
    assert.ok(times.some((t) => t > 0.8 && t < 1.2) && times.some((t) => t > 1.3 && t < 1.95), `full, then fading out: ${times}`);

    await choose(driver, "easy");
    await next(driver);
    assert.equal(await currentStep(driver), "extras");
    const still = await until(
      driver,
      `const v = document.querySelector('.option-card[data-option-id="more"] .option-card__video--still');
       return v && v.paused && v.duration > 0 && Math.abs(v.currentTime - v.duration / 2) <= 0.05
         ? { time: v.currentTime, duration: v.duration, filter: v.style.filter, loop: v.loop } : null;`,
      "the still to park",
    );
    assert.ok(Math.abs(still.duration - 4) < 0.2, `a 4 s clip: ${still.duration}`);
    assert.equal(still.loop, false);
    assert.match(still.filter, /grayscale\(1\) brightness\(0\.5\)/);
    // It stays parked.
    await sleep(500);
    assert.equal(
      await driver.executeScript(`return document.querySelector('.option-card[data-option-id="more"] .option-card__video--still').currentTime;`),
      still.time,
    );

    // The missing picture is removed: a black frame with only its badge.
    const missing = await until(
      driver,
      `const p = document.querySelector('.option-card[data-option-id="less"] .option-card__preview');
       return p && !p.querySelector('img') ? { children: [...p.children].map((c) => c.className), background: getComputedStyle(p).backgroundColor } : null;`,
      "the missing picture to fall back",
    );
    assert.deepEqual(missing.children, ["option-card__badge badge"]);
    assert.equal(missing.background, "rgb(0, 0, 0)");
    // The card still works.
    await choose(driver, "more");
    assert.equal(await card(driver, "more").getAttribute("aria-pressed"), "true");
  });
});
