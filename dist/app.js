"use strict";

// Page logic. Runs once, after strings.js (text table: t, tHtml,
// applyStaticUi, CONTROLS_LAYOUT, hasOwn) and scancode.js (key-code table:
// codeToScancode, scancodeDisplayName, formatN64Button), with the whole
// document already parsed.

// ---------------------------------------------------------------------------
// Page state and screens
// ---------------------------------------------------------------------------

// The base screens, each with the control that takes the focus when it comes
// up (given the screen shown before it, or null). Each name is a section id and
// the body class that shows it; the style sheet shows the section that is not
// aria-hidden. The dialog overlay is not one of them: it lies over them.
const SCREEN_FOCUS_TARGETS = {
  // The button that leads to the screen the player comes back from.
  "screen-landing": (previous) =>
    byId(previous === "screen-controls" ? "landing-controls-button" : "landing-mods-button"),
  // The list of messages.
  "screen-error": () => byId("error-list"),
  // The first key cell that can be set, else Back.
  "screen-controls": () =>
    Array.from(byId("screen-controls").querySelectorAll(".keycap"))
      .find((cell) => !cell.classList.contains("keycap--fixed") && !cell.disabled) ||
    byId("controls-back-button"),
  // None when the step has cards (focusScreen focuses the focused card), else Back.
  "screen-question": () => (optionCards().length > 0 ? null : byId("back-button")),
};

const BASE_SCREENS = Object.keys(SCREEN_FOCUS_TARGETS);

// The page's one state object. Never replaced; screens change its fields in
// place, and nothing resets them on the way back to the landing screen.
const state = {
  controlsView: null,       // last load_controls answer
  bindings: new Map(),      // working key choices: slot number -> scancode
  bindingsSnapshot: "",     // serialized bindings as last loaded or saved
  reservedSet: new Set(),   // scancodes that cannot be bound
  reservedByScancode: new Map(), // scancode -> reserved entry
  rebindSlot: null,         // slot whose key is being captured
  pendingConflict: null,    // { slot, scancode, otherSlot } of an open key-in-use question
  dialog: null,             // name of the open dialog, or null
  wizard: null,             // last load_wizard answer
  projectDir: null,         // folder that preview media paths are joined to
  outputRoot: null,         // installation folder; output folder of apply_outputs
  answers: new Map(),       // step id -> chosen option id
  current_step_id: null,    // id of the step on screen
  focusedCardIndex: 0,      // option card holding the keyboard focus
  applyError: null,         // message of the last failed apply
  applying: false,          // true while apply_outputs runs
  modConfigDrift: null,     // mod_config_drift of the start-up answer
  versionNote: null,        // version_note of the start-up answer
};

function byId(id) {
  return document.getElementById(id);
}

// The command part of the shell's page interface; the page cannot work
// without it, so a missing one is thrown rather than shown.
function shellCore() {
  const shell = window.__BRACKWELL__;
  if (!shell || !shell.core || typeof shell.core.invoke !== "function") {
    throw new Error("The desktop shell's page interface is missing.");
  }
  return shell.core;
}

// Calls a program command; resolves with its JSON answer or rejects with its
// rejection value (an { errors } object or a message text). A tagged call's reply is kept
// by the shell (see "The outcome of a call that writes").
function call_command(name, args, tag) {
  const core = shellCore();
  if (tag !== undefined) return core.invoke(name, args, { tag });
  return args === undefined ? core.invoke(name) : core.invoke(name, args);
}

// The shell's join of a folder and a path relative to it; resolves with the joined path or
// rejects when the shell refuses it.
function join_path(folder, relativePath) {
  return window.__BRACKWELL__.path.join(folder, relativePath);
}

// An absolute local path as an address that the web view loads through the shell's
// local-file protocol.
function local_file_address(absolutePath) {
  return window.__BRACKWELL__.core.convertFileSrc(absolutePath);
}

// Data is made whole where it enters the page: the command answers (the
// *FromAnswer functions), the dialog descriptions (dialogFromDescription) and
// the key events; past that point the page trusts the shape of its state.
// These read the optional parts of such data.

// An optional member: null when it is left out.
function absentAsNull(value) {
  return value === undefined ? null : value;
}

// An optional text: the empty text when it is left out or null.
function textOrEmpty(value) {
  return value === undefined || value === null ? "" : String(value);
}

// A list member: the empty list when it is no list.
function listOrEmpty(value) {
  return Array.isArray(value) ? value : [];
}

// A table (JSON object) member: null when it is no table.
function tableOrNull(value) {
  return value !== null && typeof value === "object" ? value : null;
}

// The current window, or null when the shell offers no window part.
function currentWindow() {
  const shell = window.__BRACKWELL__;
  if (!shell || !shell.window || typeof shell.window.getCurrentWindow !== "function") return null;
  return shell.window.getCurrentWindow() || null;
}

function setScreenHidden(id, hidden) {
  const element = byId(id);
  if (element) element.setAttribute("aria-hidden", hidden ? "true" : "false");
}

// Switches the base screen; an open dialog stays open over the new one. The
// keyboard focus moves to the new screen (a hidden screen keeps a focus that
// no key can use, and Tab from it leaves the page). The wizard's cards and their
// media end when its screen goes: hidden, they would play on, and every entry
// renders them anew.
function showScreen(screenName) {
  const body = document.body;
  const previous = BASE_SCREENS.find((name) => body.classList.contains(name)) || null;
  if (previous === "screen-question" && screenName !== previous) {
    clearStepCards();
    // Off the wizard, videos kept for its next cards would only hold memory.
    previewVideoPool.length = 0;
  }
  for (const name of BASE_SCREENS) body.classList.remove(name);
  body.classList.add(screenName);
  for (const name of BASE_SCREENS) setScreenHidden(name, name !== screenName);
  if (previous !== screenName) focusScreen(screenName, previous);
  rememberPlace();
}

// Under an open dialog the screen takes no focus; it gets it when the dialog closes.
function focusScreen(screenName, previous) {
  const target =
    hasOwn(SCREEN_FOCUS_TARGETS, screenName) ? SCREEN_FOCUS_TARGETS[screenName](previous) : null;
  if (dialogIsOpen()) {
    dialogReturnFocus = target ? { element: target, slot: undefined, keycap: false } : null;
    return;
  }
  if (target) target.focus({ preventScroll: true });
  else if (screenName === "screen-question") focusCard(state.focusedCardIndex);
}

// ---------------------------------------------------------------------------
// Dialog
// ---------------------------------------------------------------------------

// Where the focus goes back to when the dialog closes: the element that had it
// when the first of a chain of dialogs opened (a key cell by its row's slot,
// since the panels are drawn anew while the dialog is open).
let dialogReturnFocus = null;

function dialogIsOpen() {
  return document.body.classList.contains("screen-dialog");
}

function focusedElement() {
  const focused = document.activeElement;
  return focused && focused !== document.body && focused !== document.documentElement ? focused : null;
}

function rememberDialogFocus() {
  if (dialogIsOpen()) return;
  const element = focusedElement();
  const row = element ? element.closest(".action-row") : null;
  dialogReturnFocus = element
    ? { element, slot: row ? row.dataset.slot : undefined, keycap: element.classList.contains("keycap") }
    : null;
}

// The same control in freshly drawn panels: the key cell or Reset of that slot.
function panelControl(slot, keycap) {
  const row = Array.from(document.querySelectorAll(".action-row")).find((candidate) => candidate.dataset.slot === slot);
  if (!row) return null;
  return Array.from(row.querySelectorAll(keycap ? ".keycap" : ".btn--small"))
    .find((control) => !control.classList.contains("keycap--fixed")) || null;
}

function restoreDialogFocus() {
  const target = dialogReturnFocus;
  dialogReturnFocus = null;
  let element = target ? target.element : null;
  if (element && !element.isConnected && target.slot !== undefined) element = panelControl(target.slot, target.keycap);
  if (element && element.isConnected && !element.disabled) element.focus();
  if (focusedElement() === element && element) return;
  // The wizard's keys act on the focused card; give it the focus when the button that
  // had it is gone or disabled.
  if (document.body.classList.contains("screen-question") && optionCards().length > 0) {
    focusCard(state.focusedCardIndex);
  }
}

// While the dialog is open the screens beneath take no focus, keys or clicks.
function setScreensInert(inert) {
  for (const name of BASE_SCREENS) byId(name).inert = inert;
}

function dialogButtons() {
  return Array.from(byId("dialog-actions").children);
}

function focusDialogButton() {
  const buttons = dialogButtons();
  const button = buttons.find((candidate) => candidate.classList.contains("btn--primary")) || buttons[0];
  if (button) button.focus();
}

// A dialog description as the callers write it, every member but the title
// optional, made whole: name null or a text, the texts as texts (empty for
// none), and the buttons as a list of { label, primary, onClick } whose
// onClick is null for none. No buttons (left out or null) give the one OK.
function dialogFromDescription(description) {
  const buttons = absentAsNull(description.buttons);
  return {
    name: absentAsNull(description.name),
    title: textOrEmpty(description.title),
    hint: textOrEmpty(description.hint),
    body: textOrEmpty(description.body),
    note: textOrEmpty(description.note),
    buttons: Array.from(buttons === null ? [{ label: t("common.ok"), primary: true }] : buttons, (entry) => ({
      label: textOrEmpty(entry.label),
      primary: entry.primary === true,
      onClick: typeof entry.onClick === "function" ? entry.onClick : null,
    })),
  };
}

