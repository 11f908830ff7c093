// The shipped program, without WebKit automation, as a keyboard player meets it: real key
// presses through XTest, judged by what the screen shows (no WebDriver can look inside).
// From the start and after every screen change the keys act on the screen shown: back on
// the landing screen, the button the player came from has the focus; past a screen's last
// (or first) tab stop the focus goes round, never to a stop that shows nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { SCREEN, minimalInstallation, poll, repoRoot, startShippedProgram, useDisplay, useXTools } from "./lib/harness.js";

const display = useDisplay();
const xtools = useXTools("controls_support/xkey", "player_support/xframes");

function needTools(t) {
  const missing = ["controls_support/xkey", "player_support/xframes"].filter((name) => !xtools.tool(name));
  if (missing.length > 0) t.skip(`the X tools ${missing.join(", ")} could not be built (needs cc, libX11, libXtst)`);
  return missing.length === 0;
}

// A wizard of two steps of two pictureless cards (nothing on screen moves by itself), and an
// action catalogue of one key and no virtual gamepad, so the controls screen's focus order
// is: the key cell, Restore Defaults, Back, Save (Reset is disabled at the default).
function installation() {
  const catalogue = JSON.parse(fs.readFileSync(path.join(repoRoot, "examples", "thornbury", "keybind_actions.json"), "utf8"));
  catalogue.actions = catalogue.actions.filter((action) => action.id === "quick_melee");
  catalogue.gamepad = [];
  const option = (id) => `[[steps.options]]\nid = "${id}"\nlabel = "${id}"\nimage = ""\n`;
  const wizard = `[meta]\ntitle = "Keys"\n\n[[steps]]\nid = "one"\nquestion = "One?"\noutput = { file = "out.json", path = "one" }\n\n` +
    `${option("a")}\n${option("b")}\n[[steps]]\nid = "two"\nquestion = "Two?"\noutput = { file = "out.json", path = "two" }\n\n${option("c")}\n${option("d")}`;
  return minimalInstallation({
    "thornbury/keybind_actions.json": JSON.stringify(catalogue, null, 2),
    "thornbury/wizard.toml": wizard,
  });
}

const rgb = (frame, x, y) => Array.from(frame.subarray((y * SCREEN.width + x) * 3, (y * SCREEN.width + x) * 3 + 3));
const near = (pixel, colour) => pixel.every((value, i) => Math.abs(value - colour[i]) <= 12);
const BLACK = [0, 0, 0];
const FACE = [0xd9, 0xd5, 0xcb];
const SELECTION = [0x2a, 0x4a, 0x86];
// The face under the dialog's backdrop, rgba(40, 38, 33, 0.35).
const FACE_DIMMED = FACE.map((value, i) => Math.round(value * 0.65 + [40, 38, 33][i] * 0.35));

// Which screen the whole X screen shows: the landing card on black; the question screen
// with its progress fill at the top left; the controls screen (face at the left edge and no
// progress bar); the controls screen under a dialog; anything else.
function screenName(frame) {
  const corner = rgb(frame, 4, 2);
  const edge = rgb(frame, 4, SCREEN.height / 2);
  if (near(corner, SELECTION) && near(edge, FACE)) return "question";
  if (near(corner, FACE) && near(edge, FACE)) return "controls";
  if (near(edge, FACE_DIMMED)) return "dialog";
  if (near(edge, BLACK) && near(rgb(frame, 1150, 330), FACE)) return "landing";
  return "other";
}

function useScreen() {
  let scratch;
  const file = () => {
    scratch ??= fs.mkdtempSync(path.join(os.tmpdir(), "brackwell-shipped-"));
    return path.join(scratch, "screen.rgb");
  };
  const read = () => {
    xtools.run("player_support/xframes", ["0", "0", String(SCREEN.width), String(SCREEN.height), file()], display.display);
    return fs.readFileSync(file());
  };
  let seen = "nothing";
  return {
    // Waits until the screen shows `name` (polling it; a generous limit, not a timing).
    async shows(name, what) {
      try {
        await poll(() => (seen = screenName(read())) === name, `${what}: the ${name} screen`, 20000);
      } catch (error) {
        error.message += ` (the screen shows: ${seen})`;
        throw error;
      }
    },
    remove: () => scratch && fs.rmSync(scratch, { recursive: true, force: true }),
  };
}

