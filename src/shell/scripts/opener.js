// Links meant for a new window (target "_blank", or any link with Ctrl or
// Shift held) open in the desktop's handler instead of a window of the app.
(function () {
  "use strict";
  var SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  // On window, in the bubbling phase: the page's own handlers run first, and
  // a click they handled is left to them.
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.tagName && node.tagName.toLowerCase() === "a" && node.href) {
        link = node;
        break;
      }
    }
    if (!link) return;
    var newWindow = link.target === "_blank" || event.ctrlKey || event.shiftKey;
    if (!newWindow) return;
    var href = typeof link.href === "string" ? link.href : link.href.baseVal;
    var url;
    try {
      url = new URL(href, window.location.href);
    } catch (e) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    window.__QUENZA__.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  });
})();
