// A web process that stops answering: the shell ends it and loads the page again, and the
// page comes back where the player was (the wizard's step and choices, the controls
// editor's unsaved keys), from where the wizard goes on to apply as before.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { By } from "selenium-webdriver";

import {
  dialog, makeInstallation, minimalInstallation, openControls, poll, press, pressDialogButton, repoRoot, until, useDisplay,
} from "./lib/harness.js";

const FIXTURE = path.join(repoRoot, "tests", "e2e", "wizard_fixture");

const { withProgram } = useDisplay();

function wizardInstallation() {
  const inst = minimalInstallation({ "mods/vexa_audio.nrm": "", "mods/vexa_gear.nrm": "" });
  fs.cpSync(FIXTURE, inst.path("thornbury"), { recursive: true });
  return inst;
}

// The pids of the processes below `pid` whose program is WebKit's web process.
function webProcessesOf(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      parents.set(Number(entry), ppid);
    } catch {
      // the process has ended meanwhile
    }
  }
  const below = (child) => {
    for (let at = parents.get(child); at !== undefined && at > 1; at = parents.get(at)) {
      if (at === pid) return true;
    }
    return false;
  };
  return [...parents.keys()].filter((child) => {
    if (!below(child)) return false;
    try {
      const argv0 = fs.readFileSync(`/proc/${child}/cmdline`, "utf8").split("\0")[0];
      return path.basename(argv0) === "WebKitWebProcess";
    } catch {
      return false;
    }
  });
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // it has ended
  }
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