// Opens the one dialog, replacing whatever it showed before. Title and button
// labels are plain text; hint, body and note are HTML whose inserted values
// must already be escaped (tHtml).
function showDialog(description) {
  const dialog = dialogFromDescription(description);
  rememberDialogFocus();
  state.dialog = dialog.name;

  byId("dialog-title").textContent = dialog.title;

  const body = byId("dialog-body");
  body.classList.toggle("dialog__body--center", dialog.hint !== "");
  body.replaceChildren();
  addDialogText(body, "dialog__hint", dialog.hint);
  addDialogText(body, "dialog__text", dialog.body);
  addDialogText(body, "dialog__note", dialog.note);

  const actions = byId("dialog-actions");
  actions.replaceChildren();
  for (const entry of dialog.buttons) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = entry.primary ? "btn btn--primary" : "btn";
    button.textContent = entry.label;
    // Closing first lets the action open the next dialog and leave it open.
    button.addEventListener("click", () => {
      closeDialog();
      if (entry.onClick !== null) entry.onClick();
    });
    actions.appendChild(button);
  }

  setScreensInert(true);
  document.body.classList.add("screen-dialog");
  setScreenHidden("screen-dialog", false);
  focusDialogButton();
}

function closeDialog() {
  state.dialog = null;
  if (!dialogIsOpen()) return;
  document.body.classList.remove("screen-dialog");
  setScreenHidden("screen-dialog", true);
  setScreensInert(false);
  restoreDialogFocus();
}

// Tab, also with Shift held: WebKitGTK names the key of Shift+Tab (ISO_Left_Tab)
// "Unidentified", and only its code says Tab.
function isTabKey(event) {
  return event.key === "Tab" || event.code === "Tab";
}

// Keys while the dialog is open: Tab and Shift+Tab go round its buttons; a held
// key's repeats do nothing, and a repeat never presses a focused button again.
function onDialogKeyDown(event) {
  if (event.repeat === true) {
    // The focused element, or the document itself for a key sent to it by a script.
    const target = event.target;
    const onButton = target instanceof Element && target.closest("button");
    if (dialogIsOpen() || (onButton && (event.key === "Enter" || event.key === " "))) event.preventDefault();
    return;
  }
  if (!isTabKey(event)) return;
  if (!dialogIsOpen()) {
    keepTabOnScreen(event);
    return;
  }
  event.preventDefault();
  const buttons = dialogButtons();
  if (buttons.length === 0) return;
  const index = buttons.indexOf(document.activeElement);
  const step = event.shiftKey ? -1 : 1;
  const next = index < 0 ? (step > 0 ? 0 : buttons.length - 1) : (index + step + buttons.length) % buttons.length;
  buttons[next].focus();
}

// The tab stops of the base screen on show, in document order (every stop of the page
// has tab index 0, or -1 for none).
function screenTabStops() {
  const screen = BASE_SCREENS.map(byId).find((section) => section.getAttribute("aria-hidden") === "false");
  if (!screen) return [];
  return Array.from(screen.querySelectorAll("button, [tabindex]")).filter((element) =>
    element.tabIndex >= 0 && !element.disabled && element.getClientRects().length > 0);
}

// Tab from the screen's last stop, or Shift+Tab from its first, goes round to the other
// end: past the page's ends WebKit would hand the focus to the window, a stop that shows
// nothing and where no key acts.
function keepTabOnScreen(event) {
  const stops = screenTabStops();
  if (stops.length === 0) return;
  const from = event.shiftKey ? stops[0] : stops[stops.length - 1];
  if (document.activeElement !== from) return;
  event.preventDefault();
  (event.shiftKey ? stops[stops.length - 1] : stops[0]).focus();
}

// `html` is a text; the empty text adds nothing.
function addDialogText(parent, className, html) {
  if (html === "") return;
  const paragraph = document.createElement("p");
  paragraph.className = className;
  paragraph.innerHTML = html;
  parent.appendChild(paragraph);
}

// ---------------------------------------------------------------------------
// Menu, window and error screen
// ---------------------------------------------------------------------------

// Back to the landing screen; the title change is not waited for and its
// failure is not reported.
function goMenu() {
  setWindowTitle(t("app.documentTitle")).catch(() => {});
  showScreen("screen-landing");
}

// Closing the only window ends the program.
function quitApp() {
  const win = currentWindow();
  if (!win) return;
  Promise.resolve()
    .then(() => win.close())
    .catch(() => {});
}

// A source excerpt of a reader's message: "12 | text" or "   | ^", set in the
// fixed-width font so that the marker stands under its column.
const ERROR_SOURCE_LINE = /^\s*\d*\s\|(\s|$)/;

function renderErrors(errors) {
  const list = byId("error-list");
  list.replaceChildren();
  for (const message of errors) {
    const item = document.createElement("li");
    const text = String(message);
    const lines = text.split("\n");
    if (lines.length === 1) {
      item.textContent = text;
    } else {
      // One span per line, each ending in its line feed, so the item's text stays the message.
      lines.forEach((line, index) => {
        const span = document.createElement("span");
        span.className = ERROR_SOURCE_LINE.test(line) ? "error-list__line error-list__line--source" : "error-list__line";
        span.textContent = index < lines.length - 1 ? line + "\n" : line;
        item.appendChild(span);
      });
    }
    list.appendChild(item);
  }
}

// An ErrorList rejection lists its messages; any other failure lists its
// text form (a message as it is, a script error as "Name: message").
function showFatalError(error) {
  const messages = error !== null && typeof error === "object" && Array.isArray(error.errors)
    ? error.errors
    : [String(error)];
  renderErrors(messages);
  showScreen("screen-error");
}

// Starts a flow from a click or a dialog button: it runs once the handler has
// returned, and its failure goes to the error screen.
function startFlow(flow) {
  return Promise.resolve().then(flow).catch(showFatalError);
}

// One line per message of an ErrorList rejection; any other failure as its
// message or text form.
function rejectionText(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object" && Array.isArray(error.errors)) {
    return error.errors.map(String).join("\n");
  }
  return String(error);
}

async function showStartupWindow() {
  const win = currentWindow();
  if (!win) return;
  await win.setFullscreen(true);
  await win.show();
}

async function setWindowTitle(title) {
  const win = currentWindow();
  if (!win) return;
  await win.setTitle(title);
}

// The note is plain text; hidden exactly when there is none.
function renderVersionNote() {
  const note = byId("landing-version-note");
  const text = state.versionNote;
  note.textContent = text === null ? "" : text;
  note.hidden = text === null || text === "";
}

// ---------------------------------------------------------------------------
// Wizard flow
// ---------------------------------------------------------------------------

// Shown on the error screen when no step can be shown with no answers given yet.
const MODS_NO_VISIBLE_STEP_MESSAGE =
  "This wizard has no step to show: every step depends on an answer that has not been given yet.";

// Steps whose selection changes the previews of their own cards, so they are drawn again.
const MODS_RERENDER_STEP_IDS = ["hud_layout", "hud_scale"];

// The load_wizard answer as the page keeps it: every list a list and every
// optional member that the page tests present, null for none (a presets
// table that is no table counts as none). An option's fades are its own,
// else the wizard's; its picture and still paths are texts (empty for none),
// its badge and description non-empty texts or null, and its still's
// darkening a factor from 0 to 1. The letterbox step and option default to
// the aspect-ratio step's widescreen option. The texts, the ids and the write
// operations are kept as they are; the writes go back to apply_outputs
// unchanged.
function wizardFromAnswer(answer) {
  const meta = answer.meta;
  const textOf = (value) => (typeof value === "string" ? value : "");
  const optionOf = (option) => ({
    ...option,
    ...resolvePreviewFade(option, meta),
    image: textOf(option.image),
    preview_still_from: textOf(option.preview_still_from).trim(),
    preview_still_darken: resolvePreviewStillDarken(option),
    badge: isFilledText(option.badge) ? option.badge : null,
    description: isFilledText(option.description) ? option.description : null,
    writes: listOrEmpty(option.writes),
    presets: tableOrNull(option.presets),
    show_if: absentAsNull(option.show_if),
  });
  return {
    ...answer,
    meta: {
      ...meta,
      preview_letterbox_step_id:
        meta.preview_letterbox_step_id ?? DEFAULT_WIDESCREEN_PREVIEW_STEP_ID,
      preview_letterbox_option_id:
        meta.preview_letterbox_option_id ?? DEFAULT_WIDESCREEN_PREVIEW_OPTION_ID,
    },
    project_dir: absentAsNull(answer.project_dir),
    steps: listOrEmpty(answer.steps).map((step) => ({
      ...step,
      options: listOrEmpty(step.options).map(optionOf),
      show_if: absentAsNull(step.show_if),
    })),
  };
}

function wizardSteps() {
  return state.wizard === null ? [] : state.wizard.steps;
}

function hasAnswer(stepId) {
  return state.answers.has(stepId);
}

function answerOf(stepId) {
  return hasAnswer(stepId) ? state.answers.get(stepId) : undefined;
}

function matchesShowIf(showIf) {
  if (showIf === null) return true;
  return Object.keys(showIf).every((stepId) => {
    if (!hasAnswer(stepId)) return false;
    const answer = answerOf(stepId);
    const expected = showIf[stepId];
    if (Array.isArray(expected)) return expected.includes(answer);
    return answer === expected;
  });
}

function visibleSteps() {
  return wizardSteps().filter((step) => matchesShowIf(step.show_if));
}

function visibleOptions(step) {
  return step.options.filter((option) => matchesShowIf(option.show_if));
}

function findStep(stepId) {
  return wizardSteps().find((step) => step.id === stepId) || null;
}

function currentModsStep() {
  return state.current_step_id === null ? null : findStep(state.current_step_id);
}

// Index of the current step among the visible ones; -1 when it is hidden.
function currentStepPosition() {
  return visibleSteps().findIndex((step) => step.id === state.current_step_id);
}

function isCurrentStepLastVisible() {
  const count = visibleSteps().length;
  return count > 0 && currentStepPosition() === count - 1;
}

function selectedOptionOf(step) {
  if (!hasAnswer(step.id)) return null;
  const answer = answerOf(step.id);
  return visibleOptions(step).find((option) => option.id === answer) || null;
}

function selectOption(step, option) {
  state.answers.set(step.id, option.id);
  const presets = option.presets;
  if (presets !== null) {
    for (const targetStep of Object.keys(presets)) {
      state.answers.set(targetStep, presets[targetStep]);
    }
  }
  reconcileAnswers();
}

