// End-to-end harness: runs the real program (its automation build) in a fixture
// installation under Xvfb, driven by WebKitWebDriver through selenium-webdriver.
//
//   const display = await startDisplay();            // once per test file (or useDisplay())
//   const inst = makeInstallation({ demo: true });   // a temp folder tree
//   const app = await launchProgram(inst, { display });
//   ... app.driver is a selenium WebDriver on the window "main" ...
//   await app.close();                               // ends the program, collects stderr
//   inst.remove(); await display.stop();
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { after, before } from "node:test";

import { By, Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

// The automation build of the program; ./dev test builds it into build/e2e.
export const automationProgram =
  process.env.BRACKWELL_AUTOMATION_PROGRAM ??
  path.join(repoRoot, "build", "e2e", "src", "main", "brackwell-automation");

export const SCREEN = { width: 1600, height: 1000 };

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- Display ----------------------------------------------------------------------

// An X display for the program: the caller's own DISPLAY when there is one and this is
// not CI; otherwise a fresh Xvfb (it picks a free display number itself) with
// matchbox-window-manager, which full screen needs.
export async function startDisplay() {
  if (process.env.DISPLAY && !process.env.CI) {
    return { display: process.env.DISPLAY, stop: async () => {} };
  }
  const xvfb = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", `${SCREEN.width}x${SCREEN.height}x24`, "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] },
  );
  let xvfbLog = "";
  xvfb.stderr.on("data", (chunk) => { xvfbLog += chunk; });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it was ready:\n${xvfbLog}`)));
    setTimeout(() => reject(new Error(`Xvfb did not start in time:\n${xvfbLog}`)), 20000);
  });
  const display = `:${number}`;
  const wm = spawn("matchbox-window-manager", ["-use_titlebar", "no"], {
    env: { ...process.env, DISPLAY: display },
    stdio: "ignore",
  });
  await sleep(500);
  if (wm.exitCode !== null) throw new Error(`matchbox-window-manager ended with ${wm.exitCode}`);
  return {
    display,
    async stop() {
      await stopChild(wm);
      await stopChild(xvfb);
    },
  };
}

// Starts a display before the calling test file's tests and stops it after them. Returns
// the display's name (`display`, once started) and a withProgram that runs the program on it.
export function useDisplay() {
  let started;
  before(async () => {
    started = await startDisplay();
  });
  after(async () => {
    await started?.stop();
  });
  return {
    get display() {
      return started.display;
    },
    withProgram: (inst, options, body) => withProgram(inst, { display: started.display, ...options }, body),
  };
}

async function stopChild(child, signal = "SIGTERM") {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill(signal);
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await ended;
  clearTimeout(timer);
}

// ---- Installations ----------------------------------------------------------------

// A temp folder tree. `demo: true` starts from a copy of examples/ (the demo installation);
// `files` then adds or replaces files ({ "thornbury/x.json": "text" }, a Buffer, or null
// to delete one).
export function makeInstallation({ demo = false, files = {} } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "brackwell-e2e-"));
  if (demo) fs.cpSync(path.join(repoRoot, "examples"), root, { recursive: true });
  const inst = {
    root,
    path: (...parts) => path.join(root, ...parts),
    write(rel, content) {
      const file = path.join(root, rel);
      if (content === null) {
        fs.rmSync(file, { recursive: true, force: true });
        return;
      }
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, content);
    },
    read: (rel) => fs.readFileSync(path.join(root, rel), "utf8"),
    exists: (rel) => fs.existsSync(path.join(root, rel)),
    remove: () => fs.rmSync(root, { recursive: true, force: true }),
  };
  for (const [rel, content] of Object.entries(files)) inst.write(rel, content);
  return inst;
}

// ---- The program ------------------------------------------------------------------

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Starts WebKitWebDriver with `args` on a free port; resolves once it answers.
async function startDriver(args, cwd, display) {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, ...args], {
    cwd,
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  driverProcess.stderr.on("data", (chunk) => { log += chunk; });
  const server = `http://127.0.0.1:${port}`;
  await poll(
    async () => {
      try {
        return (await fetch(`${server}/status`)).ok;
      } catch {
        return false;
      }
    },
    `WebKitWebDriver on port ${port}\n${log}`,
    20000,
  );
  return { driverProcess, server, driverLog: () => log };
}

