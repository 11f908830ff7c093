"use strict";

// The looping previews' backstop: a shown clip whose playback time stands still too long
// (a pass that reached its end and never ended, a play() that was refused, a clip held on
// one frame) is replaced by a fresh element with the same source and fades; the old one is
// let go without a pause or a seek.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, settle } = require("./wizard_page_env.js");
const { wizardOption, wizardAnswer, RUNTIME_STATUS: STATUS } = require("./wizard_fixtures.js");

test("previewLoopStall: a clip stands still too long at its end, or anywhere for its length and a grace", () => {
  const { run: page } = loadPage({ bootstrap_runtime: () => STATUS });
  const stall = (record, time, duration, now) =>
    page(`previewLoopStall(${JSON.stringify(record)}, ${time}, ${duration}, ${now})`);
  const end = page("PREVIEW_END_STALL_S");
  const grace = page("PREVIEW_STALL_GRACE_S");
  const unknown = page("PREVIEW_UNKNOWN_LENGTH_S");
  const cases = [
    // [what, record, time, duration, now, stalled, since]
    ["first look", null, 1, 4, 10, false, 10],
    ["time moved", { time: 1, since: 2 }, 1.25, 4, 10, false, 10],
    ["time went back (a new pass)", { time: 3.9, since: 2 }, 0.1, 4, 10, false, 10],
    ["mid-clip, not yet", { time: 1, since: 10 }, 1, 4, 10 + 4 + grace - 0.01, false, 10],
    ["mid-clip, length and grace", { time: 1, since: 10 }, 1, 4, 10 + 4 + grace, true, 10],
    ["at its end, not yet", { time: 4, since: 10 }, 4, 4, 10 + end - 0.01, false, 10],
    ["at its end", { time: 4, since: 10 }, 4, 4, 10 + end, true, 10],
    ["a few hundredths below its end", { time: 3.97, since: 10 }, 3.97, 4, 10 + end, true, 10],
    ["length unknown", { time: 0, since: 10 }, 0, NaN, 10 + unknown + grace, true, 10],
    ["length unknown, not yet", { time: 0, since: 10 }, 0, NaN, 10 + unknown + grace - 0.01, false, 10],
    ["time unreadable counts as 0", { time: 0, since: 10 }, NaN, 0.3, 10 + 0.3 + grace, true, 10],
  ];
  for (const [what, record, time, duration, now, stalled, since] of cases) {
    const answer = stall(record, time, duration, now);
    assert.equal(answer.stalled, stalled, what);
    assert.equal(answer.record.since, since, what);
  }
});

// One step with a looping clip (and a badge) and a still; a second step with an image.
function wizard() {
  return wizardAnswer([
    {
      id: "one",
      question: "One?",
      options: [
        wizardOption("clip", { image: "clip.webm", badge: "New", preview_fade_in_ms: 300 }),
        wizardOption("still", { preview_still_from: "still.webm" }),
      ],
    },
    { id: "two", question: "Two?", options: [wizardOption("pic", { image: "pic.jpg" })] },
  ], 400);
}

// Records what is done to a video: sources set, loads, pauses, seeks.
function spy(video, log) {
  let time = 0;
  Object.defineProperty(video, "currentTime", {
    get: () => time,
    set: (value) => {
      log.push(["seek", value]);
      time = value;
    },
  });
  video.seekTo = (value) => (time = value);
  video.pause = () => log.push(["pause"]);
  video.load = () => log.push(["load", video.isConnected, video.getAttribute("src")]);
  return video;
}

async function openClip() {
  const page = loadPage({ bootstrap_runtime: () => STATUS, load_wizard: () => wizard() });
  await settle();
  page.byId("landing-mods-button").click();
  await settle();
  const clip = () => page.byId("options-grid").querySelector("video.option-card__video");
  // Videos start one at a time: here each has its first frame at once.
  for (const video of page.byId("options-grid").querySelectorAll("video")) {
    video.dispatchEvent({ type: "loadeddata" });
    await settle();
  }
  return { page, clip };
}

