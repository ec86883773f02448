// Injected only when the app runs with QUENZA_STARTUP_TRACE=1 (and into the
// start-up benchmark's bare floor program, which measures the same way):
// tells the native side, as epoch milliseconds, when the page's navigation
// started, when DOMContentLoaded came, when the app shell was first in the
// document, when the first frame showing it was drawn and when the first
// frame with the sidebar's board list was.
(function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quenzaStartup;
  if (!handler) return;
  function report(stage, sincePageStart) {
    handler.postMessage(stage + " " + (performance.timeOrigin + sincePageStart).toFixed(1));
  }
  report("navigation-start", 0);
  document.addEventListener("DOMContentLoaded", function () {
    // The page's own document, read to its end (from the navigation's
    // timing), then the end of its parse.
    var navigation = performance.getEntriesByType("navigation")[0];
    if (navigation) report("document-received", navigation.responseEnd);
    report("dom-content-loaded", performance.now());
  });
  // Reports `stage` with the frame that first draws an element matching
  // `selector`: when it enters the document, and once that frame is drawn
  // (animation-frame callbacks run as the frame is made; a task they queue
  // runs once it has been drawn).
  function watch(selector, inDocument, drawn) {
    function reportDrawn() {
      if (inDocument) report(inDocument, performance.now());
      requestAnimationFrame(function () {
        setTimeout(function () {
          report(drawn, performance.now());
        }, 0);
      });
    }
    var observer = new MutationObserver(function () {
      if (document.querySelector(selector) !== null) {
        observer.disconnect();
        reportDrawn();
      }
    });
    observer.observe(document, { childList: true, subtree: true });
  }
  // The first frame with the app shell, and the first with the board list
  // in the sidebar (the app's own; the floor has none).
  watch('[data-testid="app-shell"]', "shell-in-document", "first-paint");
  watch('[data-testid="sidebar"]', null, "sidebar-painted");
})();
