"use strict";

// The wizard's pure rules: show_if, visibility, the reconciling pass, the
// collected writes, the grid's columns and the preview choices.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("./wizard_page_env.js");
const { wizardOption } = require("./wizard_fixtures.js");

function option(id, extra = {}) {
  return wizardOption(id, { writes: [{ file: "out.json", path: "p." + id, value: id }], ...extra });
}

function wizardOf(steps, meta = {}) {
  return {
    meta: {
      title: "Fixture",
      preview_fade_in_ms: 500,
      preview_fade_out_ms: 500,
      preview_letterbox_step_id: null,
      preview_letterbox_option_id: null,
      ...meta,
    },
    project_dir: "/proj",
    steps,
  };
}

// A page with the given wizard loaded and the given answers recorded.
function pageWith(wizard, answers = {}) {
  const page = loadPage({ bootstrap_runtime: () => new Promise(() => {}) });
  page.context.__wizard = wizard;
  page.context.__answers = Object.entries(answers);
  page.run("state.wizard = wizardFromAnswer(__wizard); state.answers = new Map(__answers);");
  return page;
}

function answersOf(page) {
  return Object.fromEntries(page.run("Array.from(state.answers)"));
}

test("show_if holds by the recorded answers, single and list forms", () => {
  const page = pageWith(wizardOf([]), { a: "x", b: "", hidden: "h" });
  const cases = [
    [null, true],
    [{}, true],
    [{ a: "x" }, true],
    [{ a: "y" }, false],
    [{ a: ["y", "x"] }, true],
    [{ a: [] }, false],
    [{ a: "x", c: "z" }, false], // c has no answer
    [{ b: "" }, true], // the empty answer counts
    [{ c: "" }, false],
    [{ a: "x", b: ["", "q"] }, true],
    [{ constructor: "x" }, false], // no answer behind an inherited name
  ];
  for (const [showIf, expected] of cases) {
    page.context.__showIf = showIf;
    assert.equal(page.run("matchesShowIf(__showIf)"), expected, JSON.stringify(showIf));
  }
});

test("visible steps and options follow the answers in wizard order", () => {
  const steps = [
    { id: "mode", question: "q", show_if: null, options: [option("easy"), option("hard")] },
    { id: "extra", question: "q", show_if: { mode: "hard" }, options: [option("one")] },
    {
      id: "last",
      question: "q",
      show_if: {},
      options: [option("plain"), option("pro", { show_if: { mode: ["hard"] } })],
    },
  ];
  const page = pageWith(wizardOf(steps), { mode: "easy" });
  assert.deepEqual(Array.from(page.run("visibleSteps()"), (s) => s.id), ["mode", "last"]);
  assert.deepEqual(Array.from(page.run("visibleOptions(state.wizard.steps[2])"), (o) => o.id), ["plain"]);
  page.run('state.answers.set("mode", "hard")');
  assert.deepEqual(Array.from(page.run("visibleSteps()"), (s) => s.id), ["mode", "extra", "last"]);
  assert.deepEqual(Array.from(page.run("visibleOptions(state.wizard.steps[2])"), (o) => o.id), ["plain", "pro"]);
});

test("selecting records presets, then one reconciling pass drops what no longer holds", () => {
  const steps = [
    {
      id: "c",
      question: "q",
      show_if: null,
      // c's option depends on d, which comes later in the wizard.
      options: [option("needs_d", { show_if: { d: "on" } }), option("free")],
    },
    {
      id: "d",
      question: "q",
      show_if: null,
      options: [option("on", { show_if: { e: "yes" } }), option("off")],
    },
    { id: "e", question: "q", show_if: null, options: [option("yes"), option("no")] },
    {
      id: "start",
      question: "q",
      show_if: null,
      options: [
        option("preset_all", { presets: { e: "yes", d: "on", ghost: "x" } }),
        option("preset_hidden", { presets: { d: "on" } }),
      ],
    },
  ];
  const page = pageWith(wizardOf(steps));
  page.run('selectOption(state.wizard.steps[3], state.wizard.steps[3].options[0])');
  // Presets are recorded whatever their step; "ghost" is no step of the wizard, so
  // the reconciling pass never looks at it and it stays.
  assert.deepEqual(answersOf(page), { start: "preset_all", e: "yes", d: "on", ghost: "x" });

  page.run('selectOption(state.wizard.steps[0], state.wizard.steps[0].options[0])');
  assert.equal(answersOf(page).c, "needs_d");

  // e changes to "no": d's option "on" no longer holds and is dropped late in the
  // pass; c, tested earlier in the same pass, keeps its answer.
  page.run('selectOption(state.wizard.steps[2], state.wizard.steps[2].options[1])');
  assert.deepEqual(answersOf(page), { start: "preset_all", e: "no", c: "needs_d", ghost: "x" });
  // ... but its option is hidden, so nothing of c is sent.
  const writes = page.run("collectWrites()").map((w) => w.value);
  assert.deepEqual(Array.from(writes), ["no", "preset_all"]);

  // A preset naming an option hidden by its own show_if is recorded and dropped at once.
  page.run('selectOption(state.wizard.steps[3], state.wizard.steps[3].options[1])');
  assert.equal(answersOf(page).d, undefined);
  assert.equal(answersOf(page).start, "preset_hidden");
});

