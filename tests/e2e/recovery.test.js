// A web process that stops answering or ends: the shell ends it and loads the page again,
// and the page comes back where the player was (the wizard's step and choices, the controls
// editor's unsaved keys), from where the wizard goes on to apply as before. A command that
// was under way then is not sent again, and the page that comes back shows its outcome.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { By } from "selenium-webdriver";

import {
  dialog, makeInstallation, minimalInstallation, openControls, poll, press, pressDialogButton, repoRoot, signal, until,
  useDisplay, webProcessesOf,
} from "./lib/harness.js";
import { useShipped } from "./lib/shipped.js";

const FIXTURE = path.join(repoRoot, "tests", "e2e", "wizard_fixture");

const display = useDisplay();
const { withProgram } = display;
const shipped = useShipped(display);

function wizardInstallation() {
  const inst = minimalInstallation({ "mods/vexa_audio.nrm": "", "mods/vexa_gear.nrm": "" });
  fs.cpSync(FIXTURE, inst.path("thornbury"), { recursive: true });
  return inst;
}

// Stops the program's web process (SIGSTOP) and waits until the program has put a new one
// in its place; returns a new session on the page, as the old one ends with its process.
async function hangWebProcess(app) {
  const stopped = webProcessesOf(app.pid);
  assert.equal(stopped.length, 1, "one web process below the program");
  signal(stopped[0], "SIGSTOP");
  try {
    await poll(() => {
      const now = webProcessesOf(app.pid);
      return now.length === 1 && now[0] !== stopped[0];
    }, "a new web process in place of the stopped one", 60000);
  } finally {
    signal(stopped[0], "SIGKILL");
  }
  return app.reattach();
}

// What the question screen shows: the step, the chosen cards and the answers recorded;
// null while the page does not answer or is not back yet.
async function wizardView(driver) {
  try {
    return await driver.executeScript(`return {
      screen: document.body.classList.contains('screen-question'),
      step: state.current_step_id,
      selected: [...document.querySelectorAll('#options-grid .option-card--selected')].map((c) => c.dataset.optionId),
      answers: [...state.answers],
      next: !document.getElementById('next-button').disabled,
    };`);
  } catch {
    return null;
  }
}

const choose = (driver, id) => driver.findElement(By.css(`#options-grid .option-card[data-option-id="${id}"]`)).click();
const next = (driver) => driver.findElement(By.id("next-button")).click();

test("a stopped web process is replaced and the wizard comes back at its step with its choices", async () => {
  await withProgram(wizardInstallation(), {}, async (app, inst) => {
    const first = app.driver;
    await first.findElement(By.id("landing-mods-button")).click();
    await until(first, "return document.body.classList.contains('screen-question');", "the question screen");
    await choose(first, "hard");
    await next(first);
    await choose(first, "on");
    const before = await wizardView(first);
    assert.deepEqual(before, {
      screen: true, step: "hardcore", selected: ["on"], answers: [["difficulty", "hard"], ["hardcore", "on"]], next: true,
    });

    const again = await hangWebProcess(app);
    const back = await poll(async () => {
      const view = await wizardView(again);
      return view && view.screen && view.step !== null ? view : null;
    }, "the page to come back at the wizard", 20000);
    assert.deepEqual(back, before);

    // The wizard goes on from there, and its one apply writes the files.
    const driver = again;
    assert.equal(await driver.executeScript("return document.visibilityState;"), "visible");
    await next(driver);
    await choose(driver, "secret");
    await next(driver);
    await choose(driver, "quiet");
    await next(driver);
    const shown = await dialog(driver);
    assert.equal(shown.title, "Settings applied");
    assert.equal(inst.read("settings/game.json"), '{\n  "difficulty": "hard",\n  "extras": "secret",\n  "hardcore": "on"\n}');
    await pressDialogButton(driver, "Back to menu");
    assert.equal(await driver.executeScript("return document.body.classList.contains('screen-landing');"), true);
  });
});

