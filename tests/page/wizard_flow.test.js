"use strict";

// The wizard on the page, run against the stand-in document: entry, the
// footer, Next/Back, the keys, the apply and its dialogs, and the cards.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, settle } = require("./wizard_page_env.js");
const { wizardOption } = require("./wizard_fixtures.js");

function option(id, extra = {}) {
  return wizardOption(id, { label: "Label " + id, ...extra });
}

function fixtureWizard() {
  return {
    meta: {
      title: "Fixture mods",
      preview_fade_in_ms: 500,
      preview_fade_out_ms: 500,
      preview_letterbox_step_id: null,
      preview_letterbox_option_id: null,
    },
    project_dir: "/proj",
    steps: [
      { id: "gated", question: "Never first", show_if: { mode: "hard" }, options: [option("g")] },
      {
        id: "mode",
        question: "Which mode?",
        show_if: null,
        options: [
          option("easy", { badge: "Tip", description: "Gentle", image: "easy.jpg", presets: { finish: "b" } }),
          option("hard", { badge: "", description: "", image: "hard.webm" }),
          option("third", { preview_still_from: "  still.webm  ", image: "nope.jpg" }),
        ],
      },
      {
        id: "finish",
        question: "Finish?",
        show_if: {},
        options: [option("a"), option("b"), option("only_hard", { show_if: { mode: "hard" } })],
      },
    ],
  };
}

async function openWizard(wizard = fixtureWizard(), { drift = false, apply } = {}) {
  const page = loadPage({
    bootstrap_runtime: () => ({
      portable_root: "/root",
      mod_config_drift: { has_drift: drift, entries: [], summary: "" },
      version_note: null,
    }),
    load_wizard: () => JSON.parse(JSON.stringify(wizard)),
    apply_outputs: apply || (() => null),
  });
  await settle();
  page.byId("landing-mods-button").click();
  await settle();
  return page;
}

const cards = (page) => page.byId("options-grid").querySelectorAll(".option-card");
const cardIds = (page) => cards(page).map((card) => card.dataset.optionId);
const nextButton = (page) => page.byId("next-button");
const bodyHas = (page, name) => page.document.body.classList.contains(name);
const dialogButtons = (page) => page.byId("dialog-actions").children.map((b) => b.textContent);

test("entry opens on the first visible step with the wizard's title", async () => {
  const page = await openWizard();
  assert.ok(bodyHas(page, "screen-question"));
  assert.equal(page.byId("screen-question").getAttribute("aria-hidden"), "false");
  assert.equal(page.run("state.current_step_id"), "mode");
  assert.equal(page.byId("question-text").textContent, "Which mode?");
  assert.deepEqual(cardIds(page), ["easy", "hard", "third"]);
  assert.deepEqual(page.windowCalls.filter(([what]) => what === "setTitle").at(-1), ["setTitle", "Fixture mods"]);
  assert.equal(page.run("state.outputRoot"), "/root");
  assert.equal(nextButton(page).textContent, "Next");
  assert.equal(nextButton(page).disabled, true);
  assert.equal(page.byId("progress-bar-fill").style.width, "50%");
  assert.equal(page.byId("progress-bar").getAttribute("aria-valuenow"), "50");
});

