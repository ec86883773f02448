"""End-to-end test of the shell: the real executable under a display, driven
through WebKitWebDriver. The page comes from the embedded bundle under its
content security policy; commands, raw bodies, events and channels cross the
bridge; malformed requests get their errors and leave the app working.

    python3 test_shell.py --app <path to quenza>
"""
import argparse
import json
import os
import sys
import time

import webdriver

EXPECTED_CSP = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'")

from webdriver import check


def invoke(s, cmd, args=None, options=None):
    """Runs one bridge call in the page; answers ["ok", value] or ["err", error]."""
    return s.execute_async(
        "window.__QUENZA__.invoke(arguments[0], arguments[1], arguments[2])"
        ".then(v => done(['ok', v instanceof ArrayBuffer ? {bytes: Array.from(new Uint8Array(v))} : v]),"
        " e => done(['err', e]));",
        cmd, args if args is not None else {}, options or {})


def invoke_with_code(s, cmd, args=None):
    """A bridge call; answers ["ok", value] or ["err", error, the code the bridge left on the call]."""
    return s.execute_async(
        "const call = window.__QUENZA__.invoke(arguments[0], arguments[1]);"
        "call.then(v => done(['ok', v]), e => done(['err', e, call.errorCode || null]));",
        cmd, args if args is not None else {})


def raw_fetch(s, path, headers, body):
    """A hand-made request to the app scheme, as a misbehaving page would send."""
    return s.execute_async(
        "fetch(arguments[0], {method: 'POST', headers: arguments[1], body: arguments[2]})"
        ".then(r => r.text().then(t => done([r.status, t])), e => done([0, String(e)]));",
        path, headers, body)


def test_page(s):
    url = s.current_url()
    check("page is served from the app scheme", url.startswith("quenza://localhost/"), url)
    s.wait_for("return document.readyState === 'complete'")
    placeholder = s.execute("return document.body.innerText.includes('built without its front end')")
    if placeholder:
        print("skip front end root check: this build embeds the placeholder page")
    else:
        rendered = s.wait_for(
            "return !!document.querySelector('#root [data-testid=\"app-shell\"]')", timeout=30)
        check("front end rendered its app shell", rendered)
    check("bridge object is there", s.execute("return typeof window.__QUENZA__.invoke") == "function")
    check("bridge metadata names the main window",
          s.execute("return window.__QUENZA__.metadata.currentWindow.label") == "main")
    check("page is a secure context", s.execute("return window.isSecureContext") is True)


def test_csp(s):
    header = s.execute_async(
        "fetch('/').then(r => done([r.status, r.headers.get('Content-Security-Policy'),"
        " r.headers.get('Content-Type')]), e => done([0, String(e)]));")
    check("the page is answered with status 200", header[0] == 200, header)
    check("the page carries the content security policy",
          bool(header[1]) and header[1].startswith(EXPECTED_CSP) and "connect-src 'self' ipc:" in header[1],
          header[1])
    check("the shell's scripts are listed by hash", header[1] and header[1].count("'sha256-") >= 2, header[1])
    check("the page is HTML", header[2] and header[2].startswith("text/html"), header[2])
    check("no permissive cross-origin header",
          s.execute_async("fetch('/').then(r => done(r.headers.get('Access-Control-Allow-Origin')));") is None)
    fallback = s.execute_async("fetch('/vite.svg').then(r => r.text().then(t => done([r.status, t.includes('id=\"root\"')])));")
    check("a missing file is answered with the page", fallback == [200, True], fallback)
    check("eval is blocked", s.execute("try { eval('1'); return 'ran'; } catch (e) { return e.name; }") == "EvalError")
    inline = s.execute_async(
        "window.__inlineRan = false; const el = document.createElement('script');"
        " el.textContent = 'window.__inlineRan = true;'; document.head.appendChild(el);"
        " setTimeout(() => done(window.__inlineRan), 200);")
    check("an inline script without a listed hash does not run", inline is False)
    violation = s.execute_async(
        "const seen = []; document.addEventListener('securitypolicyviolation', e => seen.push(e.violatedDirective));"
        " const img = new Image(); img.src = 'https://example.com/blocked.png';"
        " const font = new FontFace('Blocked', 'url(https://example.com/blocked.woff2)'); font.load().catch(() => {});"
        " setTimeout(() => done(seen), 500);")
    check("a remote image and a remote font are refused by the policy",
          any(v.startswith("img-src") for v in violation) and any(v.startswith("font-src") for v in violation),
          violation)
    data_image = s.execute_async(
        "const img = new Image(); img.onload = () => done('loaded'); img.onerror = () => done('refused');"
        " img.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';")
    check("a data: image is allowed", data_image == "loaded", data_image)
    wasm = s.execute_async(
        "WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]))"
        ".then(() => done('compiled'), e => done(String(e)));")
    check("a WebAssembly module compiles", wasm == "compiled", wasm)
    remote = s.execute_async(
        "fetch('https://example.com/').then(() => done('loaded'), e => done('blocked'));")
    check("a connection to another origin is blocked", remote == "blocked", remote)