test("a clip that stands at its end is replaced by a fresh one, the old one let go", async () => {
  const { page, clip } = await openClip();
  assert.equal(page.intervals.length, 1, "one watch for every preview");
  const watch = (now) => page.run(`watchPreviewLoops(${now})`);
  const log = [];
  const old = spy(clip(), log);
  const preview = old.parentNode;
  old.setAttribute("src", old.src);
  old.duration = 2;
  old.paused = false;
  old.readyState = 4;

  // Playing: the time moves, nothing happens.
  for (const [now, time] of [[0, 0.2], [0.5, 0.7], [1, 1.2], [1.5, 1.7], [2, 2]]) {
    old.seekTo(time);
    watch(now);
  }
  assert.equal(clip(), old);
  // The end is reached and `ended` never comes: replaced once it has stood there long enough.
  watch(2 + page.run("PREVIEW_END_STALL_S"));
  const fresh = clip();
  assert.notEqual(fresh, old);
  assert.equal(preview.children[0], fresh, "in the old one's place, before the badge");
  assert.ok(preview.children[1].classList.contains("option-card__badge"));
  assert.equal(fresh.loop, false);
  assert.equal(fresh.muted, true);
  await settle();
  assert.equal(fresh.src, "file:///proj/clip.webm");
  assert.equal(fresh.paused, false, "playing");
  // Same fades: the option's fade-in of 300 ms.
  fresh.duration = 2;
  fresh.currentTime = 0.15;
  fresh.dispatchEvent({ type: "timeupdate" });
  assert.equal(fresh.style.opacity, "0.5");
  // The old one: out of the document, its source taken away and loaded (its player ends);
  // never paused or seeked.
  assert.equal(old.isConnected, false);
  assert.deepEqual(log, [["load", false, null]]);
  // The old one's events find nothing to do.
  old.dispatchEvent({ type: "ended" });
  old.dispatchEvent({ type: "error" });
  assert.equal(clip(), fresh);
});

test("a clip whose play() was refused, or that holds one frame, is replaced after its length and a grace", async () => {
  for (const [what, paused, time] of [["refused", true, 0], ["held mid-fade", false, 0.1]]) {
    const { page, clip } = await openClip();
    const old = spy(clip(), []);
    old.duration = 3;
    old.readyState = 4;
    old.paused = paused;
    old.seekTo(time);
    const limit = 3 + page.run("PREVIEW_STALL_GRACE_S");
    page.run("watchPreviewLoops(100)");
    page.run(`watchPreviewLoops(${100 + limit - 0.1})`);
    assert.equal(clip(), old, what);
    page.run(`watchPreviewLoops(${100 + limit})`);
    assert.notEqual(clip(), old, what);
    assert.equal(old.isConnected, false, what);
  }
});

test("stills and pictures are never restarted; a hidden page restarts nothing", async () => {
  const { page, clip } = await openClip();
  const still = page.byId("options-grid").querySelector("video.option-card__video--still");
  const video = clip();
  video.duration = 1;
  video.readyState = 4;
  still.duration = 1;
  still.readyState = 4;
  page.document.hidden = true;
  for (let now = 0; now < 30; now += 0.5) page.run(`watchPreviewLoops(${now})`);
  assert.equal(clip(), video, "hidden: nothing is judged");
  page.document.hidden = false;
  for (let now = 30; now < 60; now += 0.5) page.run(`watchPreviewLoops(${now})`);
  assert.notEqual(clip(), video);
  assert.equal(page.byId("options-grid").querySelector("video.option-card__video--still"), still);
});

test("a clip without a frame to show yet is left to load, and judged from when it has one", async () => {
  const { page, clip } = await openClip();
  const video = clip();
  video.duration = 1;
  video.readyState = 1;
  const grace = page.run("PREVIEW_STALL_GRACE_S");
  for (let now = 0; now < 30; now += 0.5) page.run(`watchPreviewLoops(${now})`);
  assert.equal(clip(), video);
  video.readyState = 2;
  page.run("watchPreviewLoops(30)");
  page.run(`watchPreviewLoops(${30 + 1 + grace - 0.1})`);
  assert.equal(clip(), video);
  page.run(`watchPreviewLoops(${30 + 1 + grace})`);
  assert.notEqual(clip(), video);
});
