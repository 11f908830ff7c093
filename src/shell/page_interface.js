// The desktop shell's page interface: the one global object through which the page
// reaches the native side. Injected at document start, before the page's own scripts.
//
// Every call sends the text {"cmd": NAME, "args": ARGS_JSON} to the shell; the shell
// always replies with a text {"ok": VALUE} or {"err": VALUE}, and the call resolves with
// VALUE or rejects with VALUE, so an ErrorList object arrives intact.
//
// invoke(cmd, args, { tag }) tags the call with a text of the page's choosing, and the shell
// keeps its reply for the window: a page loaded again after its web process went asks for it
// with keptReply(tag), which resolves with { ok: VALUE } or { err: VALUE }, or with null when
// the shell answered no call of that tag (it never reached the shell).
//
// The shell's message handler lives only in the shell's own script world, so the page
// cannot post to it; the shell's relay in that world (bridge_relay.js) carries each call
// over this document's events "brackwell:call" and "brackwell:reply". The interface and
// the relay are placed in the window's top-level frame only.
(function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__BRACKWELL__")) return;

  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const hasOwn = Object.prototype.hasOwnProperty;
  const target = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Call = CustomEvent;
  const pending = new Map();
  let lastId = 0;

  target.addEventListener("brackwell:reply", function (event) {
    let reply;
    try {
      reply = parse(event.detail);
    } catch (error) {
      return;
    }
    const waiting = pending.get(reply[0]);
    if (waiting === undefined) return;
    pending.delete(reply[0]);
    if (reply[1] === true) {
      waiting.resolve(reply[2]);
    } else {
      waiting.reject(reply[2]);
    }
  });

  function post(message) {
    return new Promise(function (resolve, reject) {
      const id = ++lastId;
      pending.set(id, { resolve: resolve, reject: reject });
      const call = new Call("brackwell:call", { detail: stringify([id, message]), cancelable: true });
      // The relay takes the call by cancelling it; an event nobody took has no relay.
      if (dispatch.call(target, call)) {
        pending.delete(id);
        reject("the shell's message channel is not available");
      }
    });
  }

  function send(fields) {
    let message;
    try {
      message = stringify(fields);
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return post(message).then(function (reply) {
      const answer = parse(reply);
      if (hasOwn.call(answer, "ok")) return answer.ok;
      throw answer.err;
    });
  }

  function invoke(cmd, args, options) {
    let fields;
    try {
      fields = { cmd: String(cmd), args: stringify(args === undefined ? {} : args) };
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    if (options && options.tag !== undefined) fields.tag = String(options.tag);
    return send(fields);
  }

  function keptReply(tag) {
    return send({ recall: String(tag) });
  }

  // A local path as a file:// address; every part is escaped, the separators kept.
  function convertFileSrc(path) {
    const text = String(path);
    const parts = text.split("/").map(encodeURIComponent).join("/");
    return "file://" + (text.startsWith("/") ? "" : "/") + parts;
  }

  const currentWindow = Object.freeze({
    close: function () { return invoke("window:close", {}); },
    setFullscreen: function (fullscreen) { return invoke("window:set_fullscreen", { value: fullscreen }); },
    show: function () { return invoke("window:show", {}); },
    setTitle: function (title) { return invoke("window:set_title", { value: title }); },
  });

  const api = Object.freeze({
    core: Object.freeze({ invoke: invoke, keptReply: keptReply, convertFileSrc: convertFileSrc }),
    path: Object.freeze({
      join: function () { return invoke("path:join", { paths: Array.prototype.slice.call(arguments) }); },
    }),
    window: Object.freeze({ getCurrentWindow: function () { return currentWindow; } }),
  });

  Object.defineProperty(window, "__BRACKWELL__", {
    value: api, writable: false, enumerable: false, configurable: false,
  });
})();
