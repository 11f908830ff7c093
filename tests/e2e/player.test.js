// The page as a keyboard and mouse player meets it, through the real program and real
// key presses: dialogs hold the keyboard and give the focus back, long and multi-line
// texts stay in their boxes and a long error list scrolls with the keys, "Applying…" is on
// screen while a long apply holds the window, the focused card is outlined and a focused
// button ringed, held or Windows keys in the key capture, and a preview's fades on screen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { By, Key } from "selenium-webdriver";

import {
  SCREEN, bodyHas, dialog, makeInstallation, minimalInstallation, pageAwait, poll, press, repoRoot, until, useDisplay,
  useXTools,
} from "./lib/harness.js";

const display = useDisplay();
const xtools = useXTools("controls_support/xkey", "player_support/xframes");
const xkey = (...args) => xtools.run("controls_support/xkey", args, display.display);

function needTools(t, ...names) {
  const missing = names.filter((name) => !xtools.tool(name));
  if (missing.length > 0) t.skip(`the X tools ${missing.join(", ")} could not be built (needs cc, libX11, libXtst)`);
  return missing.length === 0;
}

const FIXTURE = path.join(repoRoot, "tests", "e2e", "wizard_fixture");

// The fixture wizard (or `toml`) in "thornbury" of a small installation with two mods.
function wizardInstallation(toml, files = {}) {
  const inst = minimalInstallation({ "mods/vexa_audio.nrm": "", "mods/vexa_gear.nrm": "", ...files });
  fs.cpSync(FIXTURE, inst.path("thornbury"), { recursive: true });
  if (toml !== undefined) inst.write("thornbury/wizard.toml", toml);
  return inst;
}

const activeInfo = (driver) => driver.executeScript(`const e = document.activeElement;
  return {
    inDialog: !!(e && e.closest && e.closest('#dialog-actions')),
    text: e ? e.textContent : null,
    slot: e && e.closest && e.closest('.action-row') ? e.closest('.action-row').dataset.slot : null,
    keycap: !!(e && e.classList && e.classList.contains('keycap')),
    option: e && e.dataset ? e.dataset.optionId || null : null,
  };`);

// Presses Tab (or Shift+Tab) `times` times and returns the label of each focused element,
// failing as soon as the focus leaves the dialog's buttons.
async function tabThroughDialog(driver, times, back = false) {
  const seen = [];
  for (let i = 0; i < times; i += 1) {
    if (back) await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    else await press(driver, Key.TAB);
    const info = await activeInfo(driver);
    assert.ok(info.inDialog, `Tab ${i + 1} left the dialog for ${JSON.stringify(info)}`);
    seen.push(info.text);
  }
  return seen;
}

const inertScreens = (driver) => driver.executeScript(
  "return ['screen-landing', 'screen-error', 'screen-controls', 'screen-question'].filter((id) => document.getElementById(id).inert);");

// ---- Dialogs ----------------------------------------------------------------------

test("Settings applied holds the keyboard: nothing under it takes focus or keys, OK gives the focus back", async () => {
  await display.withProgram(wizardInstallation(), {}, async ({ driver }, inst) => {
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-question');", "the question screen");
    for (const option of ["hard", "on", "secret"]) {
      await driver.findElement(By.css(`#options-grid .option-card[data-option-id="${option}"]`)).click();
      await driver.findElement(By.id("next-button")).click();
    }
    // On the last step: choose the last card with the keys, ArrowRight from it applies.
    await press(driver, Key.ARROW_RIGHT);
    await press(driver, Key.ENTER);
    await press(driver, Key.ARROW_RIGHT);
    const shown = await dialog(driver);
    assert.equal(shown.title, "Settings applied");
    const written = inst.read("mod_config/vexa_audio.json");

    assert.deepEqual(await inertScreens(driver), ["screen-landing", "screen-error", "screen-controls", "screen-question"]);
    const first = await activeInfo(driver);
    assert.equal(first.inDialog, true, "the focus is on a dialog button");
    assert.equal(first.text, "Configure keys");
    const forward = await tabThroughDialog(driver, 4);
    assert.deepEqual(forward, ["Quit", "Back to menu", "Configure keys", "Quit"]);
    const backward = await tabThroughDialog(driver, 2, true);
    assert.deepEqual(backward, ["Configure keys", "Back to menu"]);
    // Keys of the screen beneath do nothing: Escape and the arrows neither go back nor move.
    await press(driver, Key.ESCAPE);
    await press(driver, Key.ARROW_LEFT);
    assert.equal(await driver.executeScript("return state.current_step_id;"), "mods");
    assert.equal(await driver.executeScript("return document.body.classList.contains('screen-dialog');"), true);
    assert.equal(inst.read("mod_config/vexa_audio.json"), written);
    // A click beside the dialog reaches nothing beneath it.
    await driver.actions().move({ x: 20, y: 20 }).click().perform();
    assert.equal(await driver.executeScript("return document.body.classList.contains('screen-dialog');"), true);

    // Enter on the focused "Back to menu" is the dialog's own button.
    await press(driver, Key.ENTER);
    await until(driver, "return document.body.classList.contains('screen-landing') && !document.body.classList.contains('screen-dialog');", "the menu");
    assert.deepEqual(await inertScreens(driver), []);
  });
});