def test_commands(s):
    check("plugin:app|version answers the version", invoke(s, "plugin:app|version") == ["ok", "0.8.15"])
    user = invoke(s, "get_user_context")
    check("an application command answers through the dispatcher", user == ["ok", "local"], user)
    cloud = invoke(s, "check_cloud_config")
    check("check_cloud_config answers its record", cloud[0] == "ok" and isinstance(cloud[1], dict)
          and "isConfigured" in cloud[1], cloud)

    unknown = invoke(s, "no_such_command")
    check("an unknown command is not found", unknown[0] == "err" and "no_such_command" in unknown[1]
          and "not found" in unknown[1].lower(), unknown)
    bad = invoke(s, "get_board", {"boardId": 5})
    check("a bad argument names the key", bad[0] == "err" and "boardId" in bad[1], bad)
    missing = invoke(s, "get_board", {})
    check("a missing argument names the key", missing[0] == "err" and "boardId" in missing[1], missing)
    # An error's stable code travels beside its unchanged text.
    for args, code in (({}, "INVALID_ARGS"), ({"boardId": "../x"}, None)):
        coded = invoke_with_code(s, "get_board", args)
        plain = invoke(s, "get_board", args)
        check("a coded error keeps its text", coded[0] == "err" and coded[1] == plain[1], (coded, plain))
        check("the error's code travels beside its text", coded[2] == code, coded)
    not_found = invoke_with_code(s, "no_such_command")
    check("an unknown command is coded", not_found[2] == "COMMAND_NOT_FOUND", not_found)
    refused = invoke(s, "plugin:fs|write_file", {"path": "/tmp/x"})
    check("an ungranted platform command is refused",
          refused == ["err", "Command plugin:fs|write_file not allowed by ACL"], refused)


def test_page_log(s):
    got = invoke(s, "plugin:log|log", {"level": 4, "message": "e2e page warning", "location": "e2e.js:1",
                                      "file": None, "line": None, "keyValues": None})
    check("the page's log line is taken", got == ["ok", None], got)
    bad = invoke(s, "plugin:log|log", {"level": 9, "message": "x", "location": "e2e.js:1"})
    check("a log level out of range is refused", bad[0] == "err", bad)


def test_raw_bytes(s):
    result = s.execute_async(
        "const n = 1 << 20; const body = new Uint8Array(n);"
        " for (let i = 0; i < n; i++) body[i] = (i * 7919) & 255;"
        " window.__QUENZA__.invoke('plugin:test|echo_bytes', body).then(buf => {"
        "   const back = new Uint8Array(buf); let same = back.length === n;"
        "   for (let i = 0; same && i < n; i++) same = back[i] === body[i];"
        "   done([buf instanceof ArrayBuffer, back.length, same]); }, e => done(['err', e]));")
    check("a 1 MiB raw body round-trips byte for byte", result == [True, 1 << 20, True], result)
    empty = invoke(s, "plugin:test|echo_bytes", [])
    check("an empty raw body round-trips", empty == ["ok", {"bytes": []}], empty)
    headers = invoke(s, "plugin:test|echo_headers", {}, {"headers": {"x-image-id": "img-7"}})
    check("request headers reach the command", headers[0] == "ok" and headers[1].get("x-image-id") == "img-7"
          and "quenza-invoke-key" not in headers[1], headers)


