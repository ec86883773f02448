import { beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises } from "../test/fakeBridge";
import type { PageRect } from "./windowCommands";
import { installWindowBridge, loggedMessages } from "./windowTestBridge";
import { WindowShapeStream, type FrameScheduler } from "./windowShapeStream";

/** Animation frames that run when the test says so. */
class ManualFrames implements FrameScheduler {
  private next = 1;
  readonly queued = new Map<number, () => void>();
  request(fn: () => void): number {
    const id = this.next++;
    this.queued.set(id, fn);
    return id;
  }
  cancel(id: number): void {
    this.queued.delete(id);
  }
  run(): void {
    const due = [...this.queued.values()];
    this.queued.clear();
    for (const fn of due) fn();
  }
}

const r = (x: number, y: number, width = 10, height = 10): PageRect => ({ x, y, width, height });
const BAR = r(900, 0, 120, 32);

function setup(bar: PageRect | null = BAR) {
  const native = installWindowBridge();
  const frames = new ManualFrames();
  let barRect = bar;
  let overlays: PageRect[] = [];
  const stream = new WindowShapeStream(undefined, frames, () => barRect, () => overlays);
  const sent = () => native.bridge.callsOf("set_window_shape").map((c) => (c.args as { rects: PageRect[] | null }).rects);
  return { ...native, frames, stream, sent, setBar: (b: PageRect | null) => (barRect = b), setOverlays: (o: PageRect[]) => (overlays = o) };
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("the window shape stream", () => {
  it("sends one shape per animation frame, in page pixels, with the compact bar first", async () => {
    const { frames, stream, sent, win } = setup();
    stream.report([r(0, 0)], { left: 200, top: 40 });
    stream.report([r(5, 5), r(50, 60, 20, 30)], { left: 200, top: 40 });
    expect(sent()).toEqual([]);
    expect(frames.queued.size).toBe(1);
    frames.run();
    await flushPromises();
    expect(sent()).toEqual([[BAR, r(205, 45), r(250, 100, 20, 30)]]);
    expect(win.shape).toEqual([BAR, r(205, 45), r(250, 100, 20, 30)]);
  });

  it("keeps notifications, tooltips and menus on show in the shape, and follows them as they come and go", async () => {
    const { frames, stream, sent, setOverlays } = setup();
    stream.report([r(0, 0)], { left: 0, top: 0 });
    frames.run();
    await flushPromises();
    const toast = r(700, 500, 300, 60);
    setOverlays([toast]);
    stream.refresh();
    frames.run();
    await flushPromises();
    setOverlays([]);
    stream.refresh();
    frames.run();
    await flushPromises();
    expect(sent()).toEqual([[BAR, r(0, 0)], [BAR, r(0, 0), toast], [BAR, r(0, 0)]]);
  });

  it("leaves out a bar that is not on the page", async () => {
    const { frames, stream, sent } = setup(null);
    stream.report([r(1, 2)], { left: 0, top: 0 });
    frames.run();
    await flushPromises();
    expect(sent()).toEqual([[r(1, 2)]]);
  });

  it("does not send a shape identical to the last one", async () => {
    const { frames, stream, sent } = setup();
    for (let i = 0; i < 3; i++) {
      stream.report([r(1, 2)], { left: 0, top: 0 });
      frames.run();
      await flushPromises();
    }
    expect(sent()).toHaveLength(1);
  });

  it("sends again after a failed send, and says it could not cut the window", async () => {
    const { frames, stream, sent, failing, bridge, win } = setup();
    failing.set_window_shape = "main loop gone";
    stream.report([r(1, 2)], { left: 0, top: 0 });
    frames.run();
    await flushPromises();
    delete failing.set_window_shape;
    stream.report([r(1, 2)], { left: 0, top: 0 });
    frames.run();
    await flushPromises();
    expect(sent()).toHaveLength(2);
    expect(win.shape).toEqual([BAR, r(1, 2)]);
    await flushPromises(10);
    expect(loggedMessages(bridge).join("\n")).toContain("Could not cut the window to the board");
  });

  it("restores the whole window when it stops, dropping the pending update, and sends the same shape again when it resumes", async () => {
    const { frames, stream, sent, win } = setup();
    stream.report([r(1, 2)], { left: 0, top: 0 });
    frames.run();
    await flushPromises();
    stream.report([r(3, 4)], { left: 0, top: 0 });
    stream.stop();
    frames.run();
    await flushPromises();
    expect(sent()).toEqual([[BAR, r(1, 2)], null]);
    expect(win.shape).toBeNull();

    stream.report([r(1, 2)], { left: 0, top: 0 });
    frames.run();
    await flushPromises();
    expect(win.shape).toEqual([BAR, r(1, 2)]);
  });

  it("sends the bar again when it changes size, even without a new frame of the canvas", async () => {
    const { frames, stream, sent, setBar } = setup();
    stream.report([r(1, 2)], { left: 0, top: 0 });
    frames.run();
    await flushPromises();
    const wider = r(860, 0, 160, 32);
    setBar(wider);
    stream.refresh();
    frames.run();
    await flushPromises();
    expect(sent().at(-1)).toEqual([wider, r(1, 2)]);
  });

  it("never lets a late shape overtake the restore", async () => {
    const { bridge, frames, stream, win } = setup();
    const pending: Array<() => void> = [];
    bridge.on("set_window_shape", (a: { rects: PageRect[] | null }) => {
      return new Promise<null>((resolve) =>
        pending.push(() => {
          win.shape = a.rects;
          resolve(null);
        }),
      );
    });
    stream.report([r(1, 2)], { left: 0, top: 0 });
    frames.run();
    stream.stop();
    await flushPromises();
    expect(pending).toHaveLength(1); // the restore waits for the shape before it
    pending.shift()!();
    await flushPromises();
    expect(pending).toHaveLength(1);
    pending.shift()!();
    await flushPromises();
    expect(win.shape).toBeNull();
  });
});