test("a failure dialog gives the focus back to the card that had it", async () => {
  await display.withProgram(wizardInstallation(), {}, async ({ driver }, inst) => {
    fs.mkdirSync(inst.path("settings", "game.json"), { recursive: true });
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-question');", "the question screen");
    for (const option of ["easy", "less"]) {
      await driver.findElement(By.css(`#options-grid .option-card[data-option-id="${option}"]`)).click();
      await driver.findElement(By.id("next-button")).click();
    }
    await press(driver, Key.ENTER); // "all", the focused first card
    await press(driver, Key.PAGE_DOWN);
    await press(driver, Key.PAGE_DOWN); // from the last card: Save
    const failed = await dialog(driver);
    assert.equal(failed.title, "Could not apply settings");
    assert.equal((await activeInfo(driver)).text, "OK");
    await press(driver, Key.ENTER);
    await until(driver, "return !document.body.classList.contains('screen-dialog');", "the dialog to close");
    assert.equal((await activeInfo(driver)).option, "quiet");
    assert.equal(await driver.findElement(By.id("next-button")).getText(), "Retry");
  });
});

test("the drift question on the landing screen holds the keyboard", async () => {
  const changed = JSON.stringify({ mod_id: "vexa_audio", mod_version: "1.0.0", varivi_version: "0.0.3", storage: { spatial_audio: "Off" } });
  await display.withProgram(wizardInstallation(undefined, { "mod_config/vexa_audio.json": changed }), {}, async ({ driver }) => {
    await driver.executeScript("document.getElementById('landing-mods-button').focus();");
    await press(driver, Key.ENTER);
    const warning = await dialog(driver);
    assert.equal(warning.title, "Custom settings will be lost");
    assert.deepEqual(await inertScreens(driver), ["screen-landing", "screen-error", "screen-controls", "screen-question"]);
    assert.equal((await activeInfo(driver)).text, "Continue");
    assert.deepEqual(await tabThroughDialog(driver, 3), ["Cancel", "Continue", "Cancel"]);
    await press(driver, Key.ENTER); // Cancel
    await until(driver, "return !document.body.classList.contains('screen-dialog');", "the dialog to close");
    const back = await driver.executeScript("return document.activeElement && document.activeElement.id;");
    assert.equal(back, "landing-mods-button");
  });
});