// Starts the program for `inst`: copies the automation build into `programDir` (default:
// the installation folder) as "brackwell", and lets WebKitWebDriver start it there with
// the working folder `cwd` (default: the installation folder). Between the driver and
// the program stands a small launcher script that records the program's pid, its
// standard error and its exit code in a run folder.
//
// Returns { driver, runDir, pid, exitCode(timeoutMs), stderr(), waitForShown(), close() }.
export async function launchProgram(inst, { display, programDir = inst.root, cwd = inst.root } = {}) {
  if (!fs.existsSync(automationProgram)) {
    throw new Error(`no automation build at ${automationProgram}; build the target brackwell-automation`);
  }
  fs.mkdirSync(programDir, { recursive: true });
  const program = path.join(programDir, "brackwell");
  fs.copyFileSync(automationProgram, program);
  fs.chmodSync(program, 0o755);

  const runDir = fs.mkdtempSync(path.join(os.tmpdir(), "brackwell-run-"));
  const launcher = path.join(runDir, "launch.sh");
  const q = (s) => `'${s.replaceAll("'", "'\\''")}'`;
  fs.writeFileSync(
    launcher,
    [
      "#!/bin/sh",
      `${q(program)} "$@" 2>${q(path.join(runDir, "stderr"))} &`,
      "child=$!",
      `echo $child > ${q(path.join(runDir, "pid"))}`,
      "trap 'kill -TERM $child 2>/dev/null' TERM INT HUP",
      "wait $child; code=$?",
      // a trapped signal interrupts the first wait; the second collects the real status
      "while kill -0 $child 2>/dev/null; do wait $child; code=$?; done",
      `echo $code > ${q(path.join(runDir, "exit-code.tmp"))}`,
      `mv ${q(path.join(runDir, "exit-code.tmp"))} ${q(path.join(runDir, "exit-code"))}`,
      "exit $code",
      "",
    ].join("\n"),
  );
  fs.chmodSync(launcher, 0o755);

  const { driverProcess, server, driverLog } = await startDriver([], cwd, display);

  const capabilities = new Capabilities({
    "webkitgtk:browserOptions": { binary: launcher, args: [] },
  });
  const driver = WebDriver.createSession(new Executor(new HttpClient(server)), capabilities);
  try {
    await driver.getSession();
  } catch (error) {
    await stopChild(driverProcess);
    try {
      process.kill(Number(fs.readFileSync(path.join(runDir, "pid"), "utf8")), "SIGKILL");
    } catch {
      // the program never started, or has ended
    }
    throw new Error(`no session: ${error.message}\n${driverLog()}`);
  }
  const pid = Number(fs.readFileSync(path.join(runDir, "pid"), "utf8"));

  const exitFile = path.join(runDir, "exit-code");
  const attached = [];
  const app = {
    driver,
    runDir,
    pid,
    // The program's exit code once it has ended (a number; 128 + n for signal n).
    async exitCode(timeout = 20000) {
      await poll(() => fs.existsSync(exitFile), "the program to end", timeout);
      return Number(fs.readFileSync(exitFile, "utf8").trim());
    },
    stderr: () => {
      try {
        return fs.readFileSync(path.join(runDir, "stderr"), "utf8");
      } catch {
        return "";
      }
    },
    // Waits until the page has run its start-up: the window is shown (the document is
    // visible) and the page's start-up sequence has finished.
    async waitForShown(timeout = 20000) {
      await poll(
        async () => driver.executeScript("return document.visibilityState === 'visible';"),
        "the window to be shown",
        timeout,
      );
    },
    // A new session on the running program, which becomes `app.driver`: WebKitWebDriver
    // ends a session whose web process has ended, so after the program has replaced its
    // web process a second driver attaches to the program's inspector server.
    async reattach() {
      const environment = fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      const entry = environment.find((line) => line.startsWith("WEBKIT_INSPECTOR_SERVER="));
      if (!entry) throw new Error("the program has no inspector server to attach to");
      const target = entry.slice(entry.indexOf("=") + 1);
      const second = await startDriver([`--target=${target}`], cwd, display);
      attached.push(second.driverProcess);
      const session = WebDriver.createSession(new Executor(new HttpClient(second.server)), new Capabilities({}));
      await session.getSession();
      app.driver = session;
      return session;
    },
    // Ends the session and the program (if the page has not ended it) and the driver.
    async close() {
      try {
        await app.driver.quit();
      } catch {
        // the program may have ended the session itself (Exit)
      }
      for (const other of attached) await stopChild(other);
      await poll(() => !alive(pid), "the program to end", 5000).catch(() => {
        if (alive(pid)) process.kill(pid, "SIGKILL");
      });
      await stopChild(driverProcess);
      // The launcher records the exit code once the program has ended; let it finish first.
      await poll(() => fs.existsSync(exitFile), "the launcher", 5000).catch(() => {});
      fs.rmSync(runDir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    },
  };
  return app;
}

// Runs a script in the page that calls `fn` (given as source text taking `done`) and
// waits for the value it passes to done: a way to await a promise inside the page.
export async function pageAwait(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     Promise.resolve().then(() => (${body})(...args)).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error: error instanceof Error ? String(error) : error }));`,
    ...args,
  );
}

// A small installation that passes the required-files check: the marker, the runtime's
// default controls and the demo's action catalogue.
export function minimalInstallation(files = {}) {
  return makeInstallation({
    files: {
      "portable.txt": "",
      "controls.json": fs.readFileSync(path.join(repoRoot, "resources", "controls.json")),
      "thornbury/keybind_actions.json": fs.readFileSync(
        path.join(repoRoot, "examples", "thornbury", "keybind_actions.json"),
      ),
      ...files,
    },
  });
}


// Calls `check` every 100 ms until it gives a truthy value, which it returns; fails naming
// `what` after `timeout` ms.
export async function poll(check, what, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// ---- Real input through XTest -----------------------------------------------------

// Builds the small XTest tools `names` (tests/e2e/<name>.c paths, e.g.
// "controls_support/xkey") before the calling file's tests and removes them after. Returns
// { tool(name), run(name, args, display) }: tool() is the binary, or null when it could not
// be built (needs cc, libX11 and libXtst), and run() runs it on the display.
export function useXTools(...names) {
  let dir = null;
  const built = new Map();
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "brackwell-xtools-"));
    for (const name of names) {
      const binary = path.join(dir, path.basename(name));
      try {
        execFileSync("cc", ["-o", binary, path.join(repoRoot, "tests", "e2e", `${name}.c`), "-lX11", "-lXtst"], {
          stdio: "pipe",
        });
        built.set(name, binary);
      } catch {
        built.set(name, null);
      }
    }
  });
  after(() => {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });
  const tool = (name) => built.get(name) ?? null;
  return {
    tool,
    run: (name, args, display) => execFileSync(tool(name), args, { env: { ...process.env, DISPLAY: display } }),
  };
}

// ---- The shipped program ----------------------------------------------------------

// The program as it ships, without WebKit automation (so without WebDriver): the target
// brackwell, which the e2e preset builds next to the automation build.
export const shippedProgram =
  process.env.BRACKWELL_PROGRAM ?? path.join(repoRoot, "build", "e2e", "src", "main", "brackwell");

// Starts the shipped program for `inst` on `display`: copied into the installation folder
// as "brackwell" and started there. Nothing drives it but real input (xkey, xclick) and
// nothing reads it but the screen (xframes). Returns { pid, stderr(), close() }; close()
// ends the program (SIGTERM, then SIGKILL) and waits for it.
export function startShippedProgram(inst, { display }) {
  if (!fs.existsSync(shippedProgram)) {
    throw new Error(`no build of the shipped program at ${shippedProgram}; build the target brackwell`);
  }
  const program = inst.path("brackwell");
  fs.copyFileSync(shippedProgram, program);
  fs.chmodSync(program, 0o755);
  const child = spawn(program, [], {
    cwd: inst.root,
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  return {
    pid: child.pid,
    stderr: () => stderr,
    close: () => stopChild(child),
  };
}

// The pids of the processes below `pid` whose program is WebKit's web process.
export function webProcessesOf(pid) {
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

// Sends the signal `name` to `pid` unless it has ended.
export function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // it has ended
  }
}

// Runs `script` in the page until it returns a truthy value (as `poll`).
export function until(driver, script, what, timeout = 10000) {
  return poll(() => driver.executeScript(script), what, timeout);
}

// Starts the program on `inst` (options as for launchProgram), waits until its window is
// shown, runs `body(app, inst)`, and always closes the program and removes `inst`.
export async function withProgram(inst, options, body) {
  const app = await launchProgram(inst, options);
  try {
    await app.waitForShown();
    await body(app, inst);
  } finally {
    await app.close();
    inst.remove();
  }
}

// Waits for the dialog overlay and returns what it shows: the dialog's name, title, body
// text and button labels.
export async function dialog(driver) {
  await until(driver, "return document.body.classList.contains('screen-dialog');", "a dialog");
  return driver.executeScript(`return {
    name: state.dialog,
    title: document.getElementById('dialog-title').textContent,
    text: document.getElementById('dialog-body').textContent,
    buttons: [...document.querySelectorAll('#dialog-actions button')].map((b) => b.textContent),
  };`);
}

// True while the page's body carries the class `name` (a screen, or the dialog overlay).
export const bodyHas = (driver, name) =>
  driver.executeScript(`return document.body.classList.contains('${name}');`);

// Sends `key` as a real key press to the focused element.
export async function press(driver, key) {
  await driver.actions().sendKeys(key).perform();
}

// Opens the controls editor from the landing screen and waits for what it leads to: the
// editor, a dialog over it, or the error screen.
export async function openControls(driver) {
  await driver.findElement(By.id("landing-controls-button")).click();
  await until(driver, "return ['screen-controls', 'screen-dialog', 'screen-error'].some((c) => document.body.classList.contains(c));",
    "the controls screen");
}

// Clicks the dialog button whose text is `label`.
export async function pressDialogButton(driver, label) {
  for (const button of await driver.findElements(By.css("#dialog-actions button"))) {
    if ((await driver.executeScript("return arguments[0].textContent;", button)) === label) {
      await button.click();
      return;
    }
  }
  throw new Error(`no dialog button ${label}`);
}

