"use strict";

// A small stand-in document for running the page scripts under node:test:
// dist/index.html parsed into plain element objects, enough of the DOM for the
// wizard screens (classes, data attributes, styles, focus, events), and a fake
// shell page interface whose commands the tests answer.

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { DIST, runPageScripts } = require("./page_scripts.js");

const VOID_TAGS = new Set(["meta", "link", "img", "br", "input", "hr", "source"]);

class FakeClassList {
  constructor(element) {
    this.element = element;
  }
  get names() {
    const value = this.element.getAttribute("class");
    return value ? value.split(/\s+/).filter(Boolean) : [];
  }
  set names(list) {
    this.element.setAttribute("class", list.join(" "));
  }
  contains(name) {
    return this.names.includes(name);
  }
  add(...names) {
    const list = this.names;
    for (const name of names) if (!list.includes(name)) list.push(name);
    this.names = list;
  }
  remove(...names) {
    this.names = this.names.filter((name) => !names.includes(name));
  }
  toggle(name, force) {
    const on = force === undefined ? !this.contains(name) : !!force;
    if (on) this.add(name);
    else this.remove(name);
    return on;
  }
}

function dataKey(attribute) {
  return attribute.slice(5).replace(/-([a-z])/g, (_, c) => c.toUpperCase());
}

function dataAttribute(key) {
  return "data-" + key.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase());
}

class FakeEventTarget {
  constructor() {
    this.listeners = new Map();
  }
  addEventListener(type, listener, options) {
    const signal = options && options.signal;
    if (signal && signal.aborted) return;
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push({ listener, once: !!(options && options.once) });
    if (signal) signal.addEventListener("abort", () => this.removeEventListener(type, listener));
  }
  removeEventListener(type, listener) {
    const list = this.listeners.get(type) || [];
    this.listeners.set(type, list.filter((entry) => entry.listener !== listener));
  }
  fire(event) {
    const list = (this.listeners.get(event.type) || []).slice();
    for (const entry of list) {
      if (entry.once) this.removeEventListener(event.type, entry.listener);
      entry.listener.call(this, event);
    }
  }
}

