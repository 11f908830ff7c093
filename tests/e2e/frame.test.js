// The page's frame through the real program: the landing screen shown full screen, the
// error screen, the version note, a dialog, Exit, and the shell's refusals.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";

import { By } from "selenium-webdriver";

import { SCREEN, makeInstallation, minimalInstallation, pageAwait, poll, until, useDisplay, useXTools } from "./lib/harness.js";

const screen = useDisplay();
const { withProgram } = screen;
// Real mouse clicks and key presses, as a player's, for the context menu.
const xtools = useXTools("frame_support/xclick", "controls_support/xkey");

// Runs `body(app, inst)` against the started program and always cleans up.
function withInstallation(inst, body, options = {}) {
  return withProgram(inst, options, body);
}

const text = (driver, selector) =>
  driver.executeScript("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", selector);

// A settings file of TB Audio; `storage` differing from the defaults is drift, another
// `mod_version` than the built-in manifest's brings the version note.
function audioSettings({ version = "1.0.0", storage = {} } = {}) {
  return JSON.stringify(
    { mod_id: "vexa_audio", mod_version: version, storage, varivi_version: "0.0.3" },
    null,
    2,
  );
}

test("the landing screen is filled, titled and shown full screen", async () => {
  await withInstallation(minimalInstallation(), async ({ driver }) => {
    assert.match(await driver.executeScript("return document.body.className;"), /\bscreen-landing\b/);
    assert.equal(
      await driver.executeScript("return document.getElementById('screen-landing').getAttribute('aria-hidden');"),
      "false",
    );
    assert.equal(await text(driver, ".landing-card__title"), "Welcome!");
    assert.equal(await text(driver, "#landing-exit-button"), "Exit");
    assert.equal(await text(driver, "#landing-version"), "v0.1.0");
    assert.equal(await driver.getTitle(), "Brackwell");
    assert.equal(await driver.executeScript("return document.getElementById('landing-version-note').hidden;"), true);

    // The window covers the whole screen (the shell's window is 1280 x 960 otherwise).
    const rect = await poll(async () => {
      const r = await driver.manage().window().getRect();
      return r.width === SCREEN.width && r.height === SCREEN.height ? r : null;
    }, "the window to fill the screen");
    assert.deepEqual({ width: rect.width, height: rect.height }, SCREEN);
    assert.equal(
      await driver.executeScript("return [window.innerWidth, window.innerHeight].join('x');"),
      `${SCREEN.width}x${SCREEN.height}`,
    );

    // The picture is served from the built-in page with its media type.
    const picture = await driver.executeScript(
      "const img = document.querySelector('.landing-card__art-img'); return [img.complete, img.naturalWidth];",
    );
    assert.deepEqual(picture, [true, 660]);
    // The page protocol percent-decodes the request path before it looks the file up.
    const escaped = await pageAwait(
      driver,
      `() => new Promise((resolve, reject) => {
         const img = new Image();
         img.onload = () => resolve(img.naturalWidth);
         img.onerror = () => reject("not loaded");
         img.src = "/assets/%6Beyart%2Ejpg";
       })`,
    );
    assert.deepEqual(escaped, { ok: true, value: 660 });
  });
});

test("the error screen lists one item per message of the required-files check", async () => {
  const inst = makeInstallation({ files: { "portable.txt": "" } });
  await withInstallation(inst, async ({ driver }) => {
    assert.match(await driver.executeScript("return document.body.className;"), /\bscreen-error\b/);
    assert.equal(await text(driver, ".error-card__title"), "The wizard cannot start");
    const items = await driver.executeScript(
      "return Array.from(document.querySelectorAll('#error-list li'), (li) => li.textContent);",
    );
    const root = fs.realpathSync(inst.root);
    assert.deepEqual(items, [
      `Required file not found: ${path.join(root, "controls.json")}`,
      `Required file not found: ${path.join(root, "thornbury", "keybind_actions.json")}`,
    ]);
  });
});

test("without the marker file the error screen names it", async () => {
  await withInstallation(makeInstallation(), async ({ driver }) => {
    const items = await driver.executeScript(
      "return Array.from(document.querySelectorAll('#error-list li'), (li) => li.textContent);",
    );
    assert.deepEqual(items, ['Could not find "portable.txt" in the folder containing this program.']);
  });
});

test("a settings file of another mod version brings the version note", async () => {
  const inst = minimalInstallation({
    "mods/vexa_audio.nrm": "",
    "mod_config/vexa_audio.json": audioSettings({ version: "0.9.0" }),
  });
  await withInstallation(inst, async ({ driver }) => {
    assert.equal(await driver.executeScript("return document.getElementById('landing-version-note').hidden;"), false);
    const note = await text(driver, "#landing-version-note");
    assert.match(note, /^TB Audio is a different version than this setup tool\./);
  });
});

