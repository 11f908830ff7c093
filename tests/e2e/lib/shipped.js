// The shipped program as a keyboard player meets it: real key presses through XTest, and
// what the X screen shows (the shipped program has no WebDriver to look inside).
//
//   const shipped = useShipped();                 // once per test file (or useShipped(display))
//   test("…", async (t) => {
//     if (!shipped.needTools(t)) return;
//     await shipped.withShipped(inst, async ({ app, screen, keys }) => {
//       keys("Tab", "Return");
//       await screen.shows("controls", "Tab and Return on the landing screen");
//     });
//   });
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { SCREEN, poll, startShippedProgram, useDisplay, useXTools } from "./harness.js";

const TOOLS = ["controls_support/xkey", "player_support/xframes"];

const rgb = (frame, x, y) => Array.from(frame.subarray((y * SCREEN.width + x) * 3, (y * SCREEN.width + x) * 3 + 3));
export const near = (pixel, colour, tolerance = 12) => pixel.every((value, i) => Math.abs(value - colour[i]) <= tolerance);
const BLACK = [0, 0, 0];
const FACE = [0xd9, 0xd5, 0xcb];
const SELECTION = [0x2a, 0x4a, 0x86];
// The shell's notice over a page that is being replaced.
const NOTICE = [0x28, 0x26, 0x21];
// The face under the dialog's backdrop, rgba(40, 38, 33, 0.35).
const FACE_DIMMED = FACE.map((value, i) => Math.round(value * 0.65 + [40, 38, 33][i] * 0.35));

// Which screen the whole X screen shows: the landing card on black; the question screen
// with its progress fill at the top left; the controls screen (face at the left edge and no
// progress bar); the controls or question screen under a dialog; the shell's notice in
// place of the page; anything else.
export function screenName(frame) {
  const corner = rgb(frame, 4, 2);
  const edge = rgb(frame, 4, SCREEN.height / 2);
  if (near(corner, NOTICE, 4) && near(edge, NOTICE, 4)) return "notice";
  if (near(corner, SELECTION) && near(edge, FACE)) return "question";
  if (near(corner, FACE) && near(edge, FACE)) return "controls";
  if (near(edge, FACE_DIMMED)) return "dialog";
  if (near(edge, BLACK) && near(rgb(frame, 1150, 330), FACE)) return "landing";
  return "other";
}

export { rgb };

// `display`: the file's useDisplay(), when it has one already.
export function useShipped(display = useDisplay()) {
  const xtools = useXTools(...TOOLS);

  function needTools(t) {
    const missing = TOOLS.filter((name) => !xtools.tool(name));
    if (missing.length > 0) t.skip(`the X tools ${missing.join(", ")} could not be built (needs cc, libX11, libXtst)`);
    return missing.length === 0;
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
      read,
      // Waits until the screen shows `name` (polling it; a generous limit, not a timing).
      async shows(name, what, timeout = 20000) {
        try {
          await poll(() => (seen = screenName(read())) === name, `${what}: the ${name} screen`, timeout);
        } catch (error) {
          error.message += ` (the screen shows: ${seen})`;
          throw error;
        }
      },
      remove: () => scratch && fs.rmSync(scratch, { recursive: true, force: true }),
    };
  }

  // Starts the shipped program on `inst`, waits for its landing screen and for the keyboard,
  // runs `body({ app, screen, keys, inst })`, then always ends the program and removes `inst`.
  async function withShipped(inst, body) {
    const app = startShippedProgram(inst, { display: display.display });
    const screen = useScreen();
    const keys = (...names) => names.forEach((key) => xtools.run("controls_support/xkey", [key], display.display));
    try {
      await screen.shows("landing", "start-up");
      // The window manager gives the shown window the keyboard a little later.
      xtools.run("controls_support/xkey", ["--wait-focus", "20000"], display.display);
      await body({ app, screen, keys, inst });
    } catch (error) {
      error.message += `\nprogram stderr: ${app.stderr()}`;
      throw error;
    } finally {
      await app.close();
      screen.remove();
      inst.remove();
    }
  }

  return { display, needTools, withShipped };
}
