"use strict";

// Loads the page's classic scripts into one fresh script context, the way the
// document loads them: one shared global scope, `window` being that scope.

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const DIST = path.join(__dirname, "..", "..", "dist");

// Runs the named dist/ scripts, in order, in one script context.
function runPageScripts(context, names) {
  for (const name of names) {
    const file = path.join(DIST, name);
    vm.runInContext(fs.readFileSync(file, "utf8"), context, { filename: file });
  }
}

function loadPageScripts(...names) {
  const context = vm.createContext({});
  vm.runInContext("var window = globalThis;", context);
  runPageScripts(context, names);
  // Top-level const and function declarations live in the shared scope, not
  // all on the global object; evaluate names there.
  return (expression) => vm.runInContext(expression, context);
}

module.exports = { DIST, runPageScripts, loadPageScripts };