test("the key capture and Key already in use hold the keyboard; the edited key cell gets the focus back", async () => {
  await display.withProgram(makeInstallation({ demo: true }), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-controls-button")).click();
    await until(driver, "return document.body.classList.contains('screen-controls');", "the controls screen");
    const cell = (slot) => `#screen-controls .action-row[data-slot="${slot}"] .keycap:not(.keycap--fixed)`;
    await driver.executeScript(`document.querySelector('${cell(2)}').focus();`);
    await press(driver, Key.ENTER);
    let shown = await dialog(driver);
    assert.equal(shown.name, "setKey");
    assert.deepEqual(await inertScreens(driver), ["screen-landing", "screen-error", "screen-controls", "screen-question"]);
    assert.equal((await activeInfo(driver)).text, "Cancel");

    await press(driver, "r"); // Quick grenade's key
    shown = await dialog(driver);
    assert.equal(shown.title, "Key already in use");
    assert.equal((await activeInfo(driver)).text, "Swap");
    assert.deepEqual(await tabThroughDialog(driver, 3), ["Unbind Quick grenade", "Cancel", "Swap"]);
    await press(driver, Key.ESCAPE);
    assert.equal((await dialog(driver)).title, "Key already in use");
    await tabThroughDialog(driver, 2);
    await press(driver, Key.ENTER); // Cancel
    await until(driver, "return !document.body.classList.contains('screen-dialog');", "the dialog to close");
    let info = await activeInfo(driver);
    assert.deepEqual([info.keycap, info.slot], [true, "2"]);
    assert.equal(info.text, "G");

    // The capture closed by a key gives the focus back to the cell as well.
    await press(driver, Key.ENTER);
    assert.equal((await dialog(driver)).name, "setKey");
    await press(driver, "j");
    await until(driver, "return !document.body.classList.contains('screen-dialog');", "the capture to close");
    info = await activeInfo(driver);
    assert.deepEqual([info.keycap, info.slot, info.text], [true, "2", "J"]);
  });
});

// ---- Long and multi-line texts ----------------------------------------------------

// Elements matching `selector` whose content runs out of their own box or out of `box`.
const outside = (driver, selector, box) => driver.executeScript(`const box = arguments[1] ? document.querySelector(arguments[1]).getBoundingClientRect() : null;
  return [...document.querySelectorAll(arguments[0])].filter((e) => {
    const r = e.getBoundingClientRect();
    return e.scrollWidth > e.clientWidth + 1 || (box && (r.left < box.left - 0.5 || r.right > box.right + 0.5));
  }).map((e) => e.textContent.slice(0, 40));`, selector, box);

test("an error list of 121 messages scrolls from its heading to its last message", async () => {
  const steps = [];
  for (let i = 1; i <= 120; i += 1) {
    steps.push(`[[steps]]\nid = "s${i}"\nquestion = "Step ${i}?"\noutput = { file = "x.json", path = "p${i}" }\noptions = [{ id = "a", label = "A", image = "" }]\n`);
  }
  const toml = `[meta]\ntitle = " "\n\n${steps.join("\n")}`;
  await display.withProgram(wizardInstallation(toml), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-error');", "the error screen");
    assert.equal(await driver.executeScript("return document.querySelectorAll('#error-list li').length;"), 121);
    const at = (where) => driver.executeScript(`const stage = document.getElementById('screen-error');
      stage.scrollTop = arguments[0] === 'top' ? 0 : stage.scrollHeight;
      const s = stage.getBoundingClientRect();
      const title = document.querySelector('.error-card__title').getBoundingClientRect();
      const last = document.querySelector('#error-list li:last-child').getBoundingClientRect();
      return { titleIn: title.top >= s.top && title.bottom <= s.bottom, lastIn: last.top >= s.top && last.bottom <= s.bottom };`, where);
    assert.equal((await at("top")).titleIn, true, "the heading can be scrolled to");
    assert.equal((await at("end")).lastIn, true, "the last message can be scrolled to");
  });
});

test("an error list of 75 messages scrolls with Down, Page Down, Space and End", async (t) => {
  if (!needTools(t, "controls_support/xkey")) return;
  const steps = [];
  for (let i = 1; i <= 74; i += 1) {
    steps.push(`[[steps]]\nid = "s${i}"\nquestion = "Step ${i}?"\noutput = { file = "x.json", path = "p${i}" }\noptions = [{ id = "a", label = "A", image = "" }]\n`);
  }
  const toml = `[meta]\ntitle = " "\n\n${steps.join("\n")}`;
  await display.withProgram(wizardInstallation(toml), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-error');", "the error screen");
    assert.equal(await driver.executeScript("return document.querySelectorAll('#error-list li').length;"), 75);
    const scroll = () => driver.executeScript(`const stage = document.getElementById('screen-error');
      return { top: stage.scrollTop, end: stage.scrollHeight - stage.clientHeight };`);
    const start = await scroll();
    assert.equal(start.top, 0);
    assert.ok(start.end > 1000, `the list is taller than the screen: ${JSON.stringify(start)}`);
    let last = 0;
    for (const key of ["Down", "Next", "space"]) {
      xkey(key);
      last = (await poll(async () => {
        const now = await scroll();
        return now.top > last ? now : null;
      }, `${key} to scroll the error list down from ${last}`)).top;
    }
    xkey("End");
    await poll(async () => {
      const now = await scroll();
      return Math.abs(now.top - now.end) <= 1;
    }, "End to scroll to the last message");
  });
});

