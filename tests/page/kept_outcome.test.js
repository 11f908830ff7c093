"use strict";

// A call that writes, under way when the page went: the page loaded in its place (same
// session storage) asks the shell for the call's kept reply instead of sending it again,
// and shows its outcome until the player closes the dialog.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, settle } = require("./wizard_page_env.js");
const { wizardOption, wizardAnswer, RUNTIME_STATUS } = require("./wizard_fixtures.js");

const PLACE_KEY = "brackwell.place";
const wizard = () => wizardAnswer([{ id: "one", question: "One?", options: [wizardOption("a"), wizardOption("b")] }]);

function commands(overrides = {}) {
  return { bootstrap_runtime: () => RUNTIME_STATUS, load_wizard: () => wizard(), ...overrides };
}

const place = (storage) => JSON.parse(storage.get(PLACE_KEY) || "null");
const dialogTitle = (page) => (page.document.body.classList.contains("screen-dialog") ? page.byId("dialog-title").textContent : null);

// The first page goes (its apply never answers) after Save on the only step.
async function pageThatWentDuringTheApply(storage) {
  const page = loadPage(commands({ apply_outputs: () => new Promise(() => {}) }), { storage });
  await settle();
  page.byId("landing-mods-button").click();
  await settle();
  page.byId("options-grid").querySelectorAll(".option-card")[1].click();
  page.byId("next-button").click();
  await settle();
  const call = page.calls.find((c) => c.name === "apply_outputs");
  assert.equal(typeof call.tag, "string");
  assert.deepEqual(place(storage).outcome, { command: "apply_outputs", tag: call.tag });
  return call.tag;
}

test("the wizard comes back with the apply's outcome from the shell, and sends nothing again", async () => {
  const cases = [
    { what: "applied", reply: { ok: null }, title: "Settings applied", next: "Save" },
    { what: "failed", reply: { err: "out.json: disk full" }, title: "Could not apply settings", text: "out.json: disk full", next: "Retry" },
    { what: "never sent", reply: undefined, title: "Could not apply settings", text: "nothing was written", next: "Retry" },
  ];
  for (const c of cases) {
    const storage = new Map();
    const tag = await pageThatWentDuringTheApply(storage);
    const again = loadPage(commands(), { storage, keptReplies: c.reply === undefined ? {} : { [tag]: c.reply } });
    await settle();
    assert.equal(dialogTitle(again), c.title, c.what);
    if (c.text) assert.match(again.byId("dialog-body").textContent, new RegExp(c.text), c.what);
    assert.equal(again.byId("next-button").textContent, c.next, c.what);
    assert.equal(again.run("JSON.stringify([...state.answers])"), '[["one","b"]]', c.what);
    assert.equal(again.calls.filter((call) => call.name === "apply_outputs").length, 0, c.what);

    // Closing the dialog clears the kept call: a later reload shows no outcome.
    assert.equal(place(storage).outcome.tag, tag, c.what);
    again.byId("dialog-actions").children[0].click();
    assert.equal((place(storage) || {}).outcome, undefined, c.what);
  }
});

test("a page that cannot ask the shell comes back at its place without an outcome", async () => {
  const storage = new Map();
  await pageThatWentDuringTheApply(storage);
  const again = loadPage(commands(), { storage });
  await settle();
  assert.equal(dialogTitle(again), null);
  assert.equal(again.run("state.current_step_id"), "one");
  assert.equal(again.byId("next-button").textContent, "Save");
});
