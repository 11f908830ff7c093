// The shipped program, without WebKit automation, as a keyboard player meets it: real key
// presses through XTest, judged by what the screen shows (no WebDriver can look inside).
// From the start and after every screen change the keys act on the screen shown: back on
// the landing screen, the button the player came from has the focus; past a screen's last
// (or first) tab stop the focus goes round, never to a stop that shows nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { minimalInstallation, poll, repoRoot } from "./lib/harness.js";
import { useShipped } from "./lib/shipped.js";

const shipped = useShipped();
const needTools = shipped.needTools;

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

async function withShipped(body) {
  await shipped.withShipped(installation(), ({ screen, keys, inst }) => body(screen, keys, inst));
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