test("a TOML error keeps its lines: the marker stands under its column in a fixed-width font", async () => {
  const toml = `[meta]\ntitle = "T"\n\n[[steps]]\nid = "a"\nquestion = = "broken"\n`;
  await display.withProgram(wizardInstallation(toml), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-error');", "the error screen");
    const result = await driver.executeScript(`const li = document.querySelector('#error-list li');
      const lines = [...li.querySelectorAll('.error-list__line')];
      const marker = lines.find((l) => /^\\s*\\|\\s*\\^/.test(l.textContent));
      const source = lines.find((l) => /^\\d+ \\| /.test(l.textContent));
      if (!marker || !source) return { lines: lines.length, text: li.textContent };
      const column = marker.textContent.indexOf('^');
      const x = (line, i) => { const range = document.createRange(); range.setStart(line.firstChild, i); range.setEnd(line.firstChild, i + 1); return range.getBoundingClientRect(); };
      const m = x(marker, column), s = x(source, column);
      return { lines: lines.length, text: li.textContent, markerLeft: m.left, sourceLeft: s.left, below: m.top >= s.bottom - 1,
        mono: getComputedStyle(marker).fontFamily === getComputedStyle(source).fontFamily && /mono/i.test(getComputedStyle(marker).fontFamily) };`);
    assert.match(result.text, /TOML parse error at line 6/);
    assert.ok(result.lines >= 4, `the message keeps its lines: ${JSON.stringify(result)}`);
    assert.ok(Math.abs(result.markerLeft - result.sourceLeft) < 1, JSON.stringify(result));
    assert.equal(result.below, true);
    assert.equal(result.mono, true);
  });
});

test("a long path stays inside the failure dialog; a long label inside its card", async () => {
  const word = "x".repeat(70);
  const deep = `blocker/${"long_folder_name_".repeat(8)}end/settings.json`;
  const toml = `[meta]\ntitle = "Long"\n\n[[steps]]\nid = "only"\nquestion = "Pick ${word}?"\noutput = { file = "${deep}", path = "p" }\n\n` +
    `[[steps.options]]\nid = "a"\nlabel = "A${word}"\nimage = ""\n\n[[steps.options]]\nid = "b"\nlabel = "B"\nimage = ""\n`;
  await display.withProgram(wizardInstallation(toml, { blocker: "a file, not a folder" }), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-question');", "the question screen");
    assert.deepEqual(await outside(driver, ".option-card__label", "#options-grid"), []);
    assert.deepEqual(await outside(driver, "#question-text", "#screen-question"), []);
    await driver.findElement(By.css('#options-grid .option-card[data-option-id="a"]')).click();
    await driver.findElement(By.id("next-button")).click();
    const failed = await dialog(driver);
    assert.equal(failed.title, "Could not apply settings");
    assert.ok(failed.text.length > 150, failed.text);
    assert.deepEqual(await outside(driver, "#dialog-body .dialog__text", ".dialog"), []);
  });
});

test("long mouse badges fit their cell; labels cut short carry their full text as a tooltip", async () => {
  const catalogue = fs.readFileSync(path.join(repoRoot, "examples", "thornbury", "keybind_actions.json"), "utf8")
    .replace('"Mouse 1"', '"Mouse Button 4 (side)"');
  assert.match(catalogue, /Mouse Button 4 \(side\)/);
  await display.withProgram(makeInstallation({ demo: true, files: { "thornbury/keybind_actions.json": catalogue } }), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-controls-button")).click();
    await until(driver, "return document.body.classList.contains('screen-controls');", "the controls screen");
    const badges = await driver.executeScript(`return [...document.querySelectorAll('.keycap--fixed')].map((b) =>
      ({ text: b.textContent, fits: b.scrollWidth <= b.clientWidth && b.scrollHeight <= b.clientHeight }));`);
    assert.ok(badges.some((b) => b.text === "Mouse Button 4 (side)"));
    assert.deepEqual(badges.filter((b) => !b.fits), []);
    const untitled = await driver.executeScript(`return [...document.querySelectorAll('.action-row__text')]
      .filter((e) => e.title !== e.textContent).map((e) => e.textContent);`);
    assert.deepEqual(untitled, []);
  });
});