// One pass in wizard order; a drop late in the pass does not revisit earlier steps.
function reconcileAnswers() {
  for (const step of wizardSteps()) {
    if (!hasAnswer(step.id)) continue;
    const answer = answerOf(step.id);
    const option = step.options.find((candidate) => candidate.id === answer);
    if (!option || !matchesShowIf(option.show_if)) state.answers.delete(step.id);
  }
}

function onCardSelected(card) {
  const step = currentModsStep();
  if (!step || !card || !card.dataset) return;
  const optionId = card.dataset.optionId;
  const option = step.options.find((candidate) => candidate.id === optionId);
  if (!option) return;
  selectOption(step, option);
  if (MODS_RERENDER_STEP_IDS.includes(step.id) || step.id === previewWidescreenConfig().stepId) {
    renderStep(step);
    return;
  }
  // Mark what was recorded: a choice dropped again by the reconciling pass is not shown chosen.
  const recorded = hasAnswer(step.id) ? answerOf(step.id) : undefined;
  const cards = optionCards();
  let chosenIndex = -1;
  cards.forEach((element, index) => {
    const selected = recorded !== undefined && element.dataset.optionId === recorded;
    setOptionCardSelected(element, selected);
    if (element === card || (chosenIndex < 0 && element.dataset.optionId === option.id)) {
      chosenIndex = index;
    }
  });
  if (chosenIndex >= 0) focusCard(chosenIndex);
  updateModsFooter();
}

function renderStep(step) {
  renderStepCards(step);
  updateProgressBar();
  updateModsFooter();
}

// Returns the Next button's text key and whether Back and Next are enabled.
function modsFooterState() {
  if (state.applying) return { nextKey: "mods.nav.applying", backEnabled: false, nextEnabled: false };
  if (state.applyError !== null) {
    return { nextKey: "mods.nav.retry", backEnabled: true, nextEnabled: true };
  }
  const answered = state.current_step_id !== null && hasAnswer(state.current_step_id);
  return {
    nextKey: isCurrentStepLastVisible() ? "common.save" : "mods.nav.next",
    backEnabled: true,
    nextEnabled: answered,
  };
}

function updateModsFooter() {
  const footer = modsFooterState();
  const next = byId("next-button");
  byId("back-button").disabled = !footer.backEnabled;
  next.disabled = !footer.nextEnabled;
  next.textContent = t(footer.nextKey);
  rememberPlace();
}

function progressPercent(position, count) {
  if (count <= 0) return 0;
  return ((position + 1) / count) * 100;
}

function updateProgressBar() {
  const percent = progressPercent(currentStepPosition(), visibleSteps().length);
  byId("progress-bar-fill").style.width = percent + "%";
  byId("progress-bar").setAttribute("aria-valuenow", String(Math.round(percent)));
}

function goModsNext() {
  if (state.applying || !state.wizard) return undefined;
  if (state.applyError !== null) {
    state.applyError = null;
    return applyModsOutputs();
  }
  if (state.current_step_id === null || !hasAnswer(state.current_step_id)) return undefined;
  const steps = visibleSteps();
  const position = currentStepPosition();
  if (position === steps.length - 1) return applyModsOutputs();
  const next = steps[position + 1];
  state.current_step_id = next.id;
  renderStep(next);
  return undefined;
}

function goModsBack() {
  if (state.applying) return;
  const position = currentStepPosition();
  if (position <= 0) {
    goMenu();
    return;
  }
  state.applyError = null;
  const previous = visibleSteps()[position - 1];
  state.current_step_id = previous.id;
  renderStep(previous);
}

function collectWrites() {
  const ops = [];
  for (const step of visibleSteps()) {
    const option = selectedOptionOf(step);
    if (option) ops.push(...option.writes);
  }
  return ops;
}

// Resolves once what the page shows now has been painted: the native commands
// block the window until they return, so a state shown for their duration must
// reach the screen first. A page that draws no frames (hidden) does not wait long.
function afterNextPaint() {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      resolve();
    };
    requestAnimationFrame(() => requestAnimationFrame(finish));
    setTimeout(finish, 500);
  });
}

async function applyModsOutputs() {
  if (state.applying) return;
  state.applying = true;
  const tag = startOutcomeCall("apply_outputs");
  updateModsFooter();
  try {
    const ops = collectWrites();
    await afterNextPaint();
    await call_command("apply_outputs", { outputRoot: state.outputRoot, ops }, tag);
    showModSettingsApplied();
  } catch (error) {
    showModSettingsFailed(rejectionText(error));
  } finally {
    state.applying = false;
    updateModsFooter();
  }
}

function showModSettingsApplied() {
  state.applyError = null;
  showOutcomeDialog({
    title: t("dialogs.modSettingsApplied.title"),
    body: t("dialogs.modSettingsApplied.body"),
    buttons: [
      { label: t("common.backToMenu"), onClick: goMenu },
      {
        label: t("dialogs.modSettingsApplied.configureHotkeys"),
        primary: true,
        onClick: () => startFlow(enterControlsFlow),
      },
      { label: t("common.quit"), onClick: quitApp },
    ],
  });
}

function showModSettingsFailed(message) {
  state.applyError = message;
  showOutcomeDialog({
    title: t("dialogs.modSettingsFailed.title"),
    body: tHtml("dialogs.modSettingsFailed.body", { error: message }),
  });
}

// Keeps a loaded wizard (its project folder is the output folder when the start-up
// answer gave none) with no apply error; the answers are the caller's.
function useWizard(wizard) {
  state.wizard = wizard;
  state.projectDir = wizard.project_dir;
  if (state.outputRoot === null || state.outputRoot === "") {
    state.outputRoot = wizard.project_dir;
  }
  state.applyError = null;
}

function showModsStep(step) {
  state.current_step_id = step.id;
  renderStep(step);
  showScreen("screen-question");
}

function startModsWizard(wizard) {
  useWizard(wizard);
  state.answers = new Map();
  const first = visibleSteps()[0];
  if (!first) {
    state.current_step_id = null;
    showFatalError(MODS_NO_VISIBLE_STEP_MESSAGE);
    return;
  }
  showModsStep(first);
  // Focus set while the screen was hidden does not stick.
  if (optionCards().length > 0) focusCard(state.focusedCardIndex);
}

// Reads the wizard and gives the window its title.
async function loadWizard() {
  const answer = await call_command("load_wizard");
  await setWindowTitle(answer.meta.title);
  return wizardFromAnswer(answer);
}

async function enterModsFlow() {
  startModsWizard(await loadWizard());
}

async function requestModsWizard() {
  const drift = state.modConfigDrift;
  if (drift && drift.has_drift === true) {
    showDialog({
      title: t("dialogs.settingsWillReset.title"),
      body: t("dialogs.settingsWillReset.body"),
      buttons: [
        { label: t("common.cancel") },
        {
          label: t("common.continue"),
          primary: true,
          onClick: () => enterModsFlow().catch(showFatalError),
        },
      ],
    });
    return;
  }
  await enterModsFlow();
}

function modsKeysActive() {
  const body = document.body;
  return (
    !!state.wizard &&
    body.classList.contains("screen-question") &&
    !body.classList.contains("screen-dialog") &&
    optionCards().length > 0
  );
}

function onModsKeyDown(event) {
  const key = event.key;
  if (!["Escape", "PageUp", "ArrowLeft", "PageDown", "ArrowRight", "Enter"].includes(key)) return;
  if (!modsKeysActive()) return;
  event.preventDefault();
  const cards = optionCards();
  const index = state.focusedCardIndex;
  // A held key keeps moving the focus, but never goes Back, Next or selects again.
  const repeat = event.repeat === true;
  const movesFocus = ((key === "PageUp" || key === "ArrowLeft") && index > 0) ||
    ((key === "PageDown" || key === "ArrowRight") && index < cards.length - 1);
  if (repeat && !movesFocus) return;
  if (key === "Escape") {
    goModsBack();
  } else if (key === "PageUp" || key === "ArrowLeft") {
    if (index <= 0) goModsBack();
    else focusCard(index - 1);
  } else if (key === "PageDown" || key === "ArrowRight") {
    if (index >= cards.length - 1) goModsNext();
    else focusCard(index + 1);
  } else if (key === "Enter") {
    const card = cards[Math.min(Math.max(index, 0), cards.length - 1)];
    onCardSelected(card);
  }
}

function initModsKeyboard() {
  document.addEventListener("keydown", onModsKeyDown);
}

// ---------------------------------------------------------------------------
// Option cards and previews
// ---------------------------------------------------------------------------

const PREVIEW_VIDEO_EXT = /\.webm$/i;
const DEFAULT_PREVIEW_STILL_DARKEN = 0.4;
const PREVIEW_STILL_SEEK_RATIO = 0.5;
const DEFAULT_WIDESCREEN_PREVIEW_STEP_ID = "aspect_ratio";
const DEFAULT_WIDESCREEN_PREVIEW_OPTION_ID = "widescreen";
// How close the still's playback time must be to its target frame, in seconds.
const PREVIEW_STILL_PARK_TOLERANCE = 0.05;
// The looping previews' watch (watchPreviewLoops): how often it looks, in milliseconds; how
// long a clip may stand at the end of a pass, within PREVIEW_END_TOLERANCE_S of its length,
// before the next pass is started for it; how long beyond its length a clip may stand
// anywhere else; and the length assumed for a clip whose length is not known. A clip is
// judged only once it has a frame to show (HAVE_CURRENT_DATA): one that still loads is left
// to load.
const PREVIEW_WATCH_INTERVAL_MS = 500;
const PREVIEW_END_STALL_S = 1;
const PREVIEW_END_TOLERANCE_S = 0.1;
const PREVIEW_STALL_GRACE_S = 1;
const PREVIEW_HAVE_CURRENT_DATA = 2;
const PREVIEW_UNKNOWN_LENGTH_S = 10;
const PREVIEW_THUMB_CLASSES = [
  "preview-thumb--crop",
  "preview-thumb--widescreen",
  "preview-thumb--pillarbox",
];