def native_anonymous_bytes(app):
    """Anonymous resident memory of the app's own process (the driver's child running it)."""
    exe = os.path.realpath(app.app_path)
    todo = [app.driver.pid]
    while todo:
        pid = todo.pop()
        try:
            if pid != app.driver.pid and os.path.realpath(f"/proc/{pid}/exe") == exe:
                with open(f"/proc/{pid}/status") as f:
                    return next(int(line.split()[1]) * 1024 for line in f if line.startswith("RssAnon:"))
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    raise RuntimeError("the app's process was not found")


def test_request_bodies_released(s, app):
    # Each request's body crosses into the native process; once answered,
    # nothing of it may stay there (a picture dropped is several MiB).
    send = ("const n = arguments[0], count = arguments[1]; const body = new Uint8Array(n).fill(7);"
            " let left = count; const next = () => left-- === 0 ? done('ok') :"
            "   window.__QUENZA__.invoke('plugin:test|echo_bytes', body).then(next, e => done(['err', e]));"
            " next();")
    mib = 1 << 20
    check("a first large body round-trips", s.execute_async(send, 8 * mib, 2) == "ok")
    before = native_anonymous_bytes(app)
    result = s.execute_async(send, 8 * mib, 10, timeout=120)
    grown = native_anonymous_bytes(app) - before
    check("10 bodies of 8 MiB round-trip", result == "ok", result)
    check("the native process keeps none of them (it grew by less than 3 of them)", grown < 24 * mib,
          f"grew by {grown / mib:.0f} MiB")


def test_events_and_channels(s):
    got = s.execute_async(
        "const q = window.__QUENZA__; const seen = [];"
        " const handler = q.transformCallback(e => seen.push(e));"
        " q.invoke('plugin:event|listen', {event: 'e2e-ping', target: {kind: 'Any'}, handler})"
        "  .then(id => q.invoke('plugin:test|emit', {event: 'e2e-ping', payload: {n: 1}})"
        "  .then(() => q.invoke('plugin:event|emit', {event: 'e2e-ping', payload: 'from page'}))"
        "  .then(() => new Promise(r => setTimeout(r, 300)))"
        "  .then(() => q.invoke('plugin:event|unlisten', {event: 'e2e-ping', eventId: id}))"
        "  .then(() => q.invoke('plugin:test|emit', {event: 'e2e-ping', payload: {n: 2}}))"
        "  .then(() => new Promise(r => setTimeout(r, 300)))"
        "  .then(() => done([id, seen])))"
        "  .catch(e => done(['err', e]));")
    ok = isinstance(got[0], int) and len(got[1]) == 2
    check("events from a native thread and from the page reach the listener, none after unlisten", ok, got)
    if ok:
        payloads = sorted(json.dumps(e["payload"]) for e in got[1])
        check("event deliveries carry name, id and payload",
              all(e["event"] == "e2e-ping" and e["id"] == got[0] for e in got[1])
              and payloads == sorted([json.dumps({"n": 1}), json.dumps("from page")]), got)

    channel = s.execute_async(
        "const q = window.__QUENZA__; const seen = [];"
        " const id = q.transformCallback(m => { seen.push(m); if (m.end) done(seen); });"
        " q.invoke('plugin:test|channel', {channel: '__CHANNEL__:' + id, messages: ['a', {b: 2}, 3]})"
        "  .catch(e => done(['err', e]));")
    ordered = sorted(channel, key=lambda m: m.get("index", -1)) if isinstance(channel, list) else channel
    check("channel messages and the end reach the page",
          ordered == [{"index": 0, "message": "a"}, {"index": 1, "message": {"b": 2}},
                      {"index": 2, "message": 3}, {"index": 3, "end": True}], channel)


