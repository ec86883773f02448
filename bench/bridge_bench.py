"""Bridge benchmark: runs the real app under WebKitWebDriver and prints
  - the round trip of a small JSON command (page -> native -> page): median,
    p99 and mean over many sequential calls,
  - a 16 MiB raw-body command (body to native, small answer) and a 16 MiB
    echo (body both ways),
  - start-up: from the process's exec to the first painted frame of the
    front end, over a few launches.
Figures only; nothing here passes or fails.

    python3 bridge_bench.py --app <path to quenza> [--calls N] [--launches N]
    ninja -C <build folder> bench_bridge      (the same, on the built app)

The bare custom-scheme transport is measured alongside, on the same page,
as the yardstick for the bridge's own cost.
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import webdriver  # noqa: E402

SMALL = """
const q = window.__QUENZA__; const n = arguments[0]; const cmd = arguments[1];
const times = [];
(async () => {
  for (let i = 0; i < 50; i++) await q.invoke(cmd, {i});
  const t0 = performance.now();
  for (let i = 0; i < n; i++) {
    const s = performance.now();
    await q.invoke(cmd, {i});
    times.push(performance.now() - s);
  }
  done({times, total: performance.now() - t0});
})().catch(e => done({error: String(e)}));
"""

LARGE = """
const q = window.__QUENZA__; const cmd = arguments[0]; const runs = arguments[1];
const body = new Uint8Array(16 * 1024 * 1024);
for (let i = 0; i < body.length; i += 4096) body[i] = i & 255;
(async () => {
  const times = [];
  for (let r = 0; r < runs; r++) {
    const s = performance.now();
    const answer = await q.invoke(cmd, body);
    times.push(performance.now() - s);
    if (answer instanceof ArrayBuffer && answer.byteLength !== body.length) throw new Error('short echo');
    if (typeof answer === 'number' && answer !== body.length) throw new Error('short body');
  }
  done(times);
})().catch(e => done({error: String(e)}));
"""


# The bare transport for comparison: the same fetch to the app scheme without
# the bridge's key, which the shell reads in full and refuses before any
# routing or answer building.
BARE_SMALL = """
const n = arguments[0];
const times = [];
const send = (i) => fetch('quenza://localhost/ipc/bare', {method: 'POST',
  headers: {'Content-Type': 'application/json'}, body: JSON.stringify({i})}).then(r => r.text());
(async () => {
  for (let i = 0; i < 50; i++) await send(i);
  const t0 = performance.now();
  for (let i = 0; i < n; i++) {
    const s = performance.now();
    await send(i);
    times.push(performance.now() - s);
  }
  done({times, total: performance.now() - t0});
})().catch(e => done({error: String(e)}));
"""

BARE_LARGE = """
const runs = arguments[0];
const body = new Uint8Array(16 * 1024 * 1024);
(async () => {
  const times = [];
  for (let r = 0; r < runs; r++) {
    const s = performance.now();
    await fetch('quenza://localhost/ipc/bare', {method: 'POST',
      headers: {'Content-Type': 'application/octet-stream'}, body}).then(r => r.text());
    times.push(performance.now() - s);
  }
  done(times);
})().catch(e => done({error: String(e)}));
"""


def percentile(values, p):
    values = sorted(values)
    k = max(0, min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1)))))
    return values[k]


def startup_once(app_path):
    app = webdriver.App(app_path)
    try:
        s = app.start(script_timeout_ms=60000)
        painted = s.wait_for("return window.__QUENZA_TEST__ && window.__QUENZA_TEST__.firstPaintEpochMs",
                             timeout=30)
        started = s.execute_async(
            "window.__QUENZA__.invoke('plugin:test|process_start').then(done, e => done(null));")
        return painted - started if started and started > 0 else None
    except webdriver.WebDriverError:
        return None
    finally:
        app.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--launches", type=int, default=3)
    args = parser.parse_args()
    webdriver.ensure_display()

    app = webdriver.App(args.app)
    try:
        s = app.start(script_timeout_ms=300000)
        s.wait_for("return document.readyState === 'complete'")
        r = s.execute_async(BARE_SMALL, args.calls, timeout=300)
        if "error" not in r:
            t = r["times"]
            print(f"bare transport, small request: median {statistics.median(t):.3f} ms, "
                  f"p99 {percentile(t, 99):.3f} ms, mean {r['total'] / len(t):.3f} ms "
                  f"over {len(t)} requests")
        t = s.execute_async(BARE_LARGE, 10, timeout=300)
        if not isinstance(t, dict):
            print(f"bare transport, 16 MiB body: median {statistics.median(t):.1f} ms, "
                  f"min {min(t):.1f} ms, max {max(t):.1f} ms over {len(t)} requests")
        for cmd in ("plugin:app|version", "get_user_context"):
            r = s.execute_async(SMALL, args.calls, cmd, timeout=300)
            if "error" in r:
                print(f"small command {cmd}: failed: {r['error']}")
                continue
            t = r["times"]
            print(f"small JSON command {cmd}: median {statistics.median(t):.3f} ms, "
                  f"p99 {percentile(t, 99):.3f} ms, mean {r['total'] / len(t):.3f} ms "
                  f"over {len(t)} calls")
        for cmd, label in (("plugin:test|sink_bytes", "16 MiB raw body to native"),
                           ("plugin:test|echo_bytes", "16 MiB raw body echoed back")):
            t = s.execute_async(LARGE, cmd, 10, timeout=300)
            if isinstance(t, dict):
                print(f"{label}: failed: {t['error']}")
                continue
            print(f"{label}: median {statistics.median(t):.1f} ms, min {min(t):.1f} ms, "
                  f"max {max(t):.1f} ms over {len(t)} runs")
    finally:
        app.stop()

    times = [t for t in (startup_once(args.app) for _ in range(args.launches)) if t is not None]
    if times:
        print(f"start-up, exec to first painted frame of the front end: median "
              f"{statistics.median(times):.0f} ms, min {min(times):.0f} ms, max {max(times):.0f} ms "
              f"over {len(times)} launches (process start known to 10 ms)")
    else:
        print("start-up: not measured (the front end's app shell did not appear)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
