import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises } from "../test/fakeBridge";
import { nextClickThroughSeq, trackClickThrough } from "./clickThroughTracking";
import { COMPACT_BAR_TEST_ID, compactBarRect } from "./compactBarRect";
import type { PageRect } from "./windowCommands";
import { installWindowBridge, loggedMessages } from "./windowTestBridge";

/** A ResizeObserver the test triggers; jsdom has none. */
class FakeResizeObserver {
  static all: FakeResizeObserver[] = [];
  readonly observed = new Set<Element>();
  constructor(private readonly callback: () => void) {
    FakeResizeObserver.all.push(this);
  }
  observe(target: Element) {
    this.observed.add(target);
  }
  unobserve(target: Element) {
    this.observed.delete(target);
  }
  disconnect() {
    this.observed.clear();
  }
  static resize(target: Element) {
    for (const o of FakeResizeObserver.all) if (o.observed.has(target)) o.callback();
  }
}

function addBar(box: PageRect): { bar: HTMLElement; setBox: (b: PageRect) => void } {
  const bar = document.createElement("div");
  bar.setAttribute("data-testid", COMPACT_BAR_TEST_ID);
  let current = box;
  bar.getBoundingClientRect = () => ({ ...current, left: current.x, top: current.y, right: current.x + current.width, bottom: current.y + current.height, toJSON: () => current }) as DOMRect;
  document.body.appendChild(bar);
  return { bar, setBox: (b) => (current = b) };
}

const BAR = { x: 880, y: 0, width: 120, height: 32 };

beforeEach(() => {
  FakeResizeObserver.all = [];
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("the compact bar's rectangle", () => {
  it.each([
    ["absent", null, null],
    ["without width", { x: 5, y: 0, width: 0, height: 32 }, null],
    ["on the page", BAR, BAR],
  ])("is %s", (_name, box, expected) => {
    if (box) addBar(box);
    expect(compactBarRect()).toEqual(expected);
  });
});

describe("click-through sequence numbers", () => {
  it("start at the page's load time, grow by one, and follow the clock when it is ahead", () => {
    const loaded = Math.floor(performance.timeOrigin);
    const first = nextClickThroughSeq(loaded - 5000);
    expect(first).toBeGreaterThanOrEqual(loaded);
    expect(nextClickThroughSeq(loaded - 5000)).toBe(first + 1);
    expect(nextClickThroughSeq(first + 1000.7)).toBe(first + 1000);
    expect(Number.isInteger(nextClickThroughSeq())).toBe(true);
  });
});

describe("click-through tracking", () => {
  function sent(bridge: ReturnType<typeof installWindowBridge>["bridge"]) {
    return bridge.callsOf("set_click_through").map((c) => c.args as { bar: PageRect | null; seq: number });
  }

  it("tells the native side where the bar is, with growing numbers, and only when it changed", async () => {
    const { bridge, win } = installWindowBridge();
    const { bar, setBox } = addBar(BAR);
    const stop = trackClickThrough();
    await flushPromises();
    expect(win.bar).toEqual(BAR);

    window.dispatchEvent(new Event("resize"));
    FakeResizeObserver.resize(bar);
    expect(sent(bridge)).toHaveLength(1);

    const moved = { x: 840, y: 0, width: 160, height: 32 };
    setBox(moved);
    FakeResizeObserver.resize(bar);
    await flushPromises();
    expect(win.bar).toEqual(moved);

    const moved2 = { x: 800, y: 0, width: 200, height: 32 };
    setBox(moved2);
    window.dispatchEvent(new Event("resize"));
    await flushPromises();
    expect(win.bar).toEqual(moved2);

    const seqs = sent(bridge).map((c) => c.seq);
    expect(seqs).toHaveLength(3);
    expect(seqs.every((s, i) => i === 0 || s > seqs[i - 1])).toBe(true);
    stop();
  });

  it("looks again when the page's children change, following a bar that was replaced", async () => {
    const { win } = installWindowBridge();
    const first = addBar(BAR);
    const stop = trackClickThrough();
    first.bar.remove();
    await flushPromises();
    expect(win.bar).toBeNull();

    const again = addBar({ ...BAR, width: 90 });
    await flushPromises();
    expect(win.bar).toEqual({ ...BAR, width: 90 });
    again.setBox({ ...BAR, width: 100 });
    FakeResizeObserver.resize(again.bar);
    await flushPromises();
    expect(win.bar).toEqual({ ...BAR, width: 100 });
    stop();
  });

  it("sends a rectangle again after a failed request, and says it could not change click-through", async () => {
    const { bridge, win, failing } = installWindowBridge();
    addBar(BAR);
    failing.set_click_through = "poll thread cannot start";
    const stop = trackClickThrough();
    await flushPromises();
    delete failing.set_click_through;
    window.dispatchEvent(new Event("resize"));
    await flushPromises();
    expect(win.bar).toEqual(BAR);
    await flushPromises(10);
    expect(loggedMessages(bridge).join("\n")).toContain("Could not change click-through");
    stop();
  });

  it("on stop sends no bar, after which nothing more is sent", async () => {
    const { bridge, win } = installWindowBridge();
    const { bar, setBox } = addBar(BAR);
    const stop = trackClickThrough();
    stop();
    await flushPromises();
    expect(win.bar).toBeNull();
    const count = sent(bridge).length;
    setBox({ ...BAR, width: 10 });
    window.dispatchEvent(new Event("resize"));
    FakeResizeObserver.resize(bar);
    document.body.appendChild(document.createElement("p"));
    await flushPromises();
    expect(sent(bridge)).toHaveLength(count);
  });
});