function previewWidescreenConfig() {
  const meta = state.wizard.meta;
  return { stepId: meta.preview_letterbox_step_id, optionId: meta.preview_letterbox_option_id };
}

function optionCards() {
  return Array.from(byId("options-grid").querySelectorAll(".option-card"));
}

function isFilledText(value) {
  return typeof value === "string" && value !== "";
}

function renderStepCards(step) {
  byId("question-text").textContent = step.question;
  const grid = byId("options-grid");
  clearStepCards(grid);
  ensurePreviewLoopWatch();
  const answered = hasAnswer(step.id);
  const answer = answerOf(step.id);
  let selectedIndex = -1;
  visibleOptions(step).forEach((option, index) => {
    const selected = answered && option.id === answer;
    if (selected && selectedIndex < 0) selectedIndex = index;
    grid.appendChild(buildOptionCard(step, option, selected));
  });
  const count = optionCards().length;
  if (count === 0) {
    state.focusedCardIndex = 0;
  } else {
    state.focusedCardIndex =
      selectedIndex >= 0 ? selectedIndex : Math.min(state.focusedCardIndex, count - 1);
    focusCard(state.focusedCardIndex);
  }
  applyOptionsGridLayout(grid);
  requestAnimationFrame(() => applyOptionsGridLayout(grid));
}

// Empties the grid; the media of the cards go with them.
function clearStepCards(grid = byId("options-grid")) {
  const media = grid.querySelectorAll("video");
  grid.replaceChildren();
  media.forEach(releasePreviewMedia);
}

function buildOptionCard(step, option, selected) {
  const card = document.createElement("button");
  card.type = "button";
  card.className = "option-card";
  card.dataset.optionId = option.id;
  setOptionCardSelected(card, selected);

  const preview = document.createElement("div");
  preview.className = "option-card__preview preview-thumb";
  applyPreviewThumbMode(preview, step, option);
  mountOptionPreview(preview, option, step);
  if (option.badge !== null) {
    const badge = document.createElement("span");
    badge.className = "option-card__badge badge";
    badge.textContent = option.badge;
    preview.appendChild(badge);
  }
  card.appendChild(preview);

  const label = document.createElement("span");
  label.className = "option-card__label";
  label.textContent = option.label;
  card.appendChild(label);

  if (option.description !== null) {
    const description = document.createElement("span");
    description.className = "option-card__description";
    description.textContent = option.description;
    // Cut after three lines; the tooltip holds it whole.
    description.title = option.description;
    card.appendChild(description);
  }
  return card;
}

function setOptionCardSelected(card, selected) {
  card.classList.toggle("option-card--selected", !!selected);
  card.setAttribute("aria-pressed", selected ? "true" : "false");
}

// Exactly one card is in the tab order: the focused one.
function focusCard(index) {
  const cards = optionCards();
  if (cards.length === 0) return;
  const clamped = Math.min(Math.max(Math.trunc(Number(index)) || 0, 0), cards.length - 1);
  state.focusedCardIndex = clamped;
  cards.forEach((card, i) => {
    card.tabIndex = i === clamped ? 0 : -1;
  });
  cards[clamped].focus();
}

function optionsGridColumns(count, width) {
  if (count <= 1) return 1;
  if (count === 2) return 2;
  if (count === 3) return width >= 640 ? 3 : 2;
  if (count === 4) return 2;
  return width >= 900 ? 3 : 2;
}

function optionsGridMaxWidth(columns) {
  if (columns <= 1) return "28rem";
  return `min(calc(${columns} * 35rem + ${columns - 1} * var(--options-gap)), 100%)`;
}

function applyOptionsGridLayout(grid = byId("options-grid")) {
  const count = grid.querySelectorAll(".option-card").length;
  if (count === 0) return;
  const width =
    grid.parentElement.clientWidth || grid.clientWidth || document.documentElement.clientWidth;
  const columns = optionsGridColumns(count, width);
  // Set as the grid's own properties: a custom property (var()) whose value changes on the
  // element left the web view's memory higher after every change, about 25 KiB each, with
  // steps of two and of three cards shown in turn.
  grid.style.gridTemplateColumns = `repeat(${columns}, minmax(0, 1fr))`;
  grid.style.maxWidth = optionsGridMaxWidth(columns);
}

function ensureOptionsGridResizeObserver() {
  const grid = byId("options-grid");
  if (grid.dataset.resizeObserved === "true") return;
  if (typeof ResizeObserver !== "function") return;
  grid.dataset.resizeObserved = "true";
  new ResizeObserver(() => applyOptionsGridLayout(grid)).observe(grid);
}

function resolvePreviewThumbClass(step, option) {
  const letterbox = previewWidescreenConfig();
  if (step.id === "template") return "preview-thumb--widescreen";
  if (step.id === letterbox.stepId) {
    return option.id === letterbox.optionId ? "preview-thumb--widescreen" : "preview-thumb--pillarbox";
  }
  if (hasAnswer(letterbox.stepId) && answerOf(letterbox.stepId) === letterbox.optionId) {
    return "preview-thumb--widescreen";
  }
  return "preview-thumb--crop";
}

function applyPreviewThumbMode(preview, step, option) {
  preview.classList.remove(...PREVIEW_THUMB_CLASSES);
  preview.classList.add(resolvePreviewThumbClass(step, option));
}

function isPreviewVideoPath(path) {
  return typeof path === "string" && PREVIEW_VIDEO_EXT.test(path);
}

function resolveOptionImagePath(step, option) {
  if (step.id === "hud_scale") {
    const layout = answerOf("hud_layout") === "original" ? "vanilla" : "modern";
    const scale = option.id === "expanded" ? "expanded" : "original";
    return `assets/hud_${layout}_${scale}.jpg`;
  }
  return option.image;
}

// The fades of an option's looping preview, in milliseconds: each the option's own when it
// gives one (not null), else the wizard's (`meta`).
function resolvePreviewFade(option, meta) {
  const fadeOf = (own, wizardWide) => (absentAsNull(own) === null ? wizardWide : own);
  return {
    preview_fade_in_ms: fadeOf(option.preview_fade_in_ms, meta.preview_fade_in_ms),
    preview_fade_out_ms: fadeOf(option.preview_fade_out_ms, meta.preview_fade_out_ms),
  };
}

function fadeSeconds(ms) {
  const value = Number(ms);
  return Number.isFinite(value) && value > 0 ? value / 1000 : 0;
}

// Opacity of a looping preview at time t of a clip of length d; null when d is unusable.
function previewLoopFadeOpacity(time, duration, fadeInMs, fadeOutMs) {
  if (typeof duration !== "number" || !Number.isFinite(duration) || duration <= 0) return null;
  let fadeIn = fadeSeconds(fadeInMs);
  let fadeOut = fadeSeconds(fadeOutMs);
  if (fadeIn + fadeOut > duration) {
    const scale = duration / (fadeIn + fadeOut);
    fadeIn *= scale;
    fadeOut *= scale;
  }
  const t = Number.isFinite(time) ? time : 0;
  let opacity = 1;
  if (fadeIn > 0 && t < fadeIn) opacity = t / fadeIn;
  else if (fadeOut > 0 && t > duration - fadeOut) opacity = (duration - t) / fadeOut;
  return Math.min(1, Math.max(0, opacity));
}

// The opacity follows the playback time: on the media events, and on every
// frame the page paints while the clip plays (the events alone come about four
// times a second, too seldom for a fade of a few hundred milliseconds).
function attachPreviewVideoLoopFade(video, fadeInMs, fadeOutMs) {
  const update = () => {
    const opacity = previewLoopFadeOpacity(video.currentTime, video.duration, fadeInMs, fadeOutMs);
    if (opacity === null) return;
    const text = String(opacity);
    if (video.style.opacity !== text) video.style.opacity = text;
  };
  for (const name of ["timeupdate", "durationchange", "loadedmetadata", "seeked"]) {
    onPreviewMedia(video, name, update);
  }
  followPaintedFrames(video, update);
}

// Calls `paint()` on every animation frame while the video plays: one request at
// a time, ended while the video does not play or once it has left the document,
// and started again when it plays. The page's frames, not the video's: a clip of
// a few frames a second still fades smoothly, and the web view's video frame
// callback (requestVideoFrameCallback) is there but never called back when the
// web view paints without acceleration. It only reads the video: it never
// pauses or seeks it.
function followPaintedFrames(video, paint) {
  let requested = false;
  const shown = previewShownCheck(video);
  const playing = () => shown() && !video.paused && !video.ended;
  const onFrame = () => {
    requested = false;
    if (!playing()) return;
    paint();
    follow();
  };
  const follow = () => {
    if (requested || !playing()) return;
    requested = true;
    requestAnimationFrame(onFrame);
  };
  onPreviewMedia(video, "play", follow);
  onPreviewMedia(video, "playing", follow);
}

function resolvePreviewStillDarken(option) {
  const value = option.preview_still_darken;
  if (typeof value !== "number" || Number.isNaN(value)) return DEFAULT_PREVIEW_STILL_DARKEN;
  return Math.min(1, Math.max(0, value));
}

function previewStillTarget(duration) {
  return typeof duration === "number" && Number.isFinite(duration) && duration > 0
    ? duration * PREVIEW_STILL_SEEK_RATIO
    : 0;
}

// The shell joins the path (it may refuse) and turns the file into an address
// that its local-file protocol serves.
function previewAssetUrl(projectDir, relativePath) {
  return Promise.resolve()
    .then(() => join_path(projectDir, relativePath))
    .then((fullPath) => local_file_address(fullPath));
}

// Error fallback: the media goes, the black frame (and its badge) stays. Nothing is retried.
function previewMediaFallback(element) {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (element && element.parentNode) element.parentNode.removeChild(element);
    releasePreviewMedia(element);
  };
}