// ---- Applying ---------------------------------------------------------------------

// What the screen shows in the rectangle `box` ({ x, y, width, height }), as raw RGB: read
// again until two reads agree, so that a frame still being drawn is not taken.
async function screenOf(box, file) {
  const args = [box.x, box.y, box.width, box.height].map(String);
  let last = null;
  return poll(() => {
    xtools.run("player_support/xframes", [...args, file], display.display);
    const frame = fs.readFileSync(file);
    const steady = last !== null && frame.equals(last);
    last = frame;
    return steady && frame;
  }, "the screen to hold still", 20000);
}

// The reads of `xframes … SECONDS MAX`: [{ before, after, frame }], the wall-clock times in
// milliseconds around each read and what it showed.
function framesOf(file, box) {
  const bytes = fs.readFileSync(file);
  const size = box.width * box.height * 3;
  const reads = [];
  let frame = null;
  for (let at = 0; at + 17 <= bytes.length;) {
    const before = Number(bytes.readBigUInt64LE(at)) / 1e6;
    const after = Number(bytes.readBigUInt64LE(at + 8)) / 1e6;
    const changed = bytes[at + 16] === 1;
    at += 17;
    if (changed) {
      if (at + size > bytes.length) break;
      frame = bytes.subarray(at, at + size);
      at += size;
    }
    reads.push({ before, after, frame });
  }
  return reads;
}

