"use strict";

// When a step's cards go, their media go with them: every video that leaves the document
// (a step change, the landing screen, a failed load) has its source taken away and is
// loaded again once it is out, so that its player and decoding threads end at once.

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
        wizardOption("b", { image: "b.WEBM" }),
        wizardOption("c", { preview_still_from: "c.webm" }),
        wizardOption("d", { image: "d.jpg" }),
      ],
    },
    { id: "two", question: "Two?", options: [wizardOption("e", { image: "e.webm" })] },
  ]);
}

// The grid's videos, each logging its loads: [in the document, its src attribute].
function watchVideos(page) {
  const videos = page.byId("options-grid").querySelectorAll("video");
  const loads = new Map();
  for (const video of videos) {
    video.setAttribute("src", video.src);
    loads.set(video, []);
    video.load = () => loads.get(video).push([video.isConnected, video.getAttribute("src")]);
  }
  return { videos, loads };
}

// An editor of no actions: enough to show its screen.
const CONTROLS = {
  portable_root: "/inst", actions: [], bindings: {}, blacklist: [], reserved: [], diverged: false,
  activation: {}, keybinds_error: null,
};

async function openWizard() {
  const page = loadPage({
    bootstrap_runtime: () => STATUS,
    load_wizard: () => wizard(),
    load_controls: () => CONTROLS,
  });
  await settle();
  page.byId("landing-mods-button").click();
  await settle();
  return page;
}

test("the videos of a step are let go when the step changes or another screen shows", async () => {
  for (const [what, leave] of [
    ["Next", "state.answers.set('one', 'a'); goModsNext()"],
    ["Back to the landing screen", "goModsBack()"],
    // As from the dialog after an apply: the hidden step would play on under the editor.
    ["the controls editor", "startFlow(enterControlsFlow)"],
    ["the error screen", "showFatalError('boom')"],
  ]) {
    const page = await openWizard();
    const { videos, loads } = watchVideos(page);
    assert.equal(videos.length, 3, "two clips and a still");
    page.run(leave);
    await settle();
    const shown = page.byId("options-grid").querySelectorAll("video");
    for (const video of videos) {
      assert.deepEqual(loads.get(video)[0], [false, null], `${what}: out of the document, then no source, then load`);
      // A video let go may be used again, but only on a card now shown.
      if (video.isConnected) assert.ok(shown.includes(video), what);
    }
    // Off the wizard none is kept for its next cards: they would only hold memory.
    if (what !== "Next") assert.equal(page.run("previewVideoPool.length"), 0, what);
  }
});

test("the next step's address builds for the old cards set no source", async () => {
  const page = loadPage({ bootstrap_runtime: () => STATUS, load_wizard: () => wizard() });
  await settle();
  // Addresses are built only when the test lets them.
  const held = [];
  const join = page.context.__BRACKWELL__.path.join;
  page.context.__BRACKWELL__.path.join = (...parts) => new Promise((resolve) => held.push(() => resolve(join(...parts))));
  page.byId("landing-mods-button").click();
  await settle();
  const old = page.byId("options-grid").querySelectorAll("video");
  page.run("state.answers.set('one', 'a'); goModsNext()");
  for (let turn = 0; turn < 2; turn += 1) {
    await settle();
    held.splice(0).forEach((release) => release());
  }
  await settle();
  // The next step's clip is one of the old videos, used again: it has its new source only.
  const current = page.byId("options-grid").querySelectorAll("video");
  assert.equal(current.length, 1);
  assert.ok(old.includes(current[0]));
  assert.deepEqual(old.map((video) => video.src).filter((src) => src !== undefined), ["file:///proj/e.webm"]);
});

test("a video that fails to load is let go as it leaves", async () => {
  const page = await openWizard();
  const { videos, loads } = watchVideos(page);
  videos[0].dispatchEvent({ type: "error" });
  videos[2].dispatchEvent({ type: "error" });
  assert.equal(videos[0].isConnected, false);
  assert.deepEqual(loads.get(videos[0]), [[false, null]]);
  assert.deepEqual(loads.get(videos[2]), [[false, null]]);
  assert.deepEqual(loads.get(videos[1]), [], "the others play on");
  assert.equal(page.byId("options-grid").querySelectorAll("video").length, 1);
});

test("videos are used again, keeping nothing of their last card", async () => {
  const page = await openWizard();
  let made = 0;
  const createElement = page.document.createElement.bind(page.document);
  page.document.createElement = (tag) => {
    if (tag === "video") made += 1;
    return createElement(tag);
  };
  for (let round = 0; round < 4; round += 1) {
    page.run("state.answers.set('one', 'a'); goModsNext()");
    await settle();
    page.run("goModsBack()");
    await settle();
    for (const video of page.byId("options-grid").querySelectorAll("video")) video.dispatchEvent({ type: "loadeddata" });
    await settle();
  }
  assert.equal(made, 0, "no new videos: the first showing's three serve every step");
  const videos = page.byId("options-grid").querySelectorAll("video");
  assert.equal(videos.length, 3);
  for (const video of videos) {
    const still = video.classList.contains("option-card__video--still");
    for (const [event, count] of [["ended", still ? 0 : 1], ["timeupdate", still ? 0 : 1], ["error", 1]]) {
      const listeners = (video.listeners.get(event) || []).length;
      assert.equal(listeners, count, `${video.className}: ${event} listeners of this use only`);
    }
    if (still) assert.equal(video.style.opacity, "", "a still has no fade");
    assert.equal(video.style.filter, still ? "grayscale(1) brightness(0.4)" : "");
  }
});
