"use strict";

// The page frame: start-up, screens, error screen, version note and dialog,
// run against the real page document in a stand-in DOM.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, settle } = require("./wizard_page_env.js");

const BASES = ["screen-landing", "screen-error", "screen-controls", "screen-question"];

function status(overrides = {}) {
  return {
    portable_root: "/games/thornbury",
    mod_config_drift: { has_drift: false, entries: [], summary: "" },
    version_note: null,
    ...overrides,
  };
}

function shownSections(page) {
  return ["screen-landing", "screen-error", "screen-controls", "screen-dialog", "screen-question"]
    .filter((id) => page.byId(id).getAttribute("aria-hidden") !== "true");
}

function bodyClasses(page) {
  return page.document.body.className.split(/\s+/).filter(Boolean);
}

async function started(answer = () => status()) {
  const page = loadPage({ bootstrap_runtime: answer });
  await settle();
  return page;
}

test("before start-up finishes the document shows only the landing screen", () => {
  const page = loadPage({ bootstrap_runtime: () => new Promise(() => {}) });
  assert.deepEqual(bodyClasses(page), ["screen-landing"]);
  assert.deepEqual(shownSections(page), ["screen-landing"]);
  // The static texts are filled before the command answers.
  assert.equal(page.document.querySelectorAll("[data-ui]").length, 23);
  for (const element of page.document.querySelectorAll("[data-ui]")) {
    assert.notEqual(element.textContent, "", element.getAttribute("data-ui"));
  }
  assert.equal(page.document.title, "Brackwell");
  assert.deepEqual(page.windowCalls, []);
});

test("a successful start-up fills the state and the landing screen, then shows the window", async () => {
  const drift = { has_drift: true, entries: [{ mod_id: "vexa_gear" }], summary: "1 mod" };
  const page = await started(() => status({ mod_config_drift: drift }));
  assert.deepEqual(page.calls, [{ name: "bootstrap_runtime", args: undefined }]);
  assert.equal(page.run("state.outputRoot"), "/games/thornbury");
  assert.equal(page.run("state.modConfigDrift").summary, "1 mod");
  assert.equal(page.run("state.versionNote"), null);
  assert.deepEqual(bodyClasses(page), ["screen-landing"]);
  assert.deepEqual(shownSections(page), ["screen-landing"]);
  assert.deepEqual(page.windowCalls, [["setTitle", "Brackwell"], ["setFullscreen", true], ["show"]]);
  const note = page.byId("landing-version-note");
  assert.equal(note.hidden, true);
  assert.equal(note.textContent, "");
  assert.equal(page.byId("landing-version").textContent, "v0.1.0");
  const products = page.document.querySelectorAll("[data-ui]").filter((e) => e.getAttribute("data-ui") === "app.productName");
  assert.deepEqual(products.map((e) => e.textContent), ["Brackwell", "Brackwell", "Brackwell"]);
});

test("the version note is plain text and hidden when null, absent or empty", async () => {
  const note = "<b>TB HUD</b> is a different version than this setup tool.";
  const shown = await started(() => status({ version_note: note }));
  assert.equal(shown.byId("landing-version-note").textContent, note);
  assert.equal(shown.byId("landing-version-note").innerHTML, note);
  assert.equal(shown.byId("landing-version-note").hidden, false);

  for (const answer of [status({ version_note: "" }), (() => { const s = status(); delete s.version_note; return s; })()]) {
    const page = await started(() => answer);
    assert.equal(page.byId("landing-version-note").hidden, true);
    assert.equal(page.byId("landing-version-note").textContent, "");
  }
});

test("a failed start-up lists its messages on the error screen and still shows the window", async () => {
  const cases = [
    [
      () => Promise.reject({ errors: ["Required file not found: /a/controls.json", "Required file not found: /a/thornbury/keybind_actions.json"] }),
      ["Required file not found: /a/controls.json", "Required file not found: /a/thornbury/keybind_actions.json"],
    ],
    [() => Promise.reject("Could not find \"portable.txt\" in the folder containing this program."),
      ["Could not find \"portable.txt\" in the folder containing this program."]],
    [() => Promise.reject({ errors: "not a list" }), ["[object Object]"]],
    [() => Promise.reject(42), ["42"]],
    [() => null, ["TypeError: Cannot read properties of null (reading 'portable_root')"]],
  ];
  for (const [answer, messages] of cases) {
    const page = await started(answer);
    const items = page.byId("error-list").children;
    assert.deepEqual(items.map((item) => item.textContent), messages);
    assert.ok(items.every((item) => item.localName === "li"));
    assert.deepEqual(bodyClasses(page), ["screen-error"]);
    assert.deepEqual(shownSections(page), ["screen-error"]);
    assert.deepEqual(page.windowCalls, [["setFullscreen", true], ["show"]]);
  }
});