test("the footer reads Applying… on screen while a long apply blocks the window", async (t) => {
  if (!needTools(t, "player_support/xframes")) return;
  // The last card's writes touch many files: each file is replaced on disk (and synced),
  // so the apply runs for seconds.
  const files = 1500;
  const writes = [];
  for (let f = 0; f < files; f += 1) {
    for (let k = 0; k < 6; k += 1) {
      writes.push(`[[steps.options.writes]]\nfile = "out/f${f}.json"\npath = "k${k}"\nvalue = "${f}-${k}"\n`);
    }
  }
  const toml = `[meta]\ntitle = "Big"\n\n[[steps]]\nid = "all"\nquestion = "Write them all?"\n\n` +
    `[[steps.options]]\nid = "none"\nlabel = "None"\nimage = ""\n` +
    `writes = [{ file = "none.json", path = "none", value = "1" }]\n\n[[steps.options]]\nid = "go"\nlabel = "Go"\nimage = ""\n\n${writes.join("\n")}`;
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "brackwell-frames-"));
  try {
    await display.withProgram(wizardInstallation(toml), {}, async ({ driver }, inst) => {
      await driver.findElement(By.id("landing-mods-button")).click();
      await until(driver, "return document.body.classList.contains('screen-question');", "the question screen");
      await driver.findElement(By.css('#options-grid .option-card[data-option-id="go"]')).click();
      await until(driver, "const b = document.getElementById('next-button'); return !b.disabled && b.textContent === 'Save';", "Save");
      // The full-screen window starts at the screen's corner: page and screen points agree.
      const box = await driver.executeScript(`const r = document.querySelector('#screen-question footer').getBoundingClientRect();
        const x = Math.ceil(r.left), y = Math.ceil(r.top);
        return { x, y, width: Math.floor(r.right) - x, height: Math.floor(r.bottom) - y };`);
      assert.ok(box.width > 0 && box.height > 0 && box.x + box.width <= SCREEN.width && box.y + box.height <= SCREEN.height, JSON.stringify(box));
      const idle = await screenOf(box, path.join(scratch, "idle.rgb"));
      // The X screen shows the window's frames as the page draws them (with the web view
      // painted through OpenGL under Xvfb it did not): a footer put into the applying state by
      // hand reads back as something else than the idle one.
      const twoFrames = "() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))";
      await driver.executeScript("state.applying = true; updateModsFooter();");
      await pageAwait(driver, twoFrames);
      const probe = await screenOf(box, path.join(scratch, "probe.rgb"));
      await driver.executeScript("state.applying = false; updateModsFooter();");
      await pageAwait(driver, twoFrames);
      assert.equal(probe.equals(idle), false, "the X screen does not show the page's frames");

      // Reads the footer from outside the program while the page applies: ArrowRight on the
      // last card of the last step is Save.
      const record = path.join(scratch, "frames.bin");
      const reader = spawn(xtools.tool("player_support/xframes"),
        [box.x, box.y, box.width, box.height, record, "180", "40000"].map(String),
        { env: { ...process.env, DISPLAY: display.display }, stdio: ["ignore", "ignore", "pipe"] });
      let readerLog = "";
      reader.stderr.on("data", (chunk) => { readerLog += chunk; });
      const ended = new Promise((resolve) => reader.once("exit", resolve));
      try {
        await poll(() => fs.existsSync(record) && fs.statSync(record).size > 0, "the first read of the footer");
        await press(driver, Key.ARROW_RIGHT);
        // The page answers once the call has returned; a script that waited that long for
        // it may be reported as timed out.
        await poll(() => bodyHas(driver, "screen-dialog").catch((error) => {
          if (error.name === "ScriptTimeoutError") return false;
          throw error;
        }), "the apply to end", 180000);
      } finally {
        reader.kill("SIGTERM");
        await ended;
      }
      assert.equal(readerLog, "");
      assert.equal((await dialog(driver)).title, "Settings applied");

      // The call ran between the first and the last file it wrote (their times, with a margin
      // for the file system's coarse clock).
      const times = fs.readdirSync(inst.path("out"))
        .map((name) => Number(fs.statSync(inst.path("out", name), { bigint: true }).mtimeNs) / 1e6);
      assert.equal(times.length, files);
      assert.equal(JSON.parse(inst.read("out/f7.json")).k3, "7-3");
      const start = Math.min(...times) + 50;
      const end = Math.max(...times);
      const during = framesOf(record, box).filter((r) => r.before >= start && r.after <= end);
      assert.ok(during.length > 0, `no read of the footer fell inside the apply (${Math.round(end - start)} ms)`);

      // The footer as the page draws it while applying, drawn again by hand for comparison.
      await driver.executeScript("closeDialog(); state.applying = true; updateModsFooter();");
      await pageAwait(driver, twoFrames);
      assert.equal(await driver.findElement(By.id("next-button")).getText(), "Applying…");
      const applying = await screenOf(box, path.join(scratch, "applying.rgb"));
      await driver.executeScript("state.applying = false; updateModsFooter();");
      assert.equal(applying.equals(idle), false, "the applying footer looks like the idle one");

      const seen = during.filter((r) => r.frame.equals(applying)).length;
      const idleSeen = during.filter((r) => r.frame.equals(idle)).length;
      assert.ok(seen > 0, `of ${during.length} reads during the apply, none showed "Applying…" (${idleSeen} showed "Save")`);
    });
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});

// ---- Focus ------------------------------------------------------------------------

test("a card focused after a mouse click shows the dotted focus outline", async () => {
  await display.withProgram(wizardInstallation(), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-question');", "the question screen");
    await driver.findElement(By.css('#options-grid .option-card[data-option-id="hard"]')).click();
    await press(driver, Key.ARROW_LEFT);
    const outline = await driver.executeScript(`const e = document.activeElement; const s = getComputedStyle(e);
      return [e.dataset.optionId, s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];`);
    assert.deepEqual(outline, ["easy", "dotted", "2px", "rgb(111, 106, 95)", "2px"]);
  });
});

// The focused element's id or text and its outline: [what, style, width, colour, offset].
const focusLook = (driver) => driver.executeScript(`const e = document.activeElement; const s = getComputedStyle(e);
  return [e.id || e.textContent, s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];`);
const RING = ["solid", "2px", "rgb(42, 74, 134)", "2px"];
const DOTTED_INSIDE = ["dotted", "1px", "rgb(111, 106, 95)", "-4px"];