// The controls editor's working keys, unsaved: the slots' key texts and the unsaved mark.
async function editorView(driver) {
  try {
    return await driver.executeScript(`const key = (slot) => document.querySelector(
        '#screen-controls .action-row[data-slot="' + slot + '"] .keycap:not(.keycap--fixed)');
      return {
        screen: document.body.classList.contains('screen-controls'),
        keys: [1, 2].map((slot) => key(slot) && key(slot).textContent),
        unsaved: !document.getElementById('controls-dirty').hidden,
        dialog: document.body.classList.contains('screen-dialog'),
      };`);
  } catch {
    return null;
  }
}

test("the controls editor comes back with its unsaved keys, and nothing was saved meanwhile", async () => {
  await withProgram(makeInstallation({ demo: true }), {}, async (app, inst) => {
    const first = app.driver;
    const files = () => ["keybinds.json", "controls.json"].map((rel) => (inst.exists(rel) ? inst.read(rel) : null));
    const onDisk = files();
    await openControls(first);
    await first.findElement(By.css('#screen-controls .action-row[data-slot="2"] .keycap:not(.keycap--fixed)')).click();
    await dialog(first);
    await press(first, "v");  // the key of slot 1: swapped
    await pressDialogButton(first, "Swap");
    const before = await editorView(first);
    assert.deepEqual(before, { screen: true, keys: ["G", "V"], unsaved: true, dialog: false });

    const again = await hangWebProcess(app);
    const back = await poll(async () => {
      const view = await editorView(again);
      return view && view.screen && view.keys[0] !== null ? view : null;
    }, "the page to come back at the controls editor", 20000);
    assert.deepEqual(back, before);
    assert.deepEqual(files(), onDisk);
  });
});

// ---- A command under way when the web process goes --------------------------------

const WRITTEN_FILES = 2000;

// One step of two cards, the second of which writes replace many files (each synced), so that the apply
// runs long enough to stop the web process while it runs.
function slowApplyInstallation() {
  const writes = [];
  for (let f = 0; f < WRITTEN_FILES; f += 1) {
    writes.push(`[[steps.options.writes]]\nfile = "out/f${f}.json"\npath = "k"\nvalue = "${f}"\n`);
  }
  const toml = `[meta]\ntitle = "Slow"\n\n[[steps]]\nid = "all"\nquestion = "Write them all?"\n\n` +
    `[[steps.options]]\nid = "none"\nlabel = "None"\nimage = ""\nwrites = [{ file = "none.json", path = "none", value = "1" }]\n\n[[steps.options]]\nid = "go"\nlabel = "Go"\nimage = ""\n\n${writes.join("\n")}`;
  return minimalInstallation({ "thornbury/wizard.toml": toml });
}

// Each written file's inode and change time (read once the apply has ended): a file
// written again has others.
function writtenFiles(inst) {
  const dir = inst.path("out");
  const names = fs.existsSync(dir) ? fs.readdirSync(dir).filter((name) => name.endsWith(".json")).sort() : [];
  return names.map((name) => {
    const stat = fs.statSync(path.join(dir, name), { bigint: true });
    return `${name} ${stat.ino} ${stat.mtimeNs}`;
  });
}

for (const how of ["SIGSTOP", "SIGKILL"]) {
  test(`${how} of the web process while Save applies: the page comes back with Settings applied, each file written once`, async (t) => {
    if (!shipped.needTools(t)) return;
    await shipped.withShipped(slowApplyInstallation(), async ({ app, screen, keys, inst }) => {
      keys("Return");
      await screen.shows("question", "Return on the landing screen");
      keys("Right", "Return", "Right"); // choose the second card; Right from the last card is Save
      await poll(() => inst.exists("out/f0.json"), "the apply to start");
      const [web] = webProcessesOf(app.pid);
      signal(web, how);
      assert.ok(fs.readdirSync(inst.path("out")).length < WRITTEN_FILES, "the web process went while the apply ran");
      try {
        await poll(() => webProcessesOf(app.pid).some((pid) => pid !== web), "a new web process", 60000);
      } finally {
        signal(web, "SIGKILL");
      }
      // The apply had ended before the shell could replace the process.
      const written = writtenFiles(inst);
      assert.equal(written.length, WRITTEN_FILES);
      await screen.shows("dialog", "the page back with the outcome of the apply", 30000);
      keys("Return"); // Configure keys, the primary button of Settings applied
      await screen.shows("controls", "Configure keys from the dialog on the page that came back");
      assert.deepEqual(writtenFiles(inst), written);
      assert.equal(inst.read("out/f7.json"), '{\n  "k": "7"\n}');
    });
  });
}