test("the cards: selection marks, badge, description, one card in the tab order", async () => {
  const page = await openWizard();
  const [easy, hard, third] = cards(page);
  assert.equal(easy.getAttribute("aria-pressed"), "false");
  assert.equal(easy.type, "button");
  const preview = easy.children[0];
  assert.ok(preview.classList.contains("option-card__preview"));
  assert.ok(preview.classList.contains("preview-thumb--crop"));
  assert.equal(preview.children[0].localName, "img");
  assert.equal(preview.children[1].textContent, "Tip");
  assert.ok(preview.children[1].classList.contains("option-card__badge"));
  assert.deepEqual(easy.children.slice(1).map((c) => c.className), ["option-card__label", "option-card__description"]);
  // An empty badge and an empty description leave no element.
  assert.equal(hard.children.length, 2);
  assert.equal(hard.children[0].children.length, 1);
  assert.equal(hard.children[0].children[0].localName, "video");
  assert.equal(hard.children[0].children[0].autoplay, true);
  // The still wins over the image; its blanks are trimmed.
  const still = third.children[0].children[0];
  assert.ok(still.classList.contains("option-card__video--still"));
  assert.equal(still.style.filter, "grayscale(1) brightness(0.4)");
  // Videos start one at a time: the still once the clip before it has its first frame.
  hard.children[0].children[0].dispatchEvent({ type: "loadeddata" });
  await settle();
  assert.equal(still.src, "file:///proj/still.webm");
  assert.equal(easy.children[0].children[0].src, "file:///proj/easy.jpg");

  assert.deepEqual(cards(page).map((c) => c.tabIndex), [0, -1, -1]);
  assert.equal(page.document.activeElement, easy);

  hard.click();
  assert.equal(page.run('state.answers.get("mode")'), "hard");
  assert.deepEqual(cards(page).map((c) => c.getAttribute("aria-pressed")), ["false", "true", "false"]);
  assert.ok(hard.classList.contains("option-card--selected"));
  assert.deepEqual(cards(page).map((c) => c.tabIndex), [-1, 0, -1]);
  assert.equal(page.run("state.focusedCardIndex"), 1);
  assert.equal(nextButton(page).disabled, false);
  // The selection showed the gated step: the footer follows, the progress bar waits for a render.
  assert.equal(page.byId("progress-bar-fill").style.width, "50%");
});

// WebKitGTK's own looping (the element's loop attribute) seeks the clip while it still plays,
// which can deadlock its web process: the page starts each pass itself once the clip has
// ended and stopped.
test("a looping preview starts each pass itself once the clip has ended, never by the element's loop", async () => {
  const page = await openWizard();
  const video = cards(page)[1].children[0].children[0];
  await settle();
  assert.equal(video.loop, false);
  assert.equal(video.paused, false, "the preview plays by itself");
  const seeks = [];
  Object.defineProperty(video, "currentTime", {
    configurable: true,
    get: () => 2,
    set: (value) => seeks.push(value),
  });
  for (let pass = 0; pass < 3; pass += 1) {
    video.paused = true; // what the browser does at the end of a clip that does not loop
    video.dispatchEvent({ type: "ended" });
    assert.equal(video.paused, false, "the next pass plays (from the beginning, as an ended clip does)");
  }
  assert.deepEqual(seeks, [], "and the page seeks nothing itself");
  // A clip that ended in a card that has gone is left alone.
  cards(page)[0].click();
  page.byId("next-button").click();
  assert.equal(page.run("state.current_step_id"), "finish");
  video.paused = true;
  video.dispatchEvent({ type: "ended" });
  assert.equal(video.paused, true);
});

test("the error fallback leaves an empty black frame with its badge", async () => {
  const page = await openWizard();
  const preview = cards(page)[0].children[0];
  const image = preview.children[0];
  image.dispatchEvent({ type: "error" });
  assert.deepEqual(preview.children.map((c) => c.className), ["option-card__badge badge"]);
});

// The shell paints without OpenGL, where WebKitGTK's video can deadlock when a script pauses
// or moves a playing video: the page may only move a still that never played.
test("the page never pauses or moves a playing preview: looping, parking, Next and Back", async () => {
  const page = await openWizard();
  const touched = [];
  const proto = Object.getPrototypeOf(cards(page)[0]);
  const pause = proto.pause;
  proto.pause = function () {
    if (!this.paused) touched.push(["pause", this.className]);
    pause.call(this);
  };
  Object.defineProperty(proto, "currentTime", {
    configurable: true,
    get() { return this.time ?? 0; },
    set(value) {
      if (!this.paused) touched.push(["move", this.className]);
      this.time = value;
    },
  });
  try {
    for (let round = 0; round < 2; round += 1) {
      await settle();
      const [, hard, third] = cards(page);
      const loop = hard.children[0].children[0];
      const still = third.children[0].children[0];
      assert.equal(loop.paused, false, "the looping preview plays");
      still.duration = 4;
      still.dispatchEvent({ type: "loadedmetadata" });
      still.dispatchEvent({ type: "seeked" });
      assert.equal(still.currentTime, 2, "the still parks on its middle frame");
      loop.dispatchEvent({ type: "timeupdate" });
      cards(page)[1].click();
      page.byId("next-button").click();
      assert.equal(page.run("state.current_step_id"), "finish");
      page.byId("back-button").click();
      assert.equal(page.run("state.current_step_id"), "mode");
    }
  } finally {
    proto.pause = pause;
    delete proto.currentTime;
  }
  assert.deepEqual(touched, []);
});

