// The web process's resident memory and threads while the page draws one screen again and
// again, with no keys: the wizard showing the given steps in turn, or the controls editor
// drawing its list. A page that keeps something of every drawing shows as memory that
// grows in a straight line and stays once the drawing stops.
//
//   node bench/render_memory.mjs [--minutes 3] [--every 50] [--idle 30]
//        [--steps cheats,hud_scale] [--answers preset=custom,hud_layout=modern]
//        [--screen wizard|controls]
//
// It runs the automation build (./dev test builds it into build/e2e) on a copy of the demo
// installation under a fresh Xvfb, as the end-to-end tests do. --steps names the wizard's
// steps to show in turn ("-" for an empty grid); --answers are chosen first, so that steps
// shown only after them can be shown.
import fs from "node:fs";
import { parseArgs } from "node:util";

import {
  launchProgram, makeInstallation, sleep, startDisplay, until, webProcessesOf,
} from "../tests/e2e/lib/harness.js";

const { values: options } = parseArgs({
  options: {
    minutes: { type: "string", default: "3" },
    every: { type: "string", default: "50" },
    idle: { type: "string", default: "30" },
    steps: { type: "string", default: "cheats,hud_scale" },
    answers: { type: "string", default: "preset=custom,hud_layout=modern" },
    screen: { type: "string", default: "wizard" },
  },
});
const minutes = Number(options.minutes);
const every = Number(options.every);
const answers = options.answers === "" ? [] : options.answers.split(",").map((pair) => pair.split("="));
const steps = options.steps.split(",");

function reading(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]);
  return `${Math.round(field("VmRSS") / 1024)} MiB, ${field("Threads")} threads`;
}

const display = await startDisplay();
const inst = makeInstallation({ demo: true });
const app = await launchProgram(inst, { display: display.display });
try {
  await app.waitForShown();
  const driver = app.driver;
  const drawing = options.screen === "controls"
    ? `window.__drawing = setInterval(() => renderActionsList(), ${every});`
    : `const byId = (id) => state.wizard.steps.find((step) => step.id === id);
       for (const [stepId, optionId] of ${JSON.stringify(answers)}) {
         selectOption(byId(stepId), byId(stepId).options.find((option) => option.id === optionId));
       }
       const order = ${JSON.stringify(steps)};
       let turn = 0;
       window.__drawing = setInterval(() => {
         const id = order[turn++ % order.length];
         if (id === "-") { clearStepCards(); return; }
         state.current_step_id = id;
         renderStep(byId(id));
       }, ${every});`;
  if (options.screen === "controls") {
    await driver.executeScript("document.getElementById('landing-controls-button').click();");
    await until(driver, "return document.body.classList.contains('screen-controls');", "the controls editor", 20000);
  } else {
    await driver.executeScript("document.getElementById('landing-mods-button').click();");
    await until(driver, "return state.wizard && state.current_step_id !== null;", "the wizard", 20000);
  }
  const web = () => webProcessesOf(app.pid)[0];
  const first = web();
  console.log(`start: ${reading(first)}`);
  await driver.executeScript(drawing);
  const started = Date.now();
  while (Date.now() - started < minutes * 60000) {
    await sleep(15000);
    const now = web();
    console.log(`${Math.round((Date.now() - started) / 1000)} s: ${reading(now)}${now === first ? "" : " (a new web process)"}`);
  }
  await driver.executeScript("clearInterval(window.__drawing);");
  await sleep(Number(options.idle) * 1000);
  console.log(`${options.idle} s after: ${reading(web())}`);
} finally {
  await app.close();
  inst.remove();
  await display.stop();
}