// Lets a video go once it is out of the document: without a source, loading it again ends
// its player (the demuxer, decoder and queue threads and their buffers) now, not when the
// element is collected, which may be never while anything still holds it. The video then
// waits in the pool for its next card.
function releasePreviewMedia(element) {
  if (!element || element.isConnected || element.localName !== "video") return;
  element.removeAttribute("src");
  element.load();
  if (previewStarting !== null && previewStarting.video === element) previewStarting.end();
  const use = previewVideoUses.get(element);
  if (use === undefined) return;
  previewVideoUses.delete(element);
  use.abort();
  previewClips.delete(element);
  previewLooks.delete(element);
  previewVideoPool.push(element);
}

// Videos are used again, card after card. The web view holds on to every video element
// that has played until the element is collected, and the page grew slower with each step
// it showed while it made new ones (under keys held down, its main thread came to be busy
// all the time). A use of a video is an AbortController: its listeners go with it, and work
// begun for it (an address being built, a frame asked for) finds it over once the video has
// been let go, even when the video is already shown again on another card.
const previewVideoPool = [];
const previewVideoUses = new WeakMap();

function onPreviewMedia(element, name, listener, options = {}) {
  const use = previewVideoUses.get(element);
  element.addEventListener(name, listener, use === undefined ? options : { ...options, signal: use.signal });
}

// Whether the element is still shown for the use it has now.
function previewShownCheck(element) {
  const use = previewVideoUses.get(element);
  return () => element.isConnected && (use === undefined || !use.signal.aborted);
}

// Videos start one at a time, in the order their addresses come: the next gets its source
// once the one before has its first frame, has failed or has left the document, or after
// PREVIEW_START_WAIT_MS. Building a player takes the web view's main thread for a while; a
// step of a dozen clips passed through many times a second (a key held down) would build
// them all each time and hold the page for seconds. A video whose card went before its turn
// starts nothing.
const PREVIEW_START_WAIT_MS = 300;
const PREVIEW_STARTED_EVENTS = ["loadeddata", "error"];
const previewStartQueue = [];
let previewStarting = null; // { video, end() } of the video starting, or null

function queuePreviewStart(video, shown, start) {
  previewStartQueue.push({ video, shown, start });
  startNextPreview();
}

function startNextPreview() {
  while (previewStarting === null && previewStartQueue.length > 0) {
    const { video, shown, start } = previewStartQueue.shift();
    if (!shown()) continue;
    let timer = null;
    const turn = {
      video,
      end() {
        if (previewStarting !== turn) return;
        previewStarting = null;
        clearTimeout(timer);
        for (const name of PREVIEW_STARTED_EVENTS) video.removeEventListener(name, turn.end);
        startNextPreview();
      },
    };
    previewStarting = turn;
    for (const name of PREVIEW_STARTED_EVENTS) video.addEventListener(name, turn.end);
    timer = setTimeout(turn.end, PREVIEW_START_WAIT_MS);
    start();
  }
}

function loadPreviewSource(element, path, onError, onReady) {
  // A later render may drop this card while the address is being built.
  const shown = previewShownCheck(element);
  previewAssetUrl(state.projectDir, path)
    .then((url) => {
      const start = () => {
        if (!shown()) return;
        element.src = url;
        if (onReady) onReady();
      };
      if (element.localName === "video") queuePreviewStart(element, shown, start);
      else start();
    })
    .catch((error) => {
      if (shown()) onError(error);
    });
}

function makePreviewVideo(className) {
  const video = previewVideoPool.pop() || document.createElement("video");
  previewVideoUses.set(video, new AbortController());
  video.className = className;
  video.removeAttribute("style");
  video.muted = true;
  video.defaultMuted = true;
  video.setAttribute("muted", "");
  video.playsInline = true;
  video.setAttribute("playsinline", "");
  video.preload = "auto";
  return video;
}

// Each pass starts once the clip has ended and stopped: playing an ended clip starts it from
// the beginning. With the element's own loop WebKitGTK seeks the clip back while it still
// plays: the seek waits for the demuxer, whose thread can be waiting on the video sink, which
// waits for this thread to paint a frame, and the web process deadlocks. Once the clip has
// ended nothing is in flight. (Setting the time first would seek twice and stall the pass.)
function restartPreviewAtEnd(video) {
  onPreviewMedia(video, "ended", () => {
    if (!video.isConnected) return;
    const playing = video.play();
    if (playing && typeof playing.catch === "function") playing.catch(() => {});
  });
}

function mountLoopingVideo(preview, path, option) {
  const video = makeLoopingVideo(path, option);
  preview.appendChild(video);
  startLoopingVideo(video, path);
  return video;
}

// What a looping video was made from, so that the watch can make it again.
const previewClips = new WeakMap();

function makeLoopingVideo(path, option) {
  const video = makePreviewVideo("option-card__video");
  video.loop = false;
  video.autoplay = true;
  restartPreviewAtEnd(video);
  const fallback = previewMediaFallback(video);
  onPreviewMedia(video, "error", fallback, { once: true });
  attachPreviewVideoLoopFade(video, option.preview_fade_in_ms, option.preview_fade_out_ms);
  previewClips.set(video, { path, option, fallback });
  return video;
}

function startLoopingVideo(video, path) {
  loadPreviewSource(video, path, previewClips.get(video).fallback, () => {
    const playing = video.play();
    if (playing && typeof playing.catch === "function") playing.catch(() => {});
  });
}

// Follows a looping preview's playback time from one look to the next. `record` is what the
// last look saw ({ time, since }: the playback time, and since when, in seconds of the page's
// clock), or null. Answers the new record and whether the clip has stood still too long: at
// the end of a pass (reached, but `ended` never came) for PREVIEW_END_STALL_S; anywhere else
// (a play() refused or left pending, a pass held on one frame) for its length and
// PREVIEW_STALL_GRACE_S.
function previewLoopStall(record, time, duration, now) {
  const t = Number.isFinite(time) ? time : 0;
  if (record === null || record.time !== t) return { record: { time: t, since: now }, stalled: false };
  const known = typeof duration === "number" && Number.isFinite(duration) && duration > 0;
  const atEnd = known && t >= duration - PREVIEW_END_TOLERANCE_S;
  const limit = atEnd
    ? PREVIEW_END_STALL_S
    : (known ? duration : PREVIEW_UNKNOWN_LENGTH_S) + PREVIEW_STALL_GRACE_S;
  return { record, stalled: now - record.since >= limit };
}

let previewWatch = null;
// The last look at each shown clip; a clip that leaves the document leaves it too.
let previewLooks = new WeakMap();

function ensurePreviewLoopWatch() {
  if (previewWatch !== null) return;
  previewWatch = setInterval(() => watchPreviewLoops(), PREVIEW_WATCH_INTERVAL_MS);
}

function pageClockSeconds() {
  return (typeof performance === "object" ? performance.now() : Date.now()) / 1000;
}

// Looks at every looping preview of the shown step and starts again each that has stood
// still too long. A hidden page plays nothing, so it is not judged, and after it the looks
// start over.
function watchPreviewLoops(now = pageClockSeconds()) {
  if (document.hidden === true) {
    previewLooks = new WeakMap();
    return;
  }
  for (const video of byId("options-grid").querySelectorAll("video.option-card__video")) {
    if (video.classList.contains("option-card__video--still")) continue;
    if (!(video.readyState >= PREVIEW_HAVE_CURRENT_DATA)) {
      previewLooks.delete(video);
      continue;
    }
    const look = previewLoopStall(previewLooks.get(video) || null, video.currentTime,
      video.duration, now);
    previewLooks.set(video, look.record);
    if (look.stalled) restartStalledPreview(video);
  }
}

// Starts a stalled clip again as a fresh element in its place, with the same source and
// fades; the old one is let go. Never a pause or a seek on the old one: on a clip that still
// plays, those can deadlock WebKitGTK's player (see restartPreviewAtEnd).
function restartStalledPreview(video) {
  const clip = previewClips.get(video);
  const preview = video.parentNode;
  if (!clip || !preview) return;
  const fresh = makeLoopingVideo(clip.path, clip.option);
  preview.insertBefore(fresh, video);
  preview.removeChild(video);
  releasePreviewMedia(video);
  startLoopingVideo(fresh, clip.path);
}

function mountDarkenedVideoStill(preview, path, factor, onError) {
  const video = makePreviewVideo("option-card__video option-card__video--still");
  video.loop = false;
  video.autoplay = false;
  video.style.filter = `grayscale(1) brightness(${factor})`;
  video.style.pointerEvents = "none";
  const fallback = previewMediaFallback(video);
  const failed = () => {
    fallback();
    if (onError) onError();
  };
  onPreviewMedia(video, "error", failed, { once: true });
  let parked = false;
  const park = () => {
    if (parked) return;
    const target = previewStillTarget(video.duration);
    try {
      const now = video.currentTime;
      if (Number.isFinite(now) && Math.abs(now - target) > PREVIEW_STILL_PARK_TOLERANCE) {
        video.currentTime = target;
        return;
      }
    } catch (_) {
      // A time that cannot be read or set leaves the frame where it is.
    }
    parked = true;
    video.pause();
  };
  for (const name of ["loadedmetadata", "durationchange", "loadeddata", "seeked"]) {
    onPreviewMedia(video, name, park);
  }
  preview.appendChild(video);
  loadPreviewSource(video, path, failed);
  return video;
}

function mountPreviewImage(preview, path) {
  const image = document.createElement("img");
  image.className = "option-card__image";
  image.alt = "";
  const fallback = previewMediaFallback(image);
  image.addEventListener("error", fallback, { once: true });
  preview.appendChild(image);
  loadPreviewSource(image, path, fallback);
  return image;
}