test("an answer naming no option of its step is dropped; answers of hidden steps stay", () => {
  const steps = [
    { id: "a", question: "q", show_if: null, options: [option("x"), option("y")] },
    { id: "b", question: "q", show_if: { a: "x" }, options: [option("p")] },
  ];
  const page = pageWith(wizardOf(steps), { a: "x", b: "p" });
  page.run('selectOption(state.wizard.steps[0], state.wizard.steps[0].options[1])');
  assert.deepEqual(answersOf(page), { a: "y", b: "p" });
  assert.deepEqual(Array.from(page.run("collectWrites()"), (w) => w.value), ["y"]);
  page.run('state.answers.set("a", "gone"); reconcileAnswers()');
  assert.deepEqual(answersOf(page), { b: "p" });
});

test("collected writes go out in wizard order, unchanged, the empty option id included", () => {
  const odd = { file: "mods.json", path: "enabled_mods", add: ["m1"] };
  const steps = [
    { id: "one", question: "q", show_if: null, options: [option("", { writes: [odd, { file: "x.json", path: "k", value: "1", type: "number" }] })] },
    { id: "two", question: "q", show_if: null, options: [option("none", { writes: [] })] },
    { id: "three", question: "q", show_if: null, options: [option("z")] },
  ];
  const page = pageWith(wizardOf(steps), { one: "", two: "none" });
  const writes = page.run("collectWrites()");
  assert.equal(writes.length, 2);
  assert.equal(writes[0], page.run("state.wizard.steps[0].options[0].writes[0]"));
  assert.deepEqual(JSON.parse(JSON.stringify(writes)), [odd, { file: "x.json", path: "k", value: "1", type: "number" }]);
});

test("grid columns and maximum width on the boundary widths", () => {
  const page = pageWith(wizardOf([]));
  const cases = [
    [0, 1000, 1],
    [1, 2000, 1],
    [2, 100, 2],
    [3, 639, 2],
    [3, 640, 3],
    [4, 2000, 2],
    [5, 899, 2],
    [5, 900, 3],
    [9, 900, 3],
  ];
  for (const [count, width, columns] of cases) {
    assert.equal(page.run(`optionsGridColumns(${count}, ${width})`), columns, `${count} cards at ${width}px`);
  }
  assert.equal(page.run("optionsGridMaxWidth(1)"), "28rem");
  assert.equal(page.run("optionsGridMaxWidth(2)"), "min(calc(2 * 35rem + 1 * var(--options-gap)), 100%)");
  assert.equal(page.run("optionsGridMaxWidth(3)"), "min(calc(3 * 35rem + 2 * var(--options-gap)), 100%)");
});

test("frame classes: template, the letterbox step and option, and the crop default", () => {
  const steps = [{ id: "aspect_ratio" }, { id: "template" }, { id: "other" }, { id: "ratio" }];
  const page = pageWith(wizardOf(steps));
  const frame = (stepId, optionId) => page.run(`resolvePreviewThumbClass({ id: ${JSON.stringify(stepId)} }, { id: ${JSON.stringify(optionId)} })`);
  assert.equal(frame("template", "x"), "preview-thumb--widescreen");
  assert.equal(frame("aspect_ratio", "widescreen"), "preview-thumb--widescreen");
  assert.equal(frame("aspect_ratio", "classic"), "preview-thumb--pillarbox");
  assert.equal(frame("other", "x"), "preview-thumb--crop");
  page.run('state.answers.set("aspect_ratio", "widescreen")');
  assert.equal(frame("other", "x"), "preview-thumb--widescreen");
  page.run('state.answers.set("aspect_ratio", "classic")');
  assert.equal(frame("other", "x"), "preview-thumb--crop");

  // Another letterbox pair named in meta replaces the defaults everywhere.
  page.context.__meta = { preview_letterbox_step_id: "ratio", preview_letterbox_option_id: "wide" };
  page.run("Object.assign(state.wizard.meta, __meta)");
  page.run('state.answers.set("aspect_ratio", "widescreen")');
  assert.equal(frame("other", "x"), "preview-thumb--crop");
  assert.equal(frame("aspect_ratio", "widescreen"), "preview-thumb--crop");
  assert.equal(frame("ratio", "wide"), "preview-thumb--widescreen");
  assert.equal(frame("ratio", "widescreen"), "preview-thumb--pillarbox");
  page.run('state.answers.set("ratio", "wide")');
  assert.equal(frame("other", "x"), "preview-thumb--widescreen");
  assert.equal(frame("template", "x"), "preview-thumb--widescreen");
});

