// The relay between the page interface and the shell's message handler. It runs in the
// shell's own script world, where alone the handler exists, and only in the window's
// top-level frame: no script of any page, and nothing in a nested frame, can post to the
// shell. It shares the top-level document with the page interface, which asks it on that
// document:
//
//   "brackwell:call"   detail: JSON text [ID, MESSAGE_TEXT]; the relay takes the call by
//                      cancelling the event, then posts MESSAGE_TEXT to the shell;
//   "brackwell:reply"  detail: JSON text [ID, true, REPLY_TEXT] with the shell's reply,
//                      or [ID, false, ERROR_TEXT] when posting failed.
(function () {
  "use strict";
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.brackwell;
  if (!channel) return;

  const target = document;
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  function answer(id, ok, text) {
    target.dispatchEvent(new CustomEvent("brackwell:reply", { detail: stringify([id, ok, text]) }));
  }

  target.addEventListener("brackwell:call", function (event) {
    let id;
    let message;
    try {
      const call = parse(event.detail);
      id = call[0];
      message = call[1];
    } catch (error) {
      return;
    }
    if (typeof id !== "number" || typeof message !== "string") return;
    event.preventDefault();
    channel.postMessage(message).then(function (reply) {
      answer(id, true, String(reply));
    }, function (error) {
      answer(id, false, String(error && error.message ? error.message : error));
    });
  });
})();
