// Injected only when the app runs under automation with QUENZA_TEST_HOOKS=1:
// records when the front end first painted, for the start-up benchmark, and
// writes console lines as text.
(function () {
  "use strict";
  // The console goes to standard output here, each argument as its string
  // form: an object would read "[object Object]". Objects are written as JSON
  // (errors as "Name: message") before the webview sees them.
  function text(value) {
    if (typeof value === "string") return value;
    if (value instanceof Error) return value.name + ": " + value.message;
    try {
      var json = JSON.stringify(value, function (_key, v) {
        if (v instanceof Error) return v.name + ": " + v.message;
        if (typeof v === "bigint") return v.toString();
        return v;
      });
      return json === undefined ? String(value) : json;
    } catch (e) {
      return String(value);
    }
  }
  ["log", "info", "warn", "error", "debug"].forEach(function (name) {
    var original = console[name];
    if (typeof original !== "function") return;
    console[name] = function () {
      var args = Array.prototype.map.call(arguments, text);
      return original.apply(console, args);
    };
  });
})();
(function () {
  "use strict";
  var state = { firstPaintEpochMs: null, timeOrigin: performance.timeOrigin };
  Object.defineProperty(window, "__QUENZA_TEST__", { value: state });
  function painted() {
    // Two frames: the first callback runs before the frame with the root is
    // drawn, the second after it.
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        state.firstPaintEpochMs = performance.timeOrigin + performance.now();
      });
    });
  }
  function check() {
    return document.querySelector('[data-testid="app-shell"]') !== null;
  }
  if (check()) {
    painted();
    return;
  }
  var observer = new MutationObserver(function () {
    if (check()) {
      observer.disconnect();
      painted();
    }
  });
  observer.observe(document, { childList: true, subtree: true });
})();