test("markup in an error message is shown as typed", async () => {
  const page = await started(() => Promise.reject({ errors: ["<b>bad</b> & worse"] }));
  const item = page.byId("error-list").children[0];
  assert.equal(item.textContent, "<b>bad</b> & worse");
  assert.equal(item.html, undefined);
});

test("without the window part start-up still fills and shows the landing screen", async () => {
  const page = loadPage({ bootstrap_runtime: () => status({ version_note: "Note." }) });
  delete page.context.__BRACKWELL__.window;
  await settle();
  assert.deepEqual(shownSections(page), ["screen-landing"]);
  assert.equal(page.byId("landing-version-note").textContent, "Note.");
  assert.deepEqual(page.windowCalls, []);
  page.run("quitApp(); goMenu();");
  await settle();
  assert.deepEqual(page.windowCalls, []);
});

// The page's three ways to the shell: a command (without arguments, with them, tagged so
// that the shell keeps its reply), a path join and a local file's address.
test("call_command, join_path and local_file_address go to the shell as the page calls them", async () => {
  const page = await started();
  const joined = await page.run(`
    call_command("bootstrap_runtime", { a: 1 });
    call_command("bootstrap_runtime", { b: 2 }, "t-1");
    join_path("/games/vexa", "thornbury/a.png");
  `);
  assert.equal(joined, "/games/vexa/thornbury/a.png");
  assert.deepEqual(JSON.parse(JSON.stringify(page.calls)), [
    { name: "bootstrap_runtime" },
    { name: "bootstrap_runtime", args: { a: 1 } },
    { name: "bootstrap_runtime", args: { b: 2 }, tag: "t-1" },
  ]);
  assert.equal(page.run('local_file_address("/games/my mods/a.webm")'), "file:///games/my mods/a.webm");
  page.context.__BRACKWELL__.path.join = () => Promise.reject("no join");
  await assert.rejects(page.run('join_path("/games", "x")'), (error) => error === "no join");
});

test("the page's base screens are the document's sections but the dialog overlay, in its order", () => {
  const page = loadPage({ bootstrap_runtime: () => new Promise(() => {}) });
  const sections = page.document.querySelectorAll("section")
    .filter((section) => !section.classList.contains("screen--overlay"))
    .map((section) => section.id);
  assert.deepEqual(Array.from(page.run("BASE_SCREENS")), sections);
});

test("showScreen switches the base screen and leaves an open dialog open", async () => {
  const page = await started();
  page.run("showDialog({ title: 'Over' })");
  page.run("showScreen('screen-controls')");
  assert.deepEqual(bodyClasses(page).sort(), ["screen-controls", "screen-dialog"]);
  assert.deepEqual(shownSections(page), ["screen-controls", "screen-dialog"]);
  for (const id of BASES) page.run(`showScreen(${JSON.stringify(id)})`);
  assert.deepEqual(shownSections(page), ["screen-dialog", "screen-question"]);
  page.run("setScreenHidden('no-such-section', false)");
});

test("a dialog without buttons has one primary OK that only closes it", async () => {
  const page = await started();
  page.run("showDialog({ name: 'setKey', title: 'Set key: Jump', hint: 'Press any key', body: '', note: 'Esc<br />x' })");
  assert.equal(page.run("state.dialog"), "setKey");
  assert.equal(page.byId("dialog-title").textContent, "Set key: Jump");
  const body = page.byId("dialog-body");
  assert.ok(body.classList.contains("dialog__body--center"));
  assert.deepEqual(body.children.map((p) => [p.localName, p.className, p.innerHTML]),
    [["p", "dialog__hint", "Press any key"], ["p", "dialog__note", "Esc<br />x"]]);
  const buttons = page.byId("dialog-actions").children;
  assert.deepEqual(buttons.map((b) => [b.className, b.textContent]), [["btn btn--primary", "OK"]]);
  assert.ok(bodyClasses(page).includes("screen-dialog"));
  buttons[0].click();
  assert.equal(page.run("state.dialog"), null);
  assert.ok(!bodyClasses(page).includes("screen-dialog"));
  assert.equal(page.byId("screen-dialog").getAttribute("aria-hidden"), "true");
  assert.deepEqual(shownSections(page), ["screen-landing"]);
  page.run("closeDialog()");
  assert.equal(page.byId("screen-dialog").getAttribute("aria-hidden"), "true");
});