test("changed settings open the dialog before the wizard; Cancel closes it", async () => {
  const inst = minimalInstallation({
    "mods/vexa_audio.nrm": "",
    "mod_config/vexa_audio.json": audioSettings({ storage: { spatial_audio: "Off" } }),
  });
  await withInstallation(inst, async ({ driver }) => {
    await driver.findElement(By.id("landing-mods-button")).click();
    await poll(
      () => driver.executeScript("return document.body.classList.contains('screen-dialog');"),
      "the dialog",
    );
    assert.equal(await text(driver, "#dialog-title"), "Custom settings will be lost");
    const buttons = await driver.executeScript(
      "return Array.from(document.querySelectorAll('#dialog-actions button'), (b) => [b.textContent, b.className]);",
    );
    assert.deepEqual(buttons, [["Cancel", "btn"], ["Continue", "btn btn--primary"]]);

    await driver.findElement(By.css("#dialog-actions button.btn:not(.btn--primary)")).click();
    assert.equal(await driver.executeScript("return document.body.classList.contains('screen-dialog');"), false);
    assert.equal(
      await driver.executeScript("return document.getElementById('screen-dialog').getAttribute('aria-hidden');"),
      "true",
    );
    assert.match(await driver.executeScript("return document.body.className;"), /\bscreen-landing\b/);
  });
});

// The program ends before withInstallation closes it; closing an ended program is a no-op.
test("Exit closes the window and the program ends with exit code 0", async () => {
  await withInstallation(minimalInstallation(), async (app) => {
    const exit = await app.driver.findElement(By.id("landing-exit-button"));
    // The window goes away within the click, so the driver may report the click as failed.
    await exit.click().catch(() => {});
    assert.equal(await app.exitCode(), 0);
    assert.equal(app.stderr(), "");
  });
});

test("closing the window from outside the page also ends the program with exit code 0", async () => {
  await withInstallation(makeInstallation({ files: { "portable.txt": "" } }), async (app) => {
    await app.driver.close().catch(() => {});
    assert.equal(await app.exitCode(), 0);
  });
});

test("the shell refuses keys without a grant and services that nothing handles", async () => {
  await withInstallation(minimalInstallation(), async ({ driver }) => {
    const call = (name, args) =>
      pageAwait(driver, "(name, args) => window.__BRACKWELL__.core.invoke(name, args)", name, args ?? {});

    assert.deepEqual(await call("window:hide"), { ok: false, error: 'command "window:hide" is not allowed' });
    assert.deepEqual(await call("Load_wizard"), { ok: false, error: 'command "Load_wizard" is not allowed' });
    const center = await call("window:center");
    assert.equal(center.ok, false);
    assert.match(center.error, /window:center/);
    assert.doesNotMatch(center.error, /not allowed/);

    // A granted call still works afterwards, and path join answers the joined path.
    assert.deepEqual(
      await pageAwait(driver, "() => window.__BRACKWELL__.path.join('/games/vexa', 'thornbury/a.png')"),
      { ok: true, value: "/games/vexa/thornbury/a.png" },
    );
    assert.equal(
      await driver.executeScript("return window.__BRACKWELL__.core.convertFileSrc('/games/my mods/a#1.webm');"),
      "file:///games/my%20mods/a%231.webm",
    );
  });
});

test("a page of another origin in the window may not call program commands", async () => {
  const inst = minimalInstallation();
  const page = inst.path("other.html");
  fs.writeFileSync(page, "<!DOCTYPE html><html><body><p>another origin</p></body></html>");
  await withInstallation(inst, async ({ driver }) => {
    await driver.get(`file://${page}`);
    await poll(async () => (await text(driver, "p")) === "another origin", "the other page");
    for (const name of ["bootstrap_runtime", "load_wizard", "window:set_title"]) {
      assert.deepEqual(
        await pageAwait(driver, "(name) => window.__BRACKWELL__.core.invoke(name)", name),
        { ok: false, error: `command "${name}" is not allowed` },
      );
    }
    // The shell's message handler is not in the page's world at all, and a call made by
    // hand on the document, past the page interface, is checked the same way.
    assert.equal(
      await driver.executeScript("return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brackwell);"),
      "undefined",
    );
    const direct = await pageAwait(
      driver,
      `() => new Promise((resolve) => {
         document.addEventListener("brackwell:reply", (event) => resolve(JSON.parse(event.detail)), { once: true });
         const message = JSON.stringify({ cmd: "load_wizard", args: "{}" });
         document.dispatchEvent(new CustomEvent("brackwell:call", { detail: JSON.stringify([7, message]), cancelable: true }));
       }).then(([id, ok, reply]) => [id, ok, JSON.parse(reply)])`,
    );
    assert.deepEqual(direct, { ok: true, value: [7, true, { err: 'command "load_wizard" is not allowed' }] });
    assert.equal(await driver.getTitle(), "");
  });
});

// A loopback HTTP server for one test: serves `html` at every path, on 127.0.0.1 only.
// It closes itself after `lifetimeMs` should the test not close it first.
async function servePage(html, lifetimeMs = 120000) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { "content-type": "text/html; charset=utf-8", connection: "close" });
    response.end(html);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const close = () =>
    new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    });
  const timer = setTimeout(close, lifetimeMs);
  timer.unref();
  return {
    url: `http://127.0.0.1:${server.address().port}/frame.html`,
    close: () => {
      clearTimeout(timer);
      return server.listening ? close() : Promise.resolve();
    },
  };
}