test("a still source that is no video, and a path the shell cannot join, give the black frame", async () => {
  const wizard = fixtureWizard();
  wizard.steps[1].options[0].preview_still_from = "clip.mp4";
  wizard.steps[1].options[1].image = "broken.jpg";
  const page = await openWizard(wizard);
  page.context.__BRACKWELL__.path.join = () => Promise.reject("no join");
  page.byId("next-button"); // re-render the step with the failing join
  page.run('renderStep(state.wizard.steps[1])');
  await settle();
  const [first, second] = cards(page);
  assert.equal(first.children[0].children.length, 1); // only the badge
  assert.equal(second.children[0].children.length, 0);
});

test("Next through the steps, presets shown selected, Save on the last, then applied", async () => {
  const page = await openWizard();
  cards(page)[0].click(); // easy, with the preset finish = b
  assert.equal(page.run('state.answers.get("finish")'), "b");
  page.byId("next-button").click();
  assert.equal(page.run("state.current_step_id"), "finish");
  assert.deepEqual(cardIds(page), ["a", "b"]);
  assert.equal(cards(page)[1].getAttribute("aria-pressed"), "true");
  assert.equal(page.document.activeElement, cards(page)[1]);
  assert.equal(nextButton(page).textContent, "Save");
  assert.equal(nextButton(page).disabled, false);
  assert.equal(page.byId("progress-bar-fill").style.width, "100%");

  page.byId("next-button").click();
  assert.equal(nextButton(page).textContent, "Applying\u2026");
  assert.equal(nextButton(page).disabled, true);
  assert.equal(page.byId("back-button").disabled, true);
  await settle();
  const call = page.calls.find((c) => c.name === "apply_outputs");
  assert.equal(call.args.outputRoot, "/root");
  assert.deepEqual(JSON.parse(JSON.stringify(call.args.ops)), [
    { file: "out.json", path: "p", value: "easy" },
    { file: "out.json", path: "p", value: "b" },
  ]);
  assert.ok(bodyHas(page, "screen-dialog"));
  assert.equal(page.byId("dialog-title").textContent, "Settings applied");
  assert.deepEqual(dialogButtons(page), ["Back to menu", "Configure keys", "Quit"]);
  assert.equal(nextButton(page).textContent, "Save");
  page.byId("dialog-actions").children[0].click();
  assert.ok(bodyHas(page, "screen-landing"));
});

test("a failed apply: the failure dialog, Retry even without an answer, Back clears it", async () => {
  let fail = true;
  const page = await openWizard(fixtureWizard(), {
    apply: () => (fail ? Promise.reject("out.json: Is a directory") : null),
  });
  cards(page)[1].click(); // hard: the gated step before this one shows, and only_hard
  page.run("goModsNext()");
  assert.equal(page.run("state.current_step_id"), "finish");
  cards(page)[2].click(); // only_hard
  page.run("goModsNext()");
  await settle();
  assert.equal(page.byId("dialog-title").textContent, "Could not apply settings");
  assert.equal(page.byId("dialog-body").children[0].innerHTML, "out.json: Is a directory");
  assert.deepEqual(dialogButtons(page), ["OK"]);
  page.byId("dialog-actions").children[0].click();
  assert.equal(nextButton(page).textContent, "Retry");
  assert.equal(nextButton(page).disabled, false);
  assert.equal(page.run("state.applyError"), "out.json: Is a directory");

  // Back clears the error; forward again reads Save.
  page.byId("back-button").click();
  assert.equal(page.run("state.current_step_id"), "mode");
  assert.equal(page.run("state.applyError"), null);
  page.run("goModsNext()");
  assert.equal(nextButton(page).textContent, "Save");
  page.run("goModsNext()");
  await settle();
  page.byId("dialog-actions").children[0].click();

  fail = false;
  page.byId("next-button").click();
  await settle();
  assert.equal(page.byId("dialog-title").textContent, "Settings applied");
  const ops = page.calls.filter((c) => c.name === "apply_outputs").at(-1).args.ops;
  assert.deepEqual(Array.from(ops, (op) => op.value), ["hard", "only_hard"]);
});