test("a primary button with the keyboard focus wears the focus ring instead of its dotted outline", async (t) => {
  if (!needTools(t, "controls_support/xkey", "player_support/xframes")) return;
  await display.withProgram(wizardInstallation(), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-mods-button")).click();
    await until(driver, "return document.body.classList.contains('screen-question');", "the question screen");
    await driver.findElement(By.css('#options-grid .option-card[data-option-id="easy"]')).click();
    const outline = (id) => driver.executeScript(`const s = getComputedStyle(document.getElementById(arguments[0]));
      return [arguments[0], s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];`, id);
    assert.deepEqual(await outline("next-button"), ["next-button", ...DOTTED_INSIDE]);
    const box = await driver.executeScript(`const r = document.getElementById('next-button').getBoundingClientRect();
      return { x: Math.floor(r.left) - 6, y: Math.floor(r.top) - 6, width: Math.ceil(r.width) + 12, height: Math.ceil(r.height) + 12 };`);
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "brackwell-focus-"));
    try {
      const unfocused = await screenOf(box, path.join(scratch, "unfocused.rgb"));
      xkey("Tab"); // from the card to Back
      xkey("Tab"); // to Next
      await until(driver, "return document.activeElement.id === 'next-button';", "Next to have the focus");
      assert.deepEqual(await focusLook(driver), ["next-button", ...RING]);
      const focused = await screenOf(box, path.join(scratch, "focused.rgb"));
      assert.equal(focused.equals(unfocused), false, "the focused Next looks like the unfocused one on screen");
    } finally {
      fs.rmSync(scratch, { recursive: true, force: true });
    }
    // The dialog's primary button, focused when the dialog opens after a key: Save by ArrowRight.
    for (const option of ["less", "all"]) {
      await driver.findElement(By.id("next-button")).click();
      await driver.findElement(By.css(`#options-grid .option-card[data-option-id="${option}"]`)).click();
    }
    xkey("Right");
    xkey("Right");
    assert.equal((await dialog(driver)).title, "Settings applied");
    await until(driver, "return document.activeElement.textContent === 'Configure keys';", "Configure keys to have the focus");
    assert.deepEqual(await focusLook(driver), ["Configure keys", ...RING]);
  });
});

test("after a dialog opened by a mouse click, Tab shows the focus ring", async (t) => {
  if (!needTools(t, "controls_support/xkey")) return;
  await display.withProgram(makeInstallation({ demo: true }), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-controls-button")).click();
    await until(driver, "return document.body.classList.contains('screen-controls');", "the controls screen");
    await driver.findElement(By.id("controls-save-button")).click();
    const saved = await dialog(driver);
    assert.deepEqual(saved.buttons, ["Back to menu", "Quit"]);
    xkey("Tab");
    await until(driver, "return document.activeElement.textContent === 'Quit';", "Quit to have the focus");
    assert.deepEqual(await focusLook(driver), ["Quit", ...RING]);
    xkey("Tab");
    await until(driver, "return document.activeElement.textContent === 'Back to menu';", "Back to menu to have the focus");
    assert.deepEqual(await focusLook(driver), ["Back to menu", ...RING]);
  });
});

// ---- Keys -------------------------------------------------------------------------

test("the Windows key binds as MetaLeft; a held Enter opens the capture once and feeds it nothing", async (t) => {
  if (!needTools(t, "controls_support/xkey")) return;
  // The demo reserves the Windows keys; without a blacklist they can be bound.
  const catalogue = JSON.parse(fs.readFileSync(path.join(repoRoot, "examples", "thornbury", "keybind_actions.json"), "utf8"));
  catalogue.blacklist = [];
  const files = { "thornbury/keybind_actions.json": JSON.stringify(catalogue, null, 2) };
  await display.withProgram(makeInstallation({ demo: true, files }), {}, async ({ driver }) => {
    await driver.findElement(By.id("landing-controls-button")).click();
    await until(driver, "return document.body.classList.contains('screen-controls');", "the controls screen");
    const cell = `#screen-controls .action-row[data-slot="2"] .keycap:not(.keycap--fixed)`;
    await driver.executeScript(`document.querySelector('${cell}').focus();`);
    xkey("Return", "1500"); // held long enough to repeat
    await until(driver, "return document.body.classList.contains('screen-dialog');", "the capture");
    const held = await dialog(driver);
    assert.equal(held.name, "setKey", `a held Enter fed the capture: ${held.title} ${held.text}`);
    xkey("Super_L");
    await until(driver, "return !document.body.classList.contains('screen-dialog') || state.dialog !== 'setKey';", "the key to be taken");
    const after = await driver.executeScript(`return [document.body.classList.contains('screen-dialog'), document.querySelector('${cell}').textContent,
      document.getElementById('dialog-body').textContent];`);
    assert.deepEqual(after.slice(0, 2), [false, "MetaLeft"], after[2]);
  });
});