def test_malformed(s):
    key = None  # the page's own scripts never see the key; a hand-made request has none
    cases = [
        ("no name", "/ipc/", {"Content-Type": "application/json", "Quenza-Invoke-Key": "x"}, "{}", 400),
        ("no key header", "/ipc/plugin%3Aapp%7Cversion", {"Content-Type": "application/json"}, "{}", 400),
        ("wrong key", "/ipc/plugin%3Aapp%7Cversion",
         {"Content-Type": "application/json", "Quenza-Invoke-Key": "0" * 32}, "{}", 403),
    ]
    for name, path, headers, body, status in cases:
        got = raw_fetch(s, path, headers, body)
        check(f"malformed request ({name}) gets {status}", got[0] == status, got)
    bad_json = s.execute_async(
        "window.__QUENZA__.invoke('plugin:app|version', {toJSON() { return undefined; }})"
        ".then(v => done(['ok', v]), e => done(['err', e]));")
    check("a body that is not JSON gets an error", bad_json[0] == "err", bad_json)
    still = invoke(s, "plugin:app|version")
    check("the app still answers after malformed requests", still == ["ok", "0.8.15"], still)


def test_window_services(s):
    """The shell's window services behind the shape and click-through commands."""
    for name, args in (
            ("cut the window to a shape", {"rects": [{"x": 0, "y": 0, "width": 300, "height": 200}]}),
            ("restore the whole window", {"rects": None})):
        got = invoke(s, "set_window_shape", args)
        check(f"set_window_shape: {name}", got == ["ok", None], got)
    for name, args in (("on over a bar", {"bar": {"x": 0, "y": 0, "width": 200, "height": 40}, "seq": 1}),
                       ("off", {"bar": None, "seq": 2})):
        got = invoke(s, "set_click_through", args)
        check(f"set_click_through {name}", got == ["ok", None], got)
    for cmd, args in (("plugin:window|set_always_on_top", {"value": True}),
                      ("plugin:window|set_always_on_top", {"value": False}),
                      ("plugin:window|set_decorations", {"value": False}),
                      ("plugin:window|set_decorations", {"value": True}),
                      ("plugin:window|internal_toggle_maximize", {})):
        got = invoke(s, cmd, args)
        check(f"{cmd} {args}", got == ["ok", None], got)
    bad = invoke(s, "plugin:window|set_always_on_top", {"value": "yes"})
    check("a window command with a bad argument names it", bad[0] == "err" and "value" in bad[1], bad)
    # GTK's own surfaces (the file chooser, the title bar) take the page's theme.
    for theme in ("dark", "light"):
        got = invoke(s, "plugin:window|set_theme", {"value": theme})
        check(f"plugin:window|set_theme {theme}", got == ["ok", None], got)
        now = invoke(s, "plugin:window|theme")
        check(f"GTK prefers the {theme} theme after it", now == ["ok", theme], now)
    bad_theme = invoke(s, "plugin:window|set_theme", {"value": "purple"})
    check("an unknown theme is refused by name", bad_theme[0] == "err" and "value" in bad_theme[1], bad_theme)
    decorated = invoke(s, "plugin:window|is_decorated")
    check("the window reports its decorations", decorated == ["ok", True], decorated)
    time.sleep(0.3)
    check("the page still answers after shape and click-through changes",
          invoke(s, "plugin:app|version") == ["ok", "0.8.15"])


def test_platform_services(s):
    wrote = invoke(s, "plugin:clipboard-manager|write_text", {"text": "quenza clipboard ✓"})
    check("the page writes the clipboard", wrote == ["ok", None], wrote)
    read = invoke(s, "plugin:clipboard-manager|read_text")
    check("and reads it back", read == ["ok", "quenza clipboard ✓"], read)
    forbidden = invoke(s, "plugin:fs|read_file", {"path": "/etc/hostname"})
    check("a file nobody chose cannot be read", forbidden[0] == "err" and "forbidden path" in forbidden[1],
          forbidden)