test("opening a dialog replaces the open one; a button's action may open the next", async () => {
  const page = await started();
  page.run(`
    globalThis.log = [];
    showDialog({
      name: "setKey", title: "First", hint: "Hint",
      buttons: [
        { label: "Stay", onClick: () => log.push("stay") },
        { label: "Next", primary: true, onClick: () => showDialog({ title: "Second", body: "B" }) },
      ],
    });`);
  const first = page.byId("dialog-actions").children;
  assert.deepEqual(first.map((b) => [b.className, b.textContent]), [["btn", "Stay"], ["btn btn--primary", "Next"]]);
  first[1].click();
  assert.equal(page.byId("dialog-title").textContent, "Second");
  assert.equal(page.run("state.dialog"), null);
  assert.ok(bodyClasses(page).includes("screen-dialog"));
  assert.equal(page.byId("screen-dialog").getAttribute("aria-hidden"), "false");
  assert.ok(!page.byId("dialog-body").classList.contains("dialog__body--center"));
  assert.deepEqual(page.byId("dialog-body").children.map((p) => p.className), ["dialog__text"]);
  assert.deepEqual(page.byId("dialog-actions").children.map((b) => b.textContent), ["OK"]);
  assert.equal(page.run("log.length"), 0);

  page.run("showDialog({ title: 'Empty', buttons: [] })");
  assert.deepEqual(page.byId("dialog-actions").children, []);
  assert.deepEqual(page.byId("dialog-body").children, []);
});

test("Exit closes the window; goMenu resets the title and shows the landing screen", async () => {
  const page = await started();
  page.windowCalls.length = 0;
  page.byId("landing-exit-button").click();
  await settle();
  assert.deepEqual(page.windowCalls, [["close"]]);
  page.run("showFatalError('x'); goMenu()");
  await settle();
  assert.deepEqual(shownSections(page), ["screen-landing"]);
  assert.deepEqual(page.windowCalls.slice(1), [["setTitle", "Brackwell"]]);
});

test("an open dialog makes the screens beneath inert, takes the focus and gives it back", async () => {
  const page = await started();
  const exit = page.byId("landing-exit-button");
  exit.focus();
  page.run('showDialog({ title: "Q", buttons: [{ label: "One" }, { label: "Two", primary: true }, { label: "Three" }] })');
  assert.deepEqual(BASES.filter((id) => page.byId(id).inert === true), BASES);
  const buttons = page.byId("dialog-actions").children;
  assert.equal(page.document.activeElement, buttons[1], "the primary button has the focus");
  const tab = (shiftKey) => {
    const event = { type: "keydown", key: "Tab", shiftKey };
    page.document.dispatchEvent(event);
    assert.equal(event.defaultPrevented, true);
    return page.document.activeElement.textContent;
  };
  assert.deepEqual([tab(false), tab(false), tab(true), tab(true)], ["Three", "One", "Three", "Two"]);
  // A dialog replacing the open one keeps where the focus goes back to.
  page.run('showDialog({ title: "R" })');
  assert.equal(page.document.activeElement.textContent, "OK");
  page.byId("dialog-actions").children[0].click();
  assert.deepEqual(BASES.filter((id) => page.byId(id).inert === true), []);
  assert.equal(page.document.activeElement, exit);
  // Without a dialog, Tab is left alone within the screen and goes round at its ends.
  const key = (shiftKey) => {
    const event = { type: "keydown", key: "Tab", shiftKey };
    page.document.dispatchEvent(event);
    return [event.defaultPrevented, page.document.activeElement.id];
  };
  assert.deepEqual(key(false), [true, "landing-mods-button"]);
  assert.deepEqual(key(false), [false, "landing-mods-button"]);  // the browser moves it on
  assert.deepEqual(key(true), [true, "landing-exit-button"]);
});

test("a held key's repeats never press a focused button again", async () => {
  const page = await started();
  const event = { type: "keydown", key: "Enter", repeat: true, target: page.byId("landing-exit-button") };
  page.document.dispatchEvent(event);
  assert.equal(event.defaultPrevented, true);
  const first = { type: "keydown", key: "Enter", repeat: false, target: page.byId("landing-exit-button") };
  page.document.dispatchEvent(first);
  assert.equal(first.defaultPrevented, false);
});

test("a message with line feeds keeps its lines; source excerpt lines are marked", async () => {
  const message = "wizard.toml: TOML parse error at line 6, column 12\n  |\n6 | question = = \"x\"\n  |            ^\nbad value";
  const page = await started(() => Promise.reject({ errors: [message, "one line"] }));
  const items = page.byId("error-list").children;
  assert.equal(items[0].textContent, message);
  assert.deepEqual(items[0].children.map((span) => span.className.includes("error-list__line--source")),
    [false, true, true, true, false]);
  assert.equal(items[1].textContent, "one line");
  assert.equal(items[1].children.length, 0);
});