test("an error text with markup is escaped in the failure dialog", async () => {
  const page = await openWizard(fixtureWizard(), { apply: () => Promise.reject("<b>x</b> & y") });
  cards(page)[0].click();
  page.run("goModsNext()");
  page.run("goModsNext()");
  await settle();
  assert.equal(page.byId("dialog-body").children[0].innerHTML, "&lt;b&gt;x&lt;/b&gt; &amp; y");
});

test("keys: arrows move the focus, then Next and Back; Enter selects; Escape goes back", async () => {
  const page = await openWizard();
  assert.equal(page.key("ArrowLeft").defaultPrevented, true);
  assert.ok(bodyHas(page, "screen-landing"), "ArrowLeft on the first card of the first step: menu");

  page.byId("landing-mods-button").click();
  await settle();
  assert.deepEqual(Array.from(page.run("Array.from(state.answers)")), [], "a new entry starts afresh");
  page.key("ArrowRight");
  page.key("PageDown");
  assert.equal(page.run("state.focusedCardIndex"), 2);
  assert.equal(page.document.activeElement, cards(page)[2]);
  // The last card without an answer: Next does nothing.
  page.key("ArrowRight");
  assert.equal(page.run("state.current_step_id"), "mode");
  page.key("PageUp");
  assert.equal(page.run("state.focusedCardIndex"), 1);
  // Enter with the focus on the Next button still selects the focused card.
  nextButton(page).focus();
  const enter = page.key("Enter");
  assert.equal(enter.defaultPrevented, true);
  assert.equal(page.run('state.answers.get("mode")'), "hard");
  page.key("ArrowRight");
  page.key("ArrowRight");
  assert.equal(page.run("state.current_step_id"), "finish", "ArrowRight on the last card moves on");
  page.key("Escape");
  assert.equal(page.run("state.current_step_id"), "mode");
  // Other keys are left alone.
  assert.equal(page.key("Tab").defaultPrevented, false);
  // With a dialog open the keys do nothing.
  page.run('showDialog({ title: "x" })');
  assert.equal(page.key("Escape").defaultPrevented, false);
  assert.equal(page.run("state.current_step_id"), "mode");
});

test("Back and Escape are inert while applying; the focus still moves", async () => {
  let release;
  const page = await openWizard(fixtureWizard(), { apply: () => new Promise((resolve) => (release = resolve)) });
  cards(page)[0].click();
  page.run("goModsNext()");
  page.run("goModsNext()");
  assert.equal(page.run("state.applying"), true);
  const escape = page.key("Escape");
  assert.equal(escape.defaultPrevented, true);
  assert.equal(page.run("state.current_step_id"), "finish");
  page.run("goModsBack()");
  assert.equal(page.run("state.current_step_id"), "finish");
  page.key("ArrowLeft");
  assert.equal(page.run("state.focusedCardIndex"), 0);
  await settle(); // the call waits for the Applying… footer to be painted
  assert.equal(page.calls.filter((c) => c.name === "apply_outputs").length, 1);
  release(null);
  await settle();
  assert.equal(page.run("state.applying"), false);
});

test("the drift warning comes before the wizard; Cancel stays on the landing screen", async () => {
  const page = await openWizard(fixtureWizard(), { drift: true });
  assert.ok(bodyHas(page, "screen-landing"));
  assert.equal(page.byId("dialog-title").textContent, "Custom settings will be lost");
  assert.deepEqual(dialogButtons(page), ["Cancel", "Continue"]);
  assert.equal(page.calls.filter((c) => c.name === "load_wizard").length, 0);
  page.byId("dialog-actions").children[0].click();
  assert.ok(!bodyHas(page, "screen-dialog"));
  assert.ok(bodyHas(page, "screen-landing"));
  page.byId("landing-mods-button").click();
  page.byId("dialog-actions").children[1].click();
  await settle();
  assert.ok(bodyHas(page, "screen-question"));
});