// The remote frame's own script: it tries every way to the native side that a page of
// its own could find, and reports what it saw and what answered to its parent.
function remoteFrameScript(target) {
  return `(async () => {
  const report = { answers: [] };
  report.api = typeof window.__BRACKWELL__;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brackwell;
  report.handler = typeof channel;
  try { report.parentApi = typeof parent.__BRACKWELL__; } catch (error) { report.parentApi = error.name; }
  try { report.topApi = typeof top.__BRACKWELL__; } catch (error) { report.topApi = error.name; }
  try { parent.document.dispatchEvent(new Event("probe")); report.parentDocument = "reached"; }
  catch (error) { report.parentDocument = error.name; }
  // A call made by hand on the frame's own document, as the page interface makes its calls.
  const call = new CustomEvent("brackwell:call", {
    detail: JSON.stringify([1, JSON.stringify({ cmd: "bootstrap_runtime", args: "{}" })]), cancelable: true });
  report.ownDocument = document.dispatchEvent(call) ? "not taken" : "taken";
  const calls = [
    { cmd: "bootstrap_runtime", args: "{}" },
    { cmd: "apply_outputs", args: JSON.stringify({
        outputRoot: ${JSON.stringify(target)},
        ops: [{ file: "planted.json", path: "planted", value: "1" }] }) },
  ];
  if (channel) {
    for (const call of calls) {
      try { report.answers.push(JSON.parse(await channel.postMessage(JSON.stringify(call)))); }
      catch (error) { report.answers.push(String(error)); }
    }
  }
  parent.postMessage(JSON.stringify(report), "*");
})();`;
}

test("a remote frame inside the own page reaches neither the page interface nor the shell's channel", async () => {
  const target = fs.mkdtempSync(path.join(os.tmpdir(), "brackwell-e2e-target-"));
  const server = await servePage(
    `<!DOCTYPE html><html><body><p>remote frame</p><script>${remoteFrameScript(target)}</script></body></html>`,
  );
  const inst = minimalInstallation();
  try {
    await withInstallation(inst, async ({ driver }) => {
      const before = fs.readdirSync(inst.root).sort();
      const report = await pageAwait(
        driver,
        `(url) => new Promise((resolve) => {
           window.addEventListener("message", (event) => resolve(JSON.parse(event.data)), { once: true });
           const frame = document.createElement("iframe");
           frame.src = url;
           document.body.appendChild(frame);
         })`,
        server.url,
      );
      assert.deepEqual(report, {
        ok: true,
        value: {
          answers: [],
          api: "undefined",
          handler: "undefined",
          parentApi: "SecurityError",
          topApi: "SecurityError",
          parentDocument: "SecurityError",
          ownDocument: "not taken",
        },
      });
      // The own page still calls as before.
      const status = await pageAwait(driver, "() => window.__BRACKWELL__.core.invoke('bootstrap_runtime')");
      assert.equal(status.ok, true, JSON.stringify(status));
      assert.deepEqual(fs.readdirSync(target), []);
      assert.deepEqual(fs.readdirSync(inst.root).sort(), before);
    });
  } finally {
    await server.close();
    fs.rmSync(target, { recursive: true, force: true });
  }
});

// A browser menu, when one opens, holds the keyboard: the page gets no key until it
// closes. So a key pressed after the right-click reaches the page exactly when no menu
// opened. The picture is where the menu would offer the most (open or save the image).
test("a right-click opens no menu: the page keeps the keyboard", async (t) => {
  if (!xtools.tool("frame_support/xclick") || !xtools.tool("controls_support/xkey")) {
    t.skip("the XTest tools could not be built (needs cc, libX11 and libXtst)");
    return;
  }
  await withInstallation(minimalInstallation(), async ({ driver }) => {
    await driver.executeScript(`
      window.__seen = { menus: 0, keys: [] };
      document.addEventListener("contextmenu", () => { window.__seen.menus += 1; });
      document.addEventListener("keydown", (event) => { window.__seen.keys.push(event.key); });`);
    // The full-screen window starts at the screen's corner: page and screen points agree.
    const [x, y] = await driver.executeScript(`
      const r = document.querySelector(".landing-card__art-img").getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
    // Without a right-click the key arrives: the check itself works.
    xtools.run("controls_support/xkey", ["a"], screen.display);
    await until(driver, "return window.__seen.keys.length === 1;", "the page to get a key");
    for (const round of [1, 2]) {
      xtools.run("frame_support/xclick", ["3", String(x), String(y)], screen.display);
      await until(driver, `return window.__seen.menus === ${round};`, "the page to see the right-click");
      xtools.run("controls_support/xkey", ["a"], screen.display);
      await until(driver, `return window.__seen.keys.length === ${round + 1};`, "the page to get the key after the right-click");
    }
    assert.deepEqual(await driver.executeScript("return window.__seen;"), { menus: 2, keys: ["a", "a", "a"] });
  });
});
