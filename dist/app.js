"use strict";

// Page logic. Runs once, after strings.js (text table) and scancode.js
// (key-code table), with the whole document already parsed.

// ---------------------------------------------------------------------------
// Page state and screens
// ---------------------------------------------------------------------------

// The four base screens; each name is a section id and the body class that
// shows it. The dialog overlay is not one of them: it lies over them.
const BASE_SCREENS = ["screen-landing", "screen-error", "screen-controls", "screen-question"];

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
// rejection value (an { errors } object or a message text).
function invokeCommand(name, args) {
  const core = shellCore();
  return args === undefined ? core.invoke(name) : core.invoke(name, args);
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

// Switches the base screen; an open dialog stays open over the new one.
function showScreen(screenName) {
  const body = document.body;
  for (const name of BASE_SCREENS) body.classList.remove(name);
  body.classList.add(screenName);
  for (const name of BASE_SCREENS) setScreenHidden(name, name !== screenName);
}

// ---------------------------------------------------------------------------
// Dialog
// ---------------------------------------------------------------------------

function isNonEmptyText(value) {
  return value !== undefined && value !== null && value !== "";
}

// Opens the one dialog, replacing whatever it showed before. Title and button
// labels are plain text; hint, body and note are HTML whose inserted values
// must already be escaped (tHtml).
function showDialog(dialog) {
  state.dialog = dialog.name === undefined || dialog.name === null ? null : dialog.name;

  byId("dialog-title").textContent = dialog.title === undefined || dialog.title === null ? "" : String(dialog.title);

  const body = byId("dialog-body");
  body.classList.toggle("dialog__body--center", isNonEmptyText(dialog.hint));
  body.replaceChildren();
  addDialogText(body, "dialog__hint", dialog.hint);
  addDialogText(body, "dialog__text", dialog.body);
  addDialogText(body, "dialog__note", dialog.note);

  const actions = byId("dialog-actions");
  actions.replaceChildren();
  const buttons = dialog.buttons === undefined || dialog.buttons === null
    ? [{ label: t("common.ok"), primary: true }]
    : dialog.buttons;
  for (const entry of buttons) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = entry.primary === true ? "btn btn--primary" : "btn";
    button.textContent = entry.label === undefined || entry.label === null ? "" : String(entry.label);
    // Closing first lets the action open the next dialog and leave it open.
    button.addEventListener("click", () => {
      closeDialog();
      if (typeof entry.onClick === "function") entry.onClick();
    });
    actions.appendChild(button);
  }

  document.body.classList.add("screen-dialog");
  setScreenHidden("screen-dialog", false);
}

function closeDialog() {
  state.dialog = null;
  document.body.classList.remove("screen-dialog");
  setScreenHidden("screen-dialog", true);
}

function addDialogText(parent, className, html) {
  if (!isNonEmptyText(html)) return;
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

function renderErrors(errors) {
  const list = byId("error-list");
  list.replaceChildren();
  for (const message of errors) {
    const item = document.createElement("li");
    item.textContent = String(message);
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
  if (!note) return;
  const text = state.versionNote;
  note.textContent = text === undefined || text === null ? "" : String(text);
  note.hidden = text === undefined || text === null || text === "";
}

// ---------------------------------------------------------------------------
// Wizard flow
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Option cards and previews
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Controls editor
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// Wires the document's fixed buttons, once, in this order: the controls and
// wizard choices of the landing card, its exit button, the controls screen's
// footer, the question screen's buttons and option grid; then the grid's
// size observer.
function initLanding() {
  byId("landing-exit-button").addEventListener("click", () => quitApp());
}

async function init() {
  applyStaticUi();
  initLanding();
  // The controls editor's key capture is registered here, then the wizard's keys.

  const core = shellCore();
  try {
    const status = await core.invoke("bootstrap_runtime");
    state.outputRoot = status.portable_root === undefined ? null : status.portable_root;
    state.modConfigDrift = status.mod_config_drift === undefined ? null : status.mod_config_drift;
    state.versionNote = status.version_note === undefined ? null : status.version_note;
    renderVersionNote();
    await setWindowTitle(t("app.documentTitle"));
    showScreen("screen-landing");
    await showStartupWindow();
  } catch (error) {
    showFatalError(error);
    await showStartupWindow();
  }
}

init();