test("a rejected load, and a wizard with no visible step, end on the error screen", async () => {
  const page = loadPage({
    bootstrap_runtime: () => ({ portable_root: "/root", mod_config_drift: { has_drift: false }, version_note: null }),
    load_wizard: () => Promise.reject({ errors: ["first problem", "second problem"] }),
  });
  await settle();
  page.byId("landing-mods-button").click();
  await settle();
  assert.ok(bodyHas(page, "screen-error"));
  assert.deepEqual(page.byId("error-list").children.map((li) => li.textContent), ["first problem", "second problem"]);

  const wizard = fixtureWizard();
  wizard.steps = [wizard.steps[0]];
  const hidden = await openWizard(wizard);
  assert.ok(bodyHas(hidden, "screen-error"));
  assert.equal(hidden.byId("error-list").children.length, 1);
  assert.match(hidden.byId("error-list").children[0].textContent, /no step to show/);
});

test("the hud and letterbox steps draw their cards again on a selection", async () => {
  const wizard = fixtureWizard();
  wizard.steps = [
    { id: "aspect_ratio", question: "Ratio", show_if: null, options: [option("widescreen"), option("classic")] },
    { id: "hud_layout", question: "Layout", show_if: null, options: [option("original"), option("modern")] },
    { id: "hud_scale", question: "Scale", show_if: null, options: [option("original"), option("expanded")] },
  ];
  const page = await openWizard(wizard);
  const frames = () => cards(page).map((c) => c.children[0].className.split(" ").at(-1));
  assert.deepEqual(frames(), ["preview-thumb--widescreen", "preview-thumb--pillarbox"]);
  const before = cards(page)[1];
  before.click();
  assert.notEqual(cards(page)[1], before, "the step was rendered again");
  assert.equal(cards(page)[1].getAttribute("aria-pressed"), "true");
  page.run("goModsNext()");
  assert.deepEqual(frames(), ["preview-thumb--crop", "preview-thumb--crop"]);
  cards(page)[0].click(); // hud_layout original
  page.run("goModsNext()");
  await settle();
  assert.deepEqual(cards(page).map((c) => c.children[0].children[0].src), [
    "file:///proj/assets/hud_vanilla_original.jpg",
    "file:///proj/assets/hud_vanilla_expanded.jpg",
  ]);
});

// The columns go in the grid's own properties: a custom property whose value changes on an
// element kept the web view's memory growing with every change (steps of two and of three
// cards, one after another).
test("the grid layout uses the parent's width, and one size observer is made", async () => {
  const page = await openWizard();
  const grid = page.byId("options-grid");
  grid.parentElement.clientWidth = 639;
  page.run("applyOptionsGridLayout()");
  assert.equal(grid.style.gridTemplateColumns, "repeat(2, minmax(0, 1fr))");
  assert.equal(grid.style.maxWidth, "min(calc(2 * 35rem + 1 * var(--options-gap)), 100%)");
  grid.parentElement.clientWidth = 640;
  page.observers[0].callback([]);
  assert.equal(grid.style.gridTemplateColumns, "repeat(3, minmax(0, 1fr))");
  assert.deepEqual([...grid.styles.keys()].filter((name) => name.startsWith("--")), [],
    "no custom property is set on the grid");
  page.run("ensureOptionsGridResizeObserver()");
  assert.equal(page.observers.length, 1);
});

test("a step entered without an answer keeps the focus position of the previous step", async () => {
  const wizard = fixtureWizard();
  wizard.steps[2].options.push(option("c"), option("d"));
  const page = await openWizard(wizard);
  page.key("ArrowRight");
  page.key("ArrowRight");
  page.key("Enter"); // third card, no presets
  page.key("ArrowRight"); // on the last card: Next
  assert.equal(page.run("state.current_step_id"), "finish");
  assert.equal(page.run("state.focusedCardIndex"), 2);
  assert.equal(page.document.activeElement, cards(page)[2]);
});

