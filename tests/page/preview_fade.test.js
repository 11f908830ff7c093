"use strict";

// The fades of a looping preview follow every painted frame, on the stand-in document
// with a fake video: the animation frames read the playback time while the clip plays
// and is in the document, also where the video has a frame callback that never calls
// back (as WebKitGTK's, painting without acceleration).

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, settle } = require("./wizard_page_env.js");
const { wizardOption, wizardAnswer, RUNTIME_STATUS: STATUS } = require("./wizard_fixtures.js");

// One step whose only card plays a 2 s clip with fades of 400 ms.
function wizard() {
  return wizardAnswer([
    { id: "one", question: "One?", options: [wizardOption("clip", { image: "clip.webm" })] },
    { id: "two", question: "Two?", options: [wizardOption("still")] },
  ], 400);
}

// The page with its animation frames held in `queue` until the test runs them;
// `silentVideoFrames` gives the video a frame callback that is never called back.
async function openClip({ silentVideoFrames }) {
  const page = loadPage({ bootstrap_runtime: () => STATUS, load_wizard: () => wizard() });
  await settle();
  const queue = [];
  page.context.requestAnimationFrame = (callback) => queue.push(callback);
  const proto = Object.getPrototypeOf(page.byId("options-grid"));
  const requests = [];
  if (silentVideoFrames) proto.requestVideoFrameCallback = function (callback) { requests.push(callback); return requests.length; };
  page.byId("landing-mods-button").click();
  await settle();
  const video = page.byId("options-grid").querySelector("video");
  video.duration = 2;
  return { page, video, queue, requests, restore: () => delete proto.requestVideoFrameCallback };
}

const runFrames = (queue) => queue.splice(0).forEach((callback) => callback(0));

for (const silentVideoFrames of [false, true]) {
  const what = silentVideoFrames ? "with a video frame callback that never comes" : "without a video frame callback";
  test(`an animation frame loop reads the playback time while the clip plays, ${what}`, async () => {
    const { page, video, queue, restore } = await openClip({ silentVideoFrames });
    try {
      runFrames(queue); // the grid's layout frame
      video.paused = false;
      video.dispatchEvent({ type: "play" });
      video.dispatchEvent({ type: "playing" });
      assert.equal(queue.length, 1, "one loop, however many events say it plays");
      const opacities = [];
      for (const time of [0.05, 0.3, 1.75, 1.95]) {
        video.currentTime = time;
        runFrames(queue);
        opacities.push(Math.round(Number(video.style.opacity) * 1000) / 1000);
      }
      assert.deepEqual(opacities, [0.125, 0.75, 0.625, 0.125]);
      assert.equal(queue.length, 1);

      // Paused: the loop ends; playing again starts it anew.
      video.paused = true;
      runFrames(queue);
      assert.equal(queue.length, 0);
      video.paused = false;
      video.dispatchEvent({ type: "play" });
      video.currentTime = 1;
      runFrames(queue);
      assert.equal(video.style.opacity, "1");
      assert.equal(queue.length, 1);

      // Ended (a clip that does not loop by itself): the loop ends.
      video.ended = true;
      runFrames(queue);
      assert.equal(queue.length, 0);
      video.ended = false;
      video.dispatchEvent({ type: "playing" });
      assert.equal(queue.length, 1);

      // Gone from the document: the loop ends.
      page.run("state.answers.set('one', 'clip'); goModsNext()");
      assert.equal(video.isConnected, false);
      runFrames(queue);
      runFrames(queue); // the new step's layout frame
      assert.equal(queue.length, 0);
    } finally {
      restore();
    }
  });
}