function mountOptionPreview(preview, option, step) {
  const still = option.preview_still_from;
  if (still !== "") {
    // A still of anything but a video leaves the black frame.
    if (isPreviewVideoPath(still)) {
      mountDarkenedVideoStill(preview, still, option.preview_still_darken, null);
    }
    return;
  }
  const path = resolveOptionImagePath(step, option);
  if (path === "") return;
  if (isPreviewVideoPath(path)) mountLoopingVideo(preview, path, option);
  else mountPreviewImage(preview, path);
}

// ---------------------------------------------------------------------------
// Controls editor
// ---------------------------------------------------------------------------

// Virtual-gamepad actions carry this target; every other action is a mod action.
const CONTROLS_GAMEPAD_TARGET = "controls";
// Name of the key-capture dialog; keys are captured only while it is open.
const SET_KEY_DIALOG = "setKey";

function controlsActions() {
  return state.controlsView === null ? [] : state.controlsView.actions;
}

function firstActionWithSlot(slot) {
  return controlsActions().find((action) => action.slot === slot) || null;
}

// Effective key: the working binding of the action's slot, else its default.
function scancodeForAction(action) {
  const slot = action.slot;
  if (state.bindings.has(slot)) return state.bindings.get(slot);
  return action.default;
}

// The key a slot has now: its working binding, else the default of the first
// action with that slot, else none.
function scancodeForSlot(slot) {
  if (state.bindings.has(slot)) return state.bindings.get(slot);
  const action = firstActionWithSlot(slot);
  return action ? action.default : 0;
}

// Slots that belong to no action never count as a conflict on the page; the
// save itself refuses them.
function actionHasConflict(action) {
  const key = scancodeForAction(action);
  if (key === 0) return false;
  if (state.reservedSet.has(key)) return true;
  const slot = action.slot;
  return controlsActions().some((other) => other.slot !== slot && scancodeForAction(other) === key);
}

function activationForSlot(slot) {
  const table = state.controlsView.activation;
  const key = String(slot);
  if (hasOwn(table, key) && table[key]) return table[key];
  return { active: true, reason: "" };
}

// [slot, scancode] pairs in ascending slot order, as JSON text: equal texts
// mean equal bindings, whatever order the slots were set in.
function serializeBindings(bindings) {
  const pairs = Array.from(bindings);
  pairs.sort((a, b) => a[0] - b[0]);
  return JSON.stringify(pairs);
}

function bindingsAreDirty() {
  return serializeBindings(state.bindings) !== state.bindingsSnapshot;
}

// The working bindings of an answer's bindings table: slot and scancode as numbers.
function bindingsFromAnswer(bindings) {
  return new Map(Object.entries(bindings).map(([slot, scancode]) => [Number(slot), Number(scancode)]));
}

// ---- Entry -----------------------------------------------------------------

// The load_controls answer as the page keeps it: its tables and lists always
// there (empty for none), diverged true or false and keybinds_error a
// non-empty text or null. An action's slot and default key are numbers (a
// default that is no finite number counts as none), its label a text and its
// mouse badge a non-empty text or null; a reserved entry's scancode is a
// number and its gamepad button a non-empty text or null. The other members
// stay as sent, and so does a null entry, which fails where it is first read.
function controlsViewFromAnswer(answer) {
  const actionOf = (action) => {
    if (action === null) return action;
    const key = Number(action.default);
    return {
      ...action,
      slot: Number(action.slot),
      default: Number.isFinite(key) ? key : 0,
      label: String(action.label),
      mouse_badge: isFilledText(action.mouse_badge) ? action.mouse_badge : null,
    };
  };
  const reservedOf = (entry) => entry === null ? entry : {
    ...entry,
    scancode: Number(entry.scancode),
    n64_button: isFilledText(entry.n64_button) ? entry.n64_button : null,
  };
  return {
    ...answer,
    bindings: tableOrNull(answer.bindings) || {},
    actions: listOrEmpty(answer.actions).map(actionOf),
    reserved: listOrEmpty(answer.reserved).map(reservedOf),
    activation: tableOrNull(answer.activation) || {},
    diverged: answer.diverged === true,
    keybinds_error: isFilledText(answer.keybinds_error) ? answer.keybinds_error : null,
  };
}

async function enterControlsFlow() {
  const view = controlsViewFromAnswer(await call_command("load_controls"));
  if (view.diverged) {
    state.controlsView = view;
    showDialog({
      title: t("dialogs.controlsChanged.title"),
      body: t("dialogs.controlsChanged.body"),
      buttons: [
        { label: t("common.cancel"), onClick: goMenu },
        {
          label: t("common.continue"),
          primary: true,
          onClick: () => resetDivergedControls().catch(showFatalError),
        },
      ],
    });
    return;
  }
  renderControlsScreen(view);
}

async function resetDivergedControls() {
  await call_command("reset_controls");
  const view = controlsViewFromAnswer(await call_command("load_controls"));
  renderControlsScreen(view);
}

// Sets the editor's fields of the state from a view (controlsViewFromAnswer).
function useControlsView(view) {
  state.controlsView = view;
  state.bindings = bindingsFromAnswer(view.bindings);
  state.bindingsSnapshot = serializeBindings(state.bindings);
  state.reservedSet = new Set(view.reserved.map((entry) => entry.scancode));
  state.reservedByScancode = new Map(view.reserved.map((entry) => [entry.scancode, entry]));
  state.rebindSlot = null;
  state.pendingConflict = null;
}

function renderControlsScreen(view) {
  useControlsView(view);
  renderActionsList();
  showScreen("screen-controls");
  if (view.keybinds_error !== null) {
    showDialog({
      title: t("dialogs.bindingsUnreadable.title"),
      body: tHtml("dialogs.bindingsUnreadable.body", { error: view.keybinds_error }),
    });
  }
}

// ---- Panels ----------------------------------------------------------------

function renderActionsList() {
  // The panels are drawn anew; a key cell or Reset that had the focus keeps it. A Reset
  // that is now disabled (it has just reset its row) hands it to its row's key cell.
  const focused = focusedElement();
  const focusedRow = focused ? focused.closest(".action-row") : null;
  const keepFocus = focusedRow ? { slot: focusedRow.dataset.slot, keycap: focused.classList.contains("keycap") } : null;
  drawActionPanels();
  if (keepFocus) {
    let control = panelControl(keepFocus.slot, keepFocus.keycap);
    if (control && control.disabled) control = panelControl(keepFocus.slot, true);
    if (control && !control.disabled) control.focus();
  }
}

function drawActionPanels() {
  const actions = controlsActions();
  const gamepad = actions.filter((action) => action.target === CONTROLS_GAMEPAD_TARGET);
  renderGroups(byId("controller-labels"), gamepad.length > 0
    ? [{ title: t("controls.clusters.virtualGamepad"), actions: gamepad }]
    : []);
  renderGroups(byId("actions-list"), groupedActions(actions));
  updateControlsDirtyMark();
}

function updateControlsDirtyMark() {
  byId("controls-dirty").hidden = !bindingsAreDirty();
  rememberPlace();
}

// The mod-action panel's groups: the layout's clusters first (listed ids in
// their order, then the rest of the cluster's category), then one group per
// remaining category in order of first appearance. A group title doubles as
// the category an action must carry exactly to be placed in it.
function groupedActions(actions = controlsActions()) {
  const modActions = actions.filter((action) => action.target !== CONTROLS_GAMEPAD_TARGET);
  const byActionId = new Map();
  for (const action of modActions) byActionId.set(action.id, action);
  const placed = new Set();
  const groups = [];
  for (const cluster of CONTROLS_LAYOUT.clusters) {
    const title = t(cluster.categoryKey);
    const members = [];
    for (const id of cluster.actionIds) {
      const action = byActionId.get(id);
      if (action && action.category === title && !placed.has(id)) {
        members.push(action);
        placed.add(id);
      }
    }
    for (const action of modActions) {
      if (action.category === title && !placed.has(action.id)) {
        members.push(action);
        placed.add(action.id);
      }
    }
    if (members.length > 0) groups.push({ title, actions: members });
  }
  const rest = new Map();
  for (const action of modActions) {
    if (placed.has(action.id)) continue;
    if (!rest.has(action.category)) rest.set(action.category, []);
    rest.get(action.category).push(action);
  }
  for (const [category, members] of rest) groups.push({ title: String(category), actions: members });
  return groups;
}

function isInactive(action) {
  return activationForSlot(action.slot).active === false;
}

function hasMouseBadge(action) {
  return action.mouse_badge !== null;
}

