// Injected only when the app runs under automation with QUENZA_TEST_HOOKS=1:
// records when the front end first painted, for the start-up benchmark.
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