test("Save follows visibility at once; the empty option id counts; a step with no card is left by Back only", async () => {
  const wizard = fixtureWizard();
  wizard.steps = [
    {
      id: "first",
      question: "First?",
      show_if: null,
      options: [option(""), option("more"), option("none")],
    },
    { id: "later", question: "Later?", show_if: { first: "more" }, options: [option("x"), option("y")] },
    { id: "empty", question: "Nothing?", show_if: { first: "none" }, options: [option("z", { show_if: { first: "more" } })] },
  ];
  const page = await openWizard(wizard);
  // Only "first" is visible: it is the last step.
  assert.equal(nextButton(page).textContent, "Save");
  cards(page)[1].click(); // "more" shows the later step: the text follows at once
  assert.equal(nextButton(page).textContent, "Next");
  assert.equal(page.byId("progress-bar-fill").style.width, "100%", "the bar waits for a render");
  cards(page)[0].click(); // the empty id is an answer
  assert.equal(page.run('state.answers.get("first")'), "");
  assert.equal(nextButton(page).textContent, "Save");
  assert.equal(nextButton(page).disabled, false);

  cards(page)[2].click(); // "none": the next step has no visible option
  page.run("goModsNext()");
  assert.equal(page.run("state.current_step_id"), "empty");
  assert.equal(cards(page).length, 0);
  assert.equal(nextButton(page).disabled, true);
  assert.equal(page.key("Escape").defaultPrevented, false, "no card: the keys are left alone");
  assert.equal(page.run("state.current_step_id"), "empty");
  page.byId("back-button").click();
  assert.equal(page.run("state.current_step_id"), "first");
});

test("the apply waits for two frames after showing Applying… before it calls apply_outputs", async () => {
  const page = await openWizard();
  cards(page)[0].click();
  page.run("goModsNext()");
  const before = page.frames.length;
  let framesAtCall = null;
  page.commands.apply_outputs = () => ((framesAtCall = page.frames.length - before), null);
  page.byId("next-button").click();
  assert.equal(nextButton(page).textContent, "Applying\u2026");
  assert.equal(page.calls.filter((c) => c.name === "apply_outputs").length, 0);
  await settle();
  assert.ok(framesAtCall >= 2, `frames before the call: ${framesAtCall}`);
  assert.equal(page.byId("dialog-title").textContent, "Settings applied");
});

test("a held arrow key moves the focus but never turns the page", async () => {
  const page = await openWizard();
  cards(page)[2].click();
  const hold = (key) => {
    const event = { type: "keydown", key, repeat: true };
    page.document.dispatchEvent(event);
    return event;
  };
  assert.equal(hold("ArrowRight").defaultPrevented, true);
  assert.equal(page.run("state.current_step_id"), "mode", "a repeat on the last card does not go Next");
  hold("ArrowLeft");
  assert.equal(page.run("state.focusedCardIndex"), 1, "a repeat still moves the focus");
  hold("ArrowLeft");
  hold("ArrowLeft");
  assert.ok(!bodyHas(page, "screen-landing"), "a repeat on the first card does not go Back");
  hold("Escape");
  assert.equal(page.run("state.current_step_id"), "mode");
});

test("optional members left out of the answer read as none: defaults, no presets, no writes", async () => {
  const bare = {
    meta: { title: "Bare" },
    project_dir: "/proj",
    steps: [{ id: "aspect_ratio", question: "Ratio?", options: [{ id: "widescreen", label: "Wide" }, { id: "classic", label: "Classic" }] }],
  };
  const page = await openWizard(bare);
  assert.deepEqual(cardIds(page), ["widescreen", "classic"]);
  assert.deepEqual(cards(page).map((card) => card.children[0].classList.contains("preview-thumb--widescreen")), [true, false]);
  cards(page)[1].click();
  assert.deepEqual(Array.from(page.run("Array.from(state.answers)"), ([step, answer]) => step + "=" + answer), ["aspect_ratio=classic"]);
  assert.equal(nextButton(page).textContent, "Save");
  page.run("goModsNext()");
  await settle();
  assert.equal(page.byId("dialog-title").textContent, "Settings applied");
  const args = page.calls.filter((c) => c.name === "apply_outputs").at(-1).args;
  assert.deepEqual(JSON.parse(JSON.stringify(args)), { outputRoot: "/root", ops: [] });
});