test("a controls save whose reply the page never read: the page that comes back shows Settings applied, saved once", async () => {
  await withProgram(makeInstallation({ demo: true }), {}, async (app, inst) => {
    const first = app.driver;
    await openControls(first);
    await first.findElement(By.css('#screen-controls .action-row[data-slot="2"] .keycap:not(.keycap--fixed)')).click();
    await dialog(first);
    await press(first, "j");
    await until(first, "return !document.body.classList.contains('screen-dialog');", "the capture to close");
    // The page reads no reply of the shell from now on, as a web process stopped between
    // the command and its reply.
    await first.executeScript("window.addEventListener('brackwell:reply', (event) => event.stopImmediatePropagation(), true);");
    await first.findElement(By.id("controls-save-button")).click();
    await poll(() => inst.exists("thornbury/keybinds.json"), "Save to write keybinds.json");
    const stamp = () => {
      const stat = fs.statSync(inst.path("thornbury/keybinds.json"), { bigint: true });
      return `${stat.ino} ${stat.mtimeNs}`;
    };
    const saved = stamp();
    assert.equal(await first.executeScript("return document.body.classList.contains('screen-dialog');"), false);

    const again = await hangWebProcess(app);
    const shown = await poll(async () => {
      try {
        return await again.executeScript(`return document.body.classList.contains('screen-dialog') &&
          { title: document.getElementById('dialog-title').textContent,
            buttons: [...document.querySelectorAll('#dialog-actions button')].map((b) => b.textContent) };`);
      } catch {
        return null;
      }
    }, "the page to come back with the outcome of the save", 20000);
    assert.deepEqual(shown, { title: "Settings applied", buttons: ["Back to menu", "Quit"] });
    assert.equal(stamp(), saved);
    assert.equal(JSON.parse(inst.read("thornbury/keybinds.json")).bindings["2"], 13);  // J
    const view = await editorView(again);
    assert.deepEqual([view.screen, view.keys[1], view.unsaved], [true, "J", false]);
    await pressDialogButton(again, "Back to menu");
    assert.equal(await again.executeScript("return document.body.classList.contains('screen-landing');"), true);
  });
});

test("web processes that end again and again: the window says so while the restart waits, and the page comes back", async (t) => {
  if (!shipped.needTools(t)) return;
  await shipped.withShipped(minimalInstallation(), async ({ app, screen }) => {
    let [web] = webProcessesOf(app.pid);
    for (let restart = 1; restart <= 3; restart += 1) {
      signal(web, "SIGKILL");
      const ended = web;
      web = await poll(() => webProcessesOf(app.pid).find((pid) => pid !== ended), `restart ${restart}`, 30000);
      await screen.shows("landing", `the page back after restart ${restart}`);
    }
    // A fourth end within the minute: the restarts of the minute are spent.
    signal(web, "SIGKILL");
    await poll(() => webProcessesOf(app.pid).length === 0, "the fourth web process to end", 10000);
    await screen.shows("notice", "the shell's notice while no web process runs");
    assert.deepEqual(webProcessesOf(app.pid), [], "the notice stands while the restart waits");
    // The restart comes once the first of the minute's restarts is a minute old.
    await screen.shows("landing", "the page back once the limit allows", 90000);
    // Each restart is told on standard error, with why.
    const told = app.stderr().split("\n").filter((line) => line.startsWith("brackwell: "));
    assert.deepEqual(told, [1, 2, 3, 4].map((n) =>
      `brackwell: the page's web process ended; loading it again in a new web process (restart ${n})`));
  });
});