function makeElement(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function renderGroups(container, groups) {
  container.replaceChildren();
  groups.forEach((group, index) => {
    const cluster = makeElement("div", index > 0 ? "actions-cluster actions-cluster--spaced" : "actions-cluster");
    const heading = makeElement("div", "actions-cluster__heading");
    heading.appendChild(makeElement("h3", "actions-cluster__title", group.title));
    cluster.appendChild(heading);
    if (group.actions.some(isInactive)) {
      cluster.appendChild(makeElement("p", "actions-cluster__note", t("controls.inactiveNote")));
    }
    const withMouse = group.actions.some(hasMouseBadge);
    const rows = makeElement("div", withMouse
      ? "actions-cluster__rows actions-cluster__rows--has-mouse"
      : "actions-cluster__rows");
    for (const action of group.actions) rows.appendChild(createActionRow(action, withMouse));
    cluster.appendChild(rows);
    container.appendChild(cluster);
  });
}

function createActionRow(action, withMouse) {
  const inactive = isInactive(action);
  const row = makeElement("div", inactive ? "action-row action-row--inactive" : "action-row");
  row.dataset.slot = String(action.slot);
  row.dataset.actionId = String(action.id);
  const label = makeElement("div", "action-row__label");
  if (inactive) label.appendChild(makeElement("span", "badge action-row__badge", t("controls.disabledBadge")));
  const text = makeElement("span", "action-row__text", action.label);
  text.title = action.label; // cut short at narrow widths
  label.appendChild(text);
  row.appendChild(label);
  if (withMouse) {
    row.appendChild(hasMouseBadge(action)
      ? createFixedMouseBadge(action.mouse_badge)
      : makeElement("span", "action-row__spacer"));
  }
  row.appendChild(createKeyCap(action));
  const atDefault = scancodeForAction(action) === action.default;
  row.appendChild(createSmallBtn(t("controls.reset"), () => resetActionToDefault(action), atDefault));
  return row;
}

// The style sheet shrinks a key name with its length, given as a class up to this many
// characters (a longer name is sized as one of this length). A class, not a style of the
// cap's own: a style set on each new cap kept the web view's memory growing with every
// render of the list, about 170 KiB each.
const KEYCAP_LONGEST_LENGTH = 32;

function setKeyLength(element, text) {
  const length = Math.min(Math.max(1, Array.from(text).length), KEYCAP_LONGEST_LENGTH);
  element.classList.add(`keycap--len-${length}`);
}

function createKeyCap(action) {
  const key = scancodeForAction(action);
  const text = key === 0 ? t("controls.keycap.unbound") : scancodeDisplayName(key);
  const cap = makeElement("button", "keycap", text);
  cap.type = "button";
  cap.title = t("controls.keycap.clickToSet");
  if (key === 0) cap.classList.add("keycap--empty");
  if (state.dialog === SET_KEY_DIALOG && state.rebindSlot === action.slot) cap.classList.add("keycap--armed");
  if (actionHasConflict(action)) cap.classList.add("keycap--conflict");
  setKeyLength(cap, text);
  cap.addEventListener("click", () => startRebind(action));
  return cap;
}

function createFixedMouseBadge(text) {
  const badge = makeElement("span", "keycap keycap--fixed", text);
  badge.title = t("controls.fixedMouse.title");
  badge.setAttribute("aria-hidden", "true");
  setKeyLength(badge, text);
  return badge;
}

function createSmallBtn(label, onClick, disabled) {
  const button = makeElement("button", "btn btn--small", label);
  button.type = "button";
  button.disabled = !!disabled;
  button.addEventListener("click", () => onClick());
  return button;
}

// A non-zero default is taken away from every other slot that holds it, also
// slots of no action, so the reset never leaves a pair that a save refuses.
function resetActionToDefault(action) {
  const slot = action.slot;
  const key = action.default;
  state.bindings.set(slot, key);
  if (key !== 0) {
    for (const [other, scancode] of state.bindings) {
      if (other !== slot && scancode === key) state.bindings.set(other, 0);
    }
  }
  renderActionsList();
}

function restoreAllBindings() {
  if (!state.controlsView) return;
  for (const action of controlsActions()) state.bindings.set(action.slot, action.default);
  renderActionsList();
}

// ---- Back and save ---------------------------------------------------------

function requestControlsBack() {
  if (!bindingsAreDirty()) {
    goMenu();
    return;
  }
  showDialog({
    title: t("dialogs.unsavedChanges.title"),
    body: t("dialogs.unsavedChanges.body"),
    buttons: [
      { label: t("dialogs.unsavedChanges.discard"), onClick: discardControlsBack },
      { label: t("dialogs.unsavedChanges.stay"), primary: true },
    ],
  });
}

function discardControlsBack() {
  const pairs = JSON.parse(state.bindingsSnapshot || "[]");
  state.bindings = new Map(pairs.map(([slot, scancode]) => [Number(slot), Number(scancode)]));
  renderActionsList();
  goMenu();
}

// Sends every working slot, also those of no action. The page stays usable
// while the save runs, so the snapshot is what was sent, not what the
// bindings hold when the answer comes.
async function saveBindings() {
  const bindings = {};
  for (const [slot, scancode] of state.bindings) bindings[String(slot)] = scancode;
  const sent = serializeBindings(state.bindings);
  const tag = startOutcomeCall("save_keybinds");
  rememberPlace();
  try {
    await afterNextPaint();
    await call_command("save_keybinds", { bindings }, tag);
  } catch (error) {
    showBindingsSaveFailed(rejectionText(error));
    return;
  }
  state.bindingsSnapshot = sent;
  updateControlsDirtyMark();
  showBindingsSaved();
}

function showBindingsSaved() {
  showOutcomeDialog({
    title: t("dialogs.bindingsSaved.title"),
    body: t("dialogs.bindingsSaved.body"),
    buttons: [
      { label: t("common.backToMenu"), onClick: goMenu },
      { label: t("common.quit"), onClick: quitApp },
    ],
  });
}

function showBindingsSaveFailed(message) {
  showOutcomeDialog({
    title: t("dialogs.bindingsSaveFailed.title"),
    body: tHtml("dialogs.bindingsSaveFailed.body", { error: message }),
  });
}

// ---- Rebinding -------------------------------------------------------------

// The dialog takes the focus from the key cell, so a released Space does not
// click the cell and start over.
function openSetKeyDialog(action) {
  showDialog({
    name: SET_KEY_DIALOG,
    title: t("dialogs.setKey.title", { label: action.label }),
    hint: t("dialogs.setKey.hint"),
    note: t("dialogs.setKey.note"),
    buttons: [{ label: t("common.cancel"), onClick: cancelRebind }],
  });
}

function startRebind(action) {
  state.rebindSlot = action.slot;
  state.pendingConflict = null;
  openSetKeyDialog(action);
  renderActionsList();
}

function cancelRebind() {
  closeDialog();
  state.rebindSlot = null;
  state.pendingConflict = null;
  renderActionsList();
}

function finishRebind(scancode) {
  const slot = state.rebindSlot;
  if (slot === null) {
    cancelRebind();
    return;
  }
  if (scancode !== 0 && state.reservedSet.has(scancode)) {
    showReservedDialog(scancode);
    return;
  }
  if (scancode !== 0) {
    const other = controlsActions().find(
      (action) => action.slot !== slot && scancodeForAction(action) === scancode,
    );
    if (other) {
      showConflictDialog(slot, scancode, other.slot);
      return;
    }
  }
  applyBinding(slot, scancode);
}

function applyBinding(slot, scancode) {
  closeDialog();
  state.rebindSlot = null;
  if (scancodeForSlot(slot) !== scancode) state.bindings.set(slot, scancode);
  renderActionsList();
}

// `key` is a scancode, or the raw code text of a key outside the code table.
function showReservedDialog(key) {
  const keyName = typeof key === "number" ? scancodeDisplayName(key) : String(key);
  const entry = typeof key === "number" ? state.reservedByScancode.get(key) : undefined;
  const button = entry === undefined ? null : entry.n64_button;
  showDialog({
    title: t("dialogs.reservedKey.title"),
    body: button === null
      ? tHtml("dialogs.reservedKey.systemBody", { keyName })
      : tHtml("dialogs.reservedKey.gamepadBody", { keyName, button: formatN64Button(button) }),
    buttons: [{ label: t("common.ok"), primary: true, onClick: resumeRebind }],
  });
}

function resumeRebind() {
  const slot = state.rebindSlot;
  const action = slot === null ? null : firstActionWithSlot(slot);
  if (!action) {
    cancelRebind();
    return;
  }
  openSetKeyDialog(action);
  renderActionsList();
}

function showConflictDialog(slot, scancode, otherSlot) {
  const other = firstActionWithSlot(otherSlot);
  state.pendingConflict = { slot, scancode, otherSlot };
  const label = other ? other.label : "";
  const category = other ? String(other.category) : "";
  showDialog({
    title: t("dialogs.keyInUse.title"),
    body: tHtml("dialogs.keyInUse.body", { keyName: scancodeDisplayName(scancode), label, category }),
    buttons: [
      { label: t("dialogs.keyInUse.swap"), primary: true, onClick: resolveConflictSwap },
      { label: t("dialogs.keyInUse.unbindOther", { label }), onClick: resolveConflictReplace },
      { label: t("common.cancel"), onClick: cancelConflict },
    ],
  });
}

function endConflict() {
  state.pendingConflict = null;
  state.rebindSlot = null;
  renderActionsList();
}

// The other action takes the rebound action's old key (none when it had
// none); the moved keys are not checked again.
function resolveConflictSwap() {
  const conflict = state.pendingConflict;
  if (conflict) {
    const previous = scancodeForSlot(conflict.slot);
    state.bindings.set(conflict.otherSlot, previous);
    state.bindings.set(conflict.slot, conflict.scancode);
  }
  endConflict();
}

function resolveConflictReplace() {
  const conflict = state.pendingConflict;
  if (conflict) {
    state.bindings.set(conflict.otherSlot, 0);
    state.bindings.set(conflict.slot, conflict.scancode);
  }
  endConflict();
}

function cancelConflict() {
  endConflict();
}

// One keydown listener for the page's lifetime; it acts only while the
// key-capture dialog is open, and then no key reaches anything else.
function initRebindCapture() {
  document.addEventListener("keydown", (event) => {
    if (state.dialog !== SET_KEY_DIALOG) return;
    event.preventDefault();
    event.stopPropagation();
    if (typeof event.stopImmediatePropagation === "function") event.stopImmediatePropagation();
    // A held key's repeats neither close nor feed the capture.
    if (event.repeat === true) return;
    const code = textOrEmpty(event.code);
    if (code === "Escape") {
      cancelRebind();
      return;
    }
    if (code === "Backspace") {
      finishRebind(0);
      return;
    }
    const scancode = codeToScancode(code);
    if (scancode === null) {
      showReservedDialog(code);
      return;
    }
    finishRebind(scancode);
  });
}

// ---------------------------------------------------------------------------
// The player's place, kept across a reload
// ---------------------------------------------------------------------------

// When the page's web process hangs or ends, the shell loads the page again in a new one.
// The page keeps where the player is in its session storage, which outlives the process,
// as the player moves: the screen, the wizard's step and answers, the controls editor's
// working keys. Coming back reads them again with the commands that only read
// (load_wizard, load_controls); nothing that writes is sent again, so an apply or a save
// that was under way is not repeated. Any other screen keeps no place.
const PLACE_KEY = "brackwell.place";

function placeStore() {
  try {
    return window.sessionStorage || null;
  } catch (error) {
    return null;
  }
}

function currentPlace() {
  const body = document.body.classList;
  const outcome = unseenOutcome === null ? {} : { outcome: unseenOutcome };
  if (body.contains("screen-question") && state.wizard !== null && state.current_step_id !== null) {
    return {
      screen: "screen-question",
      step: state.current_step_id,
      answers: Array.from(state.answers),
      focusedCardIndex: state.focusedCardIndex,
      ...outcome,
    };
  }
  if (body.contains("screen-controls") && state.controlsView !== null) {
    return { screen: "screen-controls", bindings: Array.from(state.bindings), ...outcome };
  }
  return null;
}

function rememberPlace() {
  const store = placeStore();
  if (!store) return;
  const place = currentPlace();
  try {
    if (place === null) store.removeItem(PLACE_KEY);
    else store.setItem(PLACE_KEY, JSON.stringify(place));
  } catch (error) {
    // a full or refused storage only loses the place
  }
}

// The place kept by the page before this one, or null.
function rememberedPlace() {
  const store = placeStore();
  if (!store) return null;
  try {
    const place = JSON.parse(store.getItem(PLACE_KEY));
    return place !== null && typeof place === "object" ? place : null;
  } catch (error) {
    return null;
  }
}

// Pairs of a kept list whose members are of the given kinds.
function keptPairs(list, kind) {
  return listOrEmpty(list).filter((pair) => Array.isArray(pair) && pair.length === 2 &&
    typeof pair[0] === kind && typeof pair[1] === kind);
}

async function returnToPlace(place) {
  if (place.screen === "screen-question") {
    await returnToWizard(place);
  } else if (place.screen === "screen-controls") {
    await returnToControls(place);
  }
  await showKeptOutcome(keptOutcome(place), place.screen);
}

// The wizard at the kept step with the kept answers; its first step when that step is no
// longer shown. As entering it, but without the settings-will-reset question, which the
// player has already answered.
async function returnToWizard(place) {
  const wizard = await loadWizard();
  useWizard(wizard);
  state.answers = new Map(keptPairs(place.answers, "string"));
  reconcileAnswers();
  const steps = visibleSteps();
  const step = steps.find((candidate) => candidate.id === place.step) || steps[0];
  if (!step) {
    startModsWizard(wizard);
    return;
  }
  showModsStep(step);
  const chosen = optionCards().findIndex((card) => card.dataset.optionId === answerOf(step.id));
  if (optionCards().length > 0) focusCard(chosen >= 0 ? chosen : Number(place.focusedCardIndex) || 0);
}

// The controls editor with the kept working keys over those on disk; what entering it
// shows otherwise (the keymap-changed question, the unreadable-bindings note) stays.
async function returnToControls(place) {
  await enterControlsFlow();
  if (!document.body.classList.contains("screen-controls")) return;
  state.bindings = new Map(keptPairs(place.bindings, "number"));
  renderActionsList();
}

// ---- The outcome of a call that writes ------------------------------------

// apply_outputs and save_keybinds go out tagged, and the kept place holds the call's tag
// from the moment it is sent until the player closes the dialog of its outcome. A page
// loaded again meanwhile (the web process went while the command ran, so its answer never
// came, or while the dialog was open) asks the shell for that call's reply and shows the
// same dialog: the call is never sent a second time.
let unseenOutcome = null; // { command, tag } of that call, or null

// Shown when the shell answered no call of the tag: the page went before sending it.
const CALL_NOT_SENT_MESSAGE = "The window was reloaded before this reached the program: nothing was written.";

function startOutcomeCall(command) {
  const tag = `${command}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
  unseenOutcome = { command, tag };
  return tag;
}

// The dialog of a call's outcome (no buttons: the one OK); any of its buttons marks the
// outcome seen before its own action.
function showOutcomeDialog(description) {
  const buttons = description.buttons || [{ label: t("common.ok"), primary: true }];
  showDialog({
    ...description,
    buttons: buttons.map((entry) => ({
      ...entry,
      onClick: () => {
        unseenOutcome = null;
        rememberPlace();
        if (entry.onClick) entry.onClick();
      },
    })),
  });
}

function keptOutcome(place) {
  const outcome = place === null ? null : tableOrNull(place.outcome);
  if (outcome === null || typeof outcome.command !== "string" || typeof outcome.tag !== "string") return null;
  return { command: outcome.command, tag: outcome.tag };
}

// The shell's reply of the call as { failure }: null for a success, else the message.
// Null when the shell could not be asked (then nothing is shown).
async function keptFailure(tag) {
  const core = shellCore();
  if (typeof core.keptReply !== "function") return null;
  let reply;
  try {
    reply = await core.keptReply(tag);
  } catch (error) {
    return null;
  }
  if (reply === null) return { failure: CALL_NOT_SENT_MESSAGE };
  return { failure: hasOwn(reply, "err") ? rejectionText(reply.err) : null };
}

// The screen on which each tagged call's outcome is shown.
const OUTCOME_SCREENS = { apply_outputs: "screen-question", save_keybinds: "screen-controls" };

// Shows the outcome of the kept place's call over the screen it came back to.
async function showKeptOutcome(outcome, screen) {
  const shown = outcome !== null && hasOwn(OUTCOME_SCREENS, outcome.command) &&
    OUTCOME_SCREENS[outcome.command] === screen && document.body.classList.contains(screen);
  const kept = shown ? await keptFailure(outcome.tag) : null;
  unseenOutcome = kept === null ? null : outcome;
  if (kept !== null && outcome.command === "apply_outputs") {
    if (kept.failure === null) showModSettingsApplied();
    else showModSettingsFailed(kept.failure);
    updateModsFooter();
  } else if (kept !== null) {
    if (kept.failure === null) showBindingsSaved();
    else showBindingsSaveFailed(kept.failure);
  }
  rememberPlace();
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// A press beside the dialog's buttons (its texts, the backdrop) keeps the
// focus where it is, so the keyboard stays on the dialog.
function initDialogFocus() {
  byId("screen-dialog").addEventListener("mousedown", (event) => {
    if (!event.target.closest("button")) event.preventDefault();
  });
  document.addEventListener("keydown", onDialogKeyDown);
}

// WebKit shows the focus ring (:focus-visible) only where the keys moved the focus
// themselves: not on a dialog button focused by the page after a mouse press, not
// even once Tab moves on (the dialog moves its focus itself). So the page marks the
// root while the keyboard is in use, from a key press (a modifier key alone does
// not count) to the next mouse press, and the style sheet rings the focus then.
const KEYBOARD_USE_CLASS = "keyboard-use";
const MODIFIER_KEYS = ["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper", "CapsLock"];

function initKeyboardUseMark() {
  const root = document.documentElement;
  document.addEventListener("keydown", (event) => {
    if (!MODIFIER_KEYS.includes(event.key)) root.classList.add(KEYBOARD_USE_CLASS);
  }, true);
  document.addEventListener("mousedown", () => root.classList.remove(KEYBOARD_USE_CLASS), true);
}

// Wires the document's fixed buttons, once, in this order: the controls and
// wizard choices of the landing card, its exit button, the controls screen's
// footer, the question screen's buttons and option grid; then the grid's
// size observer.
function initLanding() {
  byId("landing-controls-button").addEventListener("click", () => startFlow(enterControlsFlow));
  byId("landing-mods-button").addEventListener("click", () => startFlow(requestModsWizard));
  byId("landing-exit-button").addEventListener("click", () => quitApp());
  byId("controls-back-button").addEventListener("click", () => requestControlsBack());
  byId("controls-reset-all-button").addEventListener("click", () => restoreAllBindings());
  byId("controls-save-button").addEventListener("click", () => saveBindings());
  byId("back-button").addEventListener("click", () => goModsBack());
  byId("next-button").addEventListener("click", () => goModsNext());
  // One handler for the whole grid: a click anywhere inside a card selects it.
  const grid = byId("options-grid");
  grid.addEventListener("click", (event) => {
    const card = event.target.closest(".option-card");
    if (card && grid.contains(card)) onCardSelected(card);
  });
  ensureOptionsGridResizeObserver();
}

// What the page keeps of the bootstrap_runtime answer: the installation
// folder and the drift record as they are (null when left out), the version
// note as a text or null.
function runtimeStatusFromAnswer(answer) {
  return {
    outputRoot: absentAsNull(answer.portable_root),
    modConfigDrift: absentAsNull(answer.mod_config_drift),
    versionNote: absentAsNull(answer.version_note) === null ? null : String(answer.version_note),
  };
}

// Once the window is shown, the screen on it takes the focus (the landing screen's first
// button) unless a control or a dialog has it already, so the keys act from the start.
function focusShownScreen() {
  if (focusedElement() !== null || dialogIsOpen()) return;
  const screen = BASE_SCREENS.find((name) => document.body.classList.contains(name));
  if (screen) focusScreen(screen, null);
}

async function init() {
  // Read before the first screen change replaces it.
  const place = rememberedPlace();
  unseenOutcome = keptOutcome(place);
  applyStaticUi();
  initLanding();
  // The controls editor's key capture first, then the wizard's keys.
  initRebindCapture();
  initModsKeyboard();
  initDialogFocus();
  initKeyboardUseMark();

  // Without the shell's command part the page cannot start: thrown, not shown.
  shellCore();
  try {
    const status = runtimeStatusFromAnswer(await call_command("bootstrap_runtime"));
    state.outputRoot = status.outputRoot;
    state.modConfigDrift = status.modConfigDrift;
    state.versionNote = status.versionNote;
    renderVersionNote();
    await setWindowTitle(t("app.documentTitle"));
    showScreen("screen-landing");
    if (place !== null) await returnToPlace(place);
    await showStartupWindow();
  } catch (error) {
    showFatalError(error);
    await showStartupWindow();
  }
  focusShownScreen();
}

init();
