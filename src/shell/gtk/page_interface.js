// The desktop shell's page interface: the one global object through which the page
// reaches the native side. Injected at document start, before the page's own scripts.
//
// Every call posts the text {"cmd": NAME, "args": ARGS_JSON} to the shell's message
// handler; the shell always replies with a text {"ok": VALUE} or {"err": VALUE}, and the
// call resolves with VALUE or rejects with VALUE, so an ErrorList object arrives intact.
(function () {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.brackwell;
  if (!channel || Object.prototype.hasOwnProperty.call(window, "__BRACKWELL__")) return;

  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const hasOwn = Object.prototype.hasOwnProperty;

  function invoke(cmd, args) {
    let message;
    try {
      message = stringify({ cmd: String(cmd), args: stringify(args === undefined ? {} : args) });
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return channel.postMessage(message).then(function (reply) {
      const answer = parse(reply);
      if (hasOwn.call(answer, "ok")) return answer.ok;
      throw answer.err;
    }, function (error) {
      throw String(error && error.message ? error.message : error);
    });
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
    core: Object.freeze({ invoke: invoke, convertFileSrc: convertFileSrc }),
    path: Object.freeze({
      join: function () { return invoke("path:join", { paths: Array.prototype.slice.call(arguments) }); },
    }),
    window: Object.freeze({ getCurrentWindow: function () { return currentWindow; } }),
  });

  Object.defineProperty(window, "__BRACKWELL__", {
    value: api, writable: false, enumerable: false, configurable: false,
  });
})();
