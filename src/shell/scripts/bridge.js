// The page's only door to the native side (see docs/bridge.md). Injected by
// the shell before any page script runs; the shell fills in the invoke key
// and the labels when it injects it.
(function () {
  "use strict";
  if (window.__QUENZA__) return;

  var INVOKE_KEY = "__QUENZA_INVOKE_KEY__";
  var LABEL = "__QUENZA_WINDOW_LABEL__";
  var IPC_BASE = "quenza://localhost/ipc/";
  // Held before page scripts run, so a page that replaces fetch cannot see
  // the invoke key.
  var nativeFetch = window.fetch.bind(window);
  var callbacks = new Map();
  var nextCallbackId = 1;

  function transformCallback(fn, once) {
    var id = nextCallbackId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  }

  function addHeaders(target, extra) {
    if (!extra) return;
    if (typeof Headers !== "undefined" && extra instanceof Headers) {
      extra.forEach(function (value, name) { target[name] = value; });
    } else if (Array.isArray(extra)) {
      extra.forEach(function (pair) { target[pair[0]] = String(pair[1]); });
    } else {
      Object.keys(extra).forEach(function (name) { target[name] = String(extra[name]); });
    }
  }

  function parseError(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  }

  // A failed call whose error has a stable code rejects with the error's
  // text, as every failed call does, and leaves the code on the returned
  // promise as `errorCode`, for the page's own invoke to read.
  function invoke(cmd, args, options) {
    var call = new Promise(function (resolve, reject) {
      var headers = {};
      addHeaders(headers, options && options.headers);
      var body;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        body = args;
        headers["Content-Type"] = "application/octet-stream";
      } else if (Array.isArray(args)) {
        body = Uint8Array.from(args);
        headers["Content-Type"] = "application/octet-stream";
      } else {
        body = JSON.stringify(args === undefined || args === null ? {} : args);
        headers["Content-Type"] = "application/json";
      }
      headers["Quenza-Invoke-Key"] = INVOKE_KEY;
      nativeFetch(IPC_BASE + encodeURIComponent(cmd), {
        method: "POST",
        headers: headers,
        body: body,
      })
        .then(function (response) {
          var type = response.headers.get("Content-Type") || "";
          if (response.ok) {
            if (type.indexOf("application/octet-stream") === 0) return response.arrayBuffer();
            return response.text().then(function (text) {
              return text.length ? JSON.parse(text) : null;
            });
          }
          var code = response.headers.get("Quenza-Error-Code");
          return response.text().then(function (text) {
            if (code) call.errorCode = code;
            throw parseError(text);
          });
        })
        .then(resolve, function (err) {
          reject(err instanceof Error ? err.message : err);
        });
    });
    return call;
  }

  Object.defineProperty(window, "__QUENZA__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      metadata: Object.freeze({
        currentWindow: Object.freeze({ label: LABEL }),
        currentWebview: Object.freeze({ label: LABEL }),
      }),
      platform: "linux",
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
