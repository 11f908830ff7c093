"use strict";

// A step's videos start one at a time: the next gets its source once the one before has its
// first frame, has failed or has left, or after a short wait. A step passed through quickly
// (keys held down) starts few players, and a card that goes before its turn starts none.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, settle } = require("./wizard_page_env.js");
const { wizardOption, wizardAnswer, RUNTIME_STATUS: STATUS } = require("./wizard_fixtures.js");

function wizard() {
  return wizardAnswer([
    {
      id: "one",
      question: "One?",
      options: [
        wizardOption("a", { image: "a.webm" }),
        wizardOption("pic", { image: "pic.jpg" }),
        wizardOption("b", { image: "b.webm" }),
        wizardOption("still", { preview_still_from: "still.webm" }),
        wizardOption("c", { image: "c.webm" }),
      ],
    },
    { id: "two", question: "Two?", options: [wizardOption("d", { image: "d.webm" })] },
  ]);
}

async function openWizard() {
  const page = loadPage({ bootstrap_runtime: () => STATUS, load_wizard: () => wizard() });
  await settle();
  page.byId("landing-mods-button").click();
  await settle();
  return page;
}

// The file names of the grid's media that have a source, in card order.
function sourced(page) {
  const media = page.byId("options-grid").querySelectorAll("video, img");
  return media.filter((element) => element.src !== undefined).map((element) => element.src.split("/").pop());
}

test("a step's videos start one after another; a picture does not wait", async () => {
  const page = await openWizard();
  assert.deepEqual(sourced(page), ["a.webm", "pic.jpg"]);
  const video = (name) => page.byId("options-grid").querySelectorAll("video")
    .find((element) => element.src !== undefined && element.src.endsWith(name));
  const wait = () => page.timeouts.filter((timer) => !timer.cleared && timer.ms === page.run("PREVIEW_START_WAIT_MS"));
  assert.equal(wait().length, 1, "one wait, for the video starting");
  for (const [what, event, from, expected] of [
    ["its first frame", "loadeddata", "a.webm", ["a.webm", "pic.jpg", "b.webm"]],
    ["a failure (its card keeps a black frame)", "error", "b.webm", ["a.webm", "pic.jpg", "still.webm"]],
  ]) {
    video(from).dispatchEvent({ type: event });
    await settle();
    assert.deepEqual(sourced(page), expected, what);
    assert.equal(wait().length, 1, `${what}: the wait of the one before is over`);
  }
  // A still that neither loads nor fails holds the rest only for the wait.
  wait()[0].run();
  await settle();
  assert.deepEqual(sourced(page), ["a.webm", "pic.jpg", "still.webm", "c.webm"]);
});

test("videos whose cards go before their turn never start; the next step's start at once", async () => {
  const page = await openWizard();
  // Every source given to a video, in order.
  const given = [];
  const proto = Object.getPrototypeOf(page.byId("options-grid"));
  const setAttribute = proto.setAttribute;
  proto.setAttribute = function (name, value) {
    if (name === "src" && this.localName === "video") given.push(String(value).split("/").pop());
    setAttribute.call(this, name, value);
  };
  try {
    page.run("state.answers.set('one', 'a'); goModsNext()");
    await settle();
    assert.deepEqual(given, ["d.webm"], "the clip that was starting left with its card; the rest never started");
    assert.deepEqual(sourced(page), ["d.webm"]);
    page.run("goModsBack()");
    await settle();
    assert.deepEqual(given, ["d.webm", "a.webm"], "each showing starts again from its first");
    assert.deepEqual(sourced(page), ["a.webm", "pic.jpg"]);
  } finally {
    proto.setAttribute = setAttribute;
  }
});