class FakeElement extends FakeEventTarget {
  constructor(document, tag) {
    super();
    this.ownerDocument = document;
    this.tagName = tag.toUpperCase();
    this.localName = tag.toLowerCase();
    this.attributes = new Map();
    this.children = [];
    this.parentNode = null;
    this.text = "";
    this.classList = new FakeClassList(this);
    this.clientWidth = 0;
    const styles = new Map();
    this.styles = styles;
    this.style = new Proxy(
      {
        setProperty: (name, value) => styles.set(name, String(value)),
        getPropertyValue: (name) => (styles.has(name) ? styles.get(name) : ""),
      },
      {
        get: (target, key) => (key in target ? target[key] : styles.has(key) ? styles.get(key) : ""),
        set: (target, key, value) => {
          styles.set(key, String(value));
          return true;
        },
      },
    );
    const element = this;
    this.dataset = new Proxy(
      {},
      {
        get: (_, key) => {
          const value = element.getAttribute(dataAttribute(String(key)));
          return value === null ? undefined : value;
        },
        set: (_, key, value) => {
          element.setAttribute(dataAttribute(String(key)), String(value));
          return true;
        },
      },
    );
    this.listenersPlayed = [];
    this.paused = true;
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  removeAttribute(name) {
    this.attributes.delete(name);
    if (name === "style") this.styles.clear();
  }
  // As the attribute; undefined while there is none.
  get src() {
    const value = this.getAttribute("src");
    return value === null ? undefined : value;
  }
  set src(value) {
    this.setAttribute("src", value);
  }
  hasAttribute(name) {
    return this.attributes.has(name);
  }
  get id() {
    return this.getAttribute("id") || "";
  }
  set id(value) {
    this.setAttribute("id", value);
  }
  get className() {
    return this.getAttribute("class") || "";
  }
  set className(value) {
    this.setAttribute("class", value);
  }
  get hidden() {
    return this.hasAttribute("hidden");
  }
  set hidden(value) {
    if (value) this.setAttribute("hidden", "");
    else this.removeAttribute("hidden");
  }
  get tabIndex() {
    const value = this.getAttribute("tabindex");
    return value === null ? (this.localName === "button" ? 0 : -1) : Number(value);
  }
  set tabIndex(value) {
    this.setAttribute("tabindex", String(value));
  }
  get textContent() {
    return this.text + this.children.map((child) => child.textContent).join("");
  }
  set textContent(value) {
    this.replaceChildren();
    this.text = String(value);
  }
  set innerHTML(value) {
    this.replaceChildren();
    this.text = String(value);
    this.html = String(value);
  }
  get innerHTML() {
    return this.html === undefined ? this.text : this.html;
  }
  get parentElement() {
    return this.parentNode instanceof FakeElement ? this.parentNode : null;
  }
  get firstElementChild() {
    return this.children[0] || null;
  }
  get isConnected() {
    let node = this;
    while (node.parentNode) node = node.parentNode;
    return node === this.ownerDocument.documentElement;
  }
  appendChild(child) {
    if (child.parentNode) child.parentNode.removeChild(child);
    child.parentNode = this;
    this.children.push(child);
    return child;
  }
  append(...children) {
    for (const child of children) this.appendChild(child);
  }
  insertBefore(child, reference) {
    if (reference === null) return this.appendChild(child);
    if (child.parentNode) child.parentNode.removeChild(child);
    child.parentNode = this;
    this.children.splice(this.children.indexOf(reference), 0, child);
    return child;
  }
  removeChild(child) {
    const index = this.children.indexOf(child);
    if (index >= 0) this.children.splice(index, 1);
    child.parentNode = null;
    return child;
  }
  remove() {
    if (this.parentNode) this.parentNode.removeChild(this);
  }
  replaceChildren(...children) {
    for (const child of this.children.slice()) this.removeChild(child);
    this.text = "";
    delete this.html;
    for (const child of children) this.appendChild(child);
  }
  closest(selector) {
    let node = this;
    while (node instanceof FakeElement) {
      if (matches(node, selector)) return node;
      node = node.parentNode;
    }
    return null;
  }
  contains(other) {
    for (let node = other; node; node = node.parentNode) if (node === this) return true;
    return false;
  }
  matches(selector) {
    return matches(this, selector);
  }
  querySelectorAll(selector) {
    const found = [];
    const walk = (node) => {
      for (const child of node.children) {
        if (matches(child, selector)) found.push(child);
        walk(child);
      }
    };
    walk(this);
    return found;
  }
  querySelector(selector) {
    return this.querySelectorAll(selector)[0] || null;
  }
  focus() {
    this.ownerDocument.activeElement = this;
  }
  // Laid out (one box) unless it or an ancestor is hidden.
  getClientRects() {
    for (let node = this; node instanceof FakeElement; node = node.parentNode) {
      if (node.hidden) return [];
    }
    return [{}];
  }
  click() {
    this.dispatchEvent({ type: "click" });
  }
  dispatchEvent(event) {
    event.target = event.target || this;
    if (event.defaultPrevented === undefined) event.defaultPrevented = false;
    event.preventDefault = event.preventDefault || (() => (event.defaultPrevented = true));
    for (let node = this; node; node = node.parentNode) node.fire(event);
    return !event.defaultPrevented;
  }
  // Media elements.
  play() {
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  // Loading again drops what was loaded: a video stands paused with nothing.
  load() {
    this.paused = true;
    this.readyState = 0;
  }
}

const LONG_TIMEOUT_MS = 100;

// Simple selectors only: tag, #id, .class and [attr] parts, or a comma list of them.
function matches(element, selector) {
  return selector.split(",").some((part) => {
    const text = part.trim();
    const pattern = /([.#]?[\w-]+)|\[([\w-]+)\]/g;
    let match;
    let any = false;
    while ((match = pattern.exec(text))) {
      any = true;
      if (match[2]) {
        if (!element.hasAttribute(match[2])) return false;
      } else if (match[1].startsWith(".")) {
        if (!element.classList.contains(match[1].slice(1))) return false;
      } else if (match[1].startsWith("#")) {
        if (element.id !== match[1].slice(1)) return false;
      } else if (element.localName !== match[1].toLowerCase()) {
        return false;
      }
    }
    return any;
  });
}

class FakeDocument extends FakeEventTarget {
  constructor() {
    super();
    this.documentElement = new FakeElement(this, "html");
    this.documentElement.parentNode = null;
    this.body = null;
    this.head = null;
    this.activeElement = null;
    this.title = "";
  }
  createElement(tag) {
    return new FakeElement(this, tag);
  }
  getElementById(id) {
    return this.documentElement.querySelector("#" + id);
  }
  querySelectorAll(selector) {
    return this.documentElement.querySelectorAll(selector);
  }
  querySelector(selector) {
    return this.documentElement.querySelector(selector);
  }
  dispatchEvent(event) {
    event.target = event.target || this;
    event.defaultPrevented = false;
    event.preventDefault = () => (event.defaultPrevented = true);
    this.fire(event);
    return !event.defaultPrevented;
  }
}

function parseDocument(html) {
  const document = new FakeDocument();
  const stack = [document.documentElement];
  const body = html.replace(/<!--[\s\S]*?-->/g, "").replace(/<!DOCTYPE[^>]*>/i, "");
  const tagPattern = /<(\/?)([a-zA-Z][\w-]*)([^>]*)>|([^<]+)/g;
  let match;
  while ((match = tagPattern.exec(body))) {
    if (match[4] !== undefined) {
      const text = match[4].trim();
      if (text && stack.length > 1) stack[stack.length - 1].text += text;
      continue;
    }
    const [, closing, tag, rest] = match;
    const name = tag.toLowerCase();
    if (name === "html") {
      if (!closing) readAttributes(document.documentElement, rest);
      continue;
    }
    if (closing) {
      while (stack.length > 1) {
        const top = stack.pop();
        if (top.localName === name) break;
      }
      continue;
    }
    const element = document.createElement(name);
    readAttributes(element, rest);
    stack[stack.length - 1].appendChild(element);
    if (name === "body") document.body = element;
    if (name === "head") document.head = element;
    if (!VOID_TAGS.has(name) && !/\/\s*$/.test(rest)) stack.push(element);
  }
  return document;
}

function readAttributes(element, text) {
  const pattern = /([\w-:]+)(?:\s*=\s*"([^"]*)")?/g;
  let match;
  while ((match = pattern.exec(text))) {
    element.setAttribute(match[1], match[2] === undefined ? "" : match[2]);
  }
}

// Loads the three page scripts into a fresh context. `commands` maps a command
// name to a function (args) → value or Promise; a missing name rejects. `storage`
// (a Map) stands for the session storage that outlives a reload, `keptReplies` for the
// shell's replies of tagged calls (tag → { ok } or { err }); both are left out by default.
function loadPage(commands = {}, { storage = null, keptReplies = null } = {}) {
  const html = fs.readFileSync(path.join(DIST, "index.html"), "utf8");
  const document = parseDocument(html);
  const calls = [];
  const frames = [];
  const observers = [];
  const windowCalls = [];
  const intervals = [];
  const timeouts = [];
  const context = {
    document,
    Element: FakeElement,
    console,
    // Timers of LONG_TIMEOUT_MS or more are recorded in `timeouts`, never run by the clock:
    // the tests run them ({ callback, ms, cleared, run() }).
    setTimeout: (callback, ms = 0) => {
      if (ms < LONG_TIMEOUT_MS) return setTimeout(callback, ms);
      const timer = { callback, ms, cleared: false, run: () => timer.cleared || callback() };
      timeouts.push(timer);
      return timer;
    },
    clearTimeout: (timer) => {
      if (timeouts.includes(timer)) timer.cleared = true;
      else clearTimeout(timer);
    },
    // Repeating timers are recorded in `intervals`, never run: the tests call them.
    setInterval: (callback, ms) => intervals.push({ callback, ms }),
    clearInterval: () => {},
    Promise,
    AbortController,
    // Frames come on the next timer turn, each recorded in `frames` as it runs.
    requestAnimationFrame: (callback) => {
      const id = frames.length + 1;
      setTimeout(() => {
        frames.push(id);
        callback(Date.now());
      }, 0);
      return id;
    },
    ResizeObserver: class {
      constructor(callback) {
        this.callback = callback;
        this.targets = [];
        observers.push(this);
      }
      observe(target) {
        this.targets.push(target);
      }
      disconnect() {}
    },
    __BRACKWELL__: {
      core: {
        invoke(name, args, options) {
          calls.push(options && options.tag !== undefined ? { name, args, tag: options.tag } : { name, args });
          const handler = commands[name];
          if (!handler) return Promise.reject(`command ${name} not allowed`);
          try {
            return Promise.resolve(handler(args));
          } catch (error) {
            return Promise.reject(error);
          }
        },
        convertFileSrc: (p) => "file://" + p,
        ...(keptReplies === null ? {} : {
          keptReply: (tag) => Promise.resolve(Object.prototype.hasOwnProperty.call(keptReplies, tag) ? keptReplies[tag] : null),
        }),
      },
      path: {
        join: (folder, relative) => Promise.resolve(folder + "/" + relative),
      },
      window: {
        getCurrentWindow: () => ({
          close: () => (windowCalls.push(["close"]), Promise.resolve()),
          setFullscreen: (on) => (windowCalls.push(["setFullscreen", on]), Promise.resolve()),
          show: () => (windowCalls.push(["show"]), Promise.resolve()),
          setTitle: (title) => (windowCalls.push(["setTitle", title]), Promise.resolve()),
        }),
      },
    },
  };
  if (storage !== null) {
    context.sessionStorage = {
      getItem: (key) => (storage.has(key) ? storage.get(key) : null),
      setItem: (key, value) => storage.set(key, String(value)),
      removeItem: (key) => storage.delete(key),
    };
  }
  context.window = context;
  vm.createContext(context);
  runPageScripts(context, ["strings.js", "scancode.js", "app.js"]);
  return {
    context,
    document,
    calls,
    frames,
    observers,
    intervals,
    timeouts,
    windowCalls,
    commands,
    run: (code) => vm.runInContext(code, context),
    byId: (id) => document.getElementById(id),
    key(key) {
      const event = { type: "keydown", key };
      document.dispatchEvent(event);
      return event;
    },
  };
}

// Lets pending promise callbacks, timers of 0 ms and the frames they ask for run.
async function settle() {
  for (let turn = 0; turn < 8; turn += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

module.exports = { loadPage, settle };