test("video paths, hud_scale pictures, fades, darkening and the still's target", () => {
  const page = pageWith(wizardOf([]));
  for (const [path, video] of [["a.webm", true], ["clip.WebM", true], ["x.WEBM", true], ["a.webm.jpg", false], ["a.mp4", false], ["webm", false], ["", false]]) {
    assert.equal(page.run(`isPreviewVideoPath(${JSON.stringify(path)})`), video, path);
  }
  assert.equal(page.run("isPreviewVideoPath(null)"), false);

  const hud = (layout, optionId) => {
    page.run(layout === undefined ? 'state.answers.delete("hud_layout")' : `state.answers.set("hud_layout", ${JSON.stringify(layout)})`);
    return page.run(`resolveOptionImagePath({ id: "hud_scale" }, { id: ${JSON.stringify(optionId)}, image: "ignored.jpg" })`);
  };
  assert.equal(hud("original", "expanded"), "assets/hud_vanilla_expanded.jpg");
  assert.equal(hud("original", "compact"), "assets/hud_vanilla_original.jpg");
  assert.equal(hud("modern", "expanded"), "assets/hud_modern_expanded.jpg");
  assert.equal(hud(undefined, "original"), "assets/hud_modern_original.jpg");
  assert.equal(page.run('resolveOptionImagePath({ id: "other" }, { id: "expanded", image: "pic.jpg" })'), "pic.jpg");

  // Fades: the option's own value wins over the meta's, 0 included; null or left out is none.
  const fades = (fields) => {
    const own = option("o", fields);
    for (const name of Object.keys(fields)) if (fields[name] === undefined) delete own[name];
    page.context.__fadeWizard = wizardOf([{ id: "s", question: "q", show_if: null, options: [own] }],
      { preview_fade_in_ms: 300, preview_fade_out_ms: 700 });
    const kept = page.run("wizardFromAnswer(__fadeWizard).steps[0].options[0]");
    return [kept.preview_fade_in_ms, kept.preview_fade_out_ms];
  };
  assert.deepEqual(fades({ preview_fade_in_ms: null, preview_fade_out_ms: null }), [300, 700]);
  const leftOut = { preview_fade_in_ms: undefined, preview_fade_out_ms: undefined };
  assert.deepEqual(fades(leftOut), [300, 700]);
  assert.deepEqual(fades({ preview_fade_in_ms: 0, preview_fade_out_ms: 50 }), [0, 50]);
  assert.deepEqual(
    { ...page.run("resolvePreviewFade({ preview_fade_in_ms: 0 }, { preview_fade_in_ms: 300, preview_fade_out_ms: 700 })") },
    { preview_fade_in_ms: 0, preview_fade_out_ms: 700 });

  const opacity = (t, d, fadeIn, fadeOut) => page.run(`previewLoopFadeOpacity(${t}, ${d}, ${fadeIn}, ${fadeOut})`);
  const close = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} != ${expected}`);
  // A 0.8 s clip with 500 + 500 ms: both fades scaled to 400 ms.
  close(opacity(0.2, 0.8, 500, 500), 0.5, "half-way into the scaled fade-in");
  close(opacity(0.4, 0.8, 500, 500), 1, "between the fades");
  close(opacity(0.6, 0.8, 500, 500), 0.5, "half-way out");
  close(opacity(0.8, 0.8, 500, 500), 0, "the clip's end");
  close(opacity(0.25, 4, 500, 500), 0.5, "unscaled fade-in");
  close(opacity(2, 4, 500, 500), 1, "middle of a long clip");
  close(opacity(3.9, 4, 500, 500), 0.2, "unscaled fade-out");
  for (const t of [0, 0.01, 2, 4]) close(opacity(t, 4, 0, 0), 1, `no fades at ${t}`);
  close(opacity(5, 4, 500, 500), 0, "past the end clamps to 0");
  for (const d of ["NaN", "Infinity", "0", "-1"]) assert.equal(opacity(1, d, 500, 500), null, `duration ${d}`);

  const darken = (value) => page.run(`resolvePreviewStillDarken({ preview_still_darken: ${value} })`);
  assert.equal(darken("1.5"), 1);
  assert.equal(darken("-0.2"), 0);
  assert.equal(darken("0.25"), 0.25);
  assert.equal(darken("0"), 0);
  assert.equal(darken("null"), 0.4);
  assert.equal(page.run("resolvePreviewStillDarken({})"), 0.4);
  assert.equal(page.run("DEFAULT_PREVIEW_STILL_DARKEN"), 0.4);

  assert.equal(page.run("previewStillTarget(3)"), 1.5);
  for (const d of ["NaN", "Infinity", "0"]) assert.equal(page.run(`previewStillTarget(${d})`), 0);
});

test("progress is (position + 1) / count, and 0 for a hidden step or no step", () => {
  const page = pageWith(wizardOf([]));
  assert.equal(page.run("progressPercent(0, 4)"), 25);
  assert.equal(page.run("progressPercent(3, 4)"), 100);
  assert.equal(page.run("progressPercent(-1, 4)"), 0);
  assert.equal(page.run("progressPercent(-1, 0)"), 0);
});