async function withShipped(body) {
  const inst = installation();
  const app = startShippedProgram(inst, { display: display.display });
  const screen = useScreen();
  try {
    await screen.shows("landing", "start-up");
    // The window manager gives the shown window the keyboard a little later.
    xtools.run("controls_support/xkey", ["--wait-focus", "20000"], display.display);
    await body(screen, (...keys) => keys.forEach((key) => xtools.run("controls_support/xkey", [key], display.display)), inst);
  } catch (error) {
    error.message += `\nprogram stderr: ${app.stderr()}`;
    throw error;
  } finally {
    await app.close();
    screen.remove();
    inst.remove();
  }
}

test("at start-up the landing screen's first button has the focus: Return opens the wizard", async (t) => {
  if (!needTools(t)) return;
  await withShipped(async (screen, keys) => {
    keys("Return");
    await screen.shows("question", "Return on the landing screen as it comes up");
  });
});

test("back from the wizard by Escape, Left or Back, the landing screen's keys work again", async (t) => {
  if (!needTools(t)) return;
  await withShipped(async (screen, keys) => {
    keys("Return");
    await screen.shows("question", "Return on the landing screen");
    keys("Escape");
    await screen.shows("landing", "Escape on the first step");
    keys("Return");
    await screen.shows("question", "Return on the landing screen after Escape (Mod wizard has the focus)");
    keys("Left");
    await screen.shows("landing", "Left on the first card of the first step");
    keys("Return");
    await screen.shows("question", "Return on the landing screen after Left");
    keys("Tab", "space"); // Return would select the focused card: the wizard's keys
    await screen.shows("landing", "Tab to Back and Space");
    keys("Tab", "Return");
    await screen.shows("controls", "Tab from Mod wizard to Keyboard controls, and Return");
  });
});

test("the controls editor takes the keys on entry, and back from it the landing screen's keys work again", async (t) => {
  if (!needTools(t)) return;
  await withShipped(async (screen, keys) => {
    keys("Tab", "Return");
    await screen.shows("controls", "Tab and Return on the landing screen");
    keys("Return");
    await screen.shows("dialog", "Return on entry: the key cell has the focus and opens the key capture");
    keys("Escape");
    await screen.shows("controls", "Escape in the key capture");
    keys("Tab", "Tab", "Return");
    await screen.shows("landing", "Tab to Restore Defaults, to Back, and Return");
    keys("Return");
    await screen.shows("controls", "Return on the landing screen after Back (Keyboard controls has the focus)");
  });
});

test("Reset gives the focus to its row's key cell; Tab and Shift+Tab go round the screen's stops", async (t) => {
  if (!needTools(t)) return;
  await withShipped(async (screen, keys, inst) => {
    keys("Tab", "Return");
    await screen.shows("controls", "Tab and Return on the landing screen");
    keys("Return");
    await screen.shows("dialog", "Return on the key cell: the key capture");
    keys("j");
    await screen.shows("controls", "J bound");
    // Tab to the row's Reset, now enabled; Space resets it, and Reset is disabled again.
    keys("Tab", "space");
    keys("Return");
    await screen.shows("dialog", "Return after Reset: the row's key cell has the focus and opens the key capture");
    keys("Escape");
    await screen.shows("controls", "Escape in the key capture");
    // Past the last stop the focus goes round to the first: Restore Defaults, Back, Save, the key cell.
    keys("Tab", "Tab", "Tab", "Tab", "Return");
    await screen.shows("dialog", "Tab from Save to the key cell, and Return: the key capture");
    keys("Escape");
    await screen.shows("controls", "Escape in the key capture");
    keys("shift+Tab", "Return");
    await screen.shows("dialog", "Shift+Tab from the key cell and Return: Save");
    await poll(() => inst.exists("thornbury/keybinds.json"), "keybinds.json written by Save");
  });
});