// ---- Previews ---------------------------------------------------------------------

// The steady frames of a recording (`framesOf`): each frame that two reads in a row saw, so
// that a read taken while the window was being drawn is left out.
function steadyFrames(reads) {
  const steady = [];
  for (let i = 1; i < reads.length; i += 1) {
    const frame = reads[i].frame;
    if (frame && frame === reads[i - 1].frame && steady.at(-1)?.frame !== frame) steady.push({ at: reads[i].before, frame });
  }
  return steady;
}

const meanOf = (frame) => frame.reduce((sum, value) => sum + value, 0) / frame.length;

test("a 400 ms fade of a looping preview passes through its middle values on screen", async (t) => {
  if (!needTools(t, "player_support/xframes")) return;
  const toml = `[meta]\ntitle = "Fades"\npreview_fade_in_ms = 400\npreview_fade_out_ms = 400\n\n[[steps]]\nid = "clip"\nquestion = "Which?"\n` +
    `output = { file = "out.json", path = "clip" }\n\n[[steps.options]]\nid = "loop"\nlabel = "Loop"\nimage = "media/loop.webm"\n\n` +
    `[[steps.options]]\nid = "none"\nlabel = "None"\nimage = ""\n`;
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "brackwell-fade-"));
  try {
    await display.withProgram(wizardInstallation(toml), {}, async ({ driver }) => {
      await driver.findElement(By.id("landing-mods-button")).click();
      await until(driver, "const v = document.querySelector('.option-card__video'); return !!v && !v.paused && v.currentTime > 0 && v.duration > 1;",
        "the clip to play");
      const clip = await driver.executeScript("return document.querySelector('.option-card__video').duration;");
      // A small box in the clip's still part (its colour bars at the top), in screen points.
      const box = await driver.executeScript(`const r = document.querySelector('.option-card__video').getBoundingClientRect();
        const x = Math.round(r.left + r.width * 0.35), y = Math.round(r.top + r.height * 0.04);
        return { x, y, width: Math.round(r.width * 0.1), height: Math.round(r.height * 0.12) };`);
      const record = path.join(scratch, "frames.bin");
      xtools.run("player_support/xframes", [box.x, box.y, box.width, box.height, record, String(clip * 8 + 1), "100000"].map(String),
        display.display);
      const frames = steadyFrames(framesOf(record, box)).map((f) => ({ at: f.at, level: meanOf(f.frame) }));
      const full = Math.max(...frames.map((f) => f.level));
      assert.ok(full > 40, `the box shows the clip: ${JSON.stringify(box)}, brightest mean ${full}`);
      // Each pass from full brightness to black (a fade-out) or back (a fade-in), and the
      // middle bands its frames reached. Updated with every painted frame, a fade shows a
      // frame in each band; updated four times a second, it cannot show more than two.
      // Each pass plays to the clip's end before the next starts, so both fades show whole.
      const bands = [[0.1, 0.4], [0.4, 0.7], [0.7, 0.93]];
      const passes = [];
      let from = null;
      let middle = [];
      for (const { level } of frames) {
        const share = level / full;
        if (share >= 0.93 || share < 0.1) {
          const end = share >= 0.93 ? "full" : "black";
          if (from !== null && from !== end) {
            passes.push({ fade: end === "black" ? "out" : "in", bands: bands.filter(([low, high]) => middle.some((m) => m >= low && m < high)).length });
          }
          from = end;
          middle = [];
        } else {
          middle.push(share);
        }
      }
      const seen = passes.map((pass) => `${pass.fade} ${pass.bands}`).join(", ");
      t.diagnostic(`${frames.length} steady frames; middle bands reached by each fade: ${seen}`);
      assert.ok(passes.length >= 4, `fades seen: ${seen}`);
      for (const fade of ["in", "out"]) {
        assert.ok(passes.some((pass) => pass.fade === fade && pass.bands === bands.length),
          `no fade-${fade} passed through all its middle bands (${seen})`);
      }
    });
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