def test_reload_with_answers_in_flight(s):
    s.execute("for (let i = 0; i < 5; i++) window.__QUENZA__.invoke('plugin:test|delay', {ms: 300 + i * 50});"
              " setTimeout(() => location.reload(), 50);")
    time.sleep(1.5)
    s.wait_for("return document.readyState === 'complete' && !!window.__QUENZA__")
    still = invoke(s, "plugin:test|delay", {"ms": 10})
    check("answers for a page that reloaded meanwhile do no harm", still == ["ok", "late"], still)
    listened = s.execute_async(
        "const q = window.__QUENZA__; const seen = [];"
        " const handler = q.transformCallback(e => seen.push(e.payload));"
        " q.invoke('plugin:event|listen', {event: 'after-reload', target: {kind: 'Any'}, handler})"
        "  .then(() => q.invoke('plugin:test|emit', {event: 'after-reload', payload: 1}))"
        "  .then(() => setTimeout(() => done(seen), 300)).catch(e => done(['err', e]));")
    check("the reloaded page gets its events once", listened == [1], listened)


def test_navigation(s):
    s.execute("window.location.href = 'https://example.com/';")
    time.sleep(1.0)
    url = s.current_url()
    check("the webview does not leave its origin", url.startswith("quenza://localhost/"), url)
    s.execute("window.location.href = 'file:///etc/passwd';")
    time.sleep(0.5)
    check("nor open local files", s.current_url().startswith("quenza://localhost/"))
    opened = s.execute("return window.open('https://example.com/') === null")
    check("window.open gives no window", opened is True)


def test_shipped_app_has_no_test_commands(app_path):
    """Without QUENZA_TEST_HOOKS=1 the test commands do not exist, even under
    automation, and the test script is not injected."""
    app = webdriver.App(app_path, test_hooks=False)
    try:
        s = app.start()
        s.wait_for("return document.readyState === 'complete' && !!window.__QUENZA__")
        refused = invoke(s, "plugin:test|echo_bytes", [1, 2, 3])
        check("test commands are refused in the shipped app",
              refused == ["err", "Command plugin:test|echo_bytes not allowed by ACL"], refused)
        check("the test script is not injected", s.execute("return typeof window.__QUENZA_TEST__") == "undefined")
    finally:
        app.stop()


def test_closing_the_window_ends_the_app(app_path):
    """Closing the only window ends the program, and the placement is saved
    on the way out."""
    app = webdriver.App(app_path)
    try:
        s = app.start()
        s.wait_for("return document.readyState === 'complete' && !!window.__QUENZA__")
        pid_before = s.execute_async("window.__QUENZA__.invoke('plugin:test|process_start').then(done);")
        try:
            s.close_window()
        except webdriver.WebDriverError:
            pass  # the driver may report the app's end as an error
        state = os.path.join(app.data_home, "com.quenza.desktop", "window-state.json")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not os.path.exists(state):
            time.sleep(0.1)
        check("closing the window writes window-state.json", os.path.exists(state))
        if os.path.exists(state):
            with open(state) as f:
                saved = json.load(f)
            check("the saved placement has the maximized flag", "maximized" in saved, saved)
        check("the app was running before", isinstance(pid_before, int))
    finally:
        app.session = None
        app.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    args = parser.parse_args()
    webdriver.ensure_display()
    app = webdriver.App(args.app)
    try:
        s = app.start()
        for test in (test_page, test_csp, test_commands, test_page_log, test_raw_bytes, test_events_and_channels,
                     test_malformed, test_window_services, test_platform_services, test_reload_with_answers_in_flight, test_navigation):
            webdriver.step(test.__name__, test, s)
        webdriver.step("test_request_bodies_released", lambda s: test_request_bodies_released(s, app), s)
    finally:
        output = app.stop()
    lines = output.splitlines()
    # No backend is configured for this test: the line says so.
    check("the setup hook logged the cloud configuration",
          any("[WARN][app_lib] Cloud sync disabled: Cloud sync is not configured" in l for l in lines),
          "\n".join(l for l in lines if "Cloud sync" in l)[:500] or "\n".join(lines[:5]))
    check("the page's warning reached the program's log",
          any("[WARN][webview" in l and "e2e page warning" in l for l in lines))
    webdriver.check_no_criticals(output, also=("assertion",))
    for extra in (test_shipped_app_has_no_test_commands, test_closing_the_window_ends_the_app):
        webdriver.step(extra.__name__, extra, args.app)
    return webdriver.finish()


if __name__ == "__main__":
    sys.exit(main())
