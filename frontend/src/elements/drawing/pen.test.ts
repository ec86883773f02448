import { describe, expect, it } from "vitest";
import { validateElement } from "../../model/element";
import { drawDrawing } from "./draw";
import type { DrawingElement } from "../../model/drawing";
import { readPenSettings } from "./penSettings";
import { drawingFromStroke, PenTool, type Ink } from "./penTool";

function pen(zoom = 1, editable = true) {
  const made: Record<string, unknown>[] = [];
  const ink: Ink = { color: "#112233", width: 4, alpha: 1 };
  let left = 0;
  const tool = new PenTool(
    { zoom: () => zoom, editable: () => editable, ink: () => ink, commit: (d) => void made.push(d), leaveMode: () => void left++, requestRender: () => {} },
    { id: () => "d1", zIndex: () => 7 },
  );
  return { tool, made, ink, left: () => left };
}

describe("the pen", () => {
  it("turns a click without movement into one dot of the pen width", () => {
    const { tool, made } = pen();
    tool.pointerDown(10, 20, 1);
    tool.pointerUp(10, 20, 1);
    expect(made).toHaveLength(1);
    expect(made[0]).toMatchObject({ type: "drawing", x: 8, y: 18, width: 4, height: 4, zIndex: 7, viewWidth: 4, viewHeight: 4 });
    expect((made[0] as DrawingElement).strokes).toEqual([{ color: "#112233", width: 4, points: [2, 2] }]);
    expect(() => validateElement(made[0])).not.toThrow();
  });

  it("skips samples closer than 2 screen pixels at the current zoom", () => {
    const { tool } = pen(2);
    tool.pointerDown(0, 0, 1);
    tool.pointerMove([{ x: 0.5, y: 0 }, { x: 1, y: 0 }, { x: 1.5, y: 0 }, { x: 2.5, y: 0 }], 1);
    expect(tool.getPreview()!.samples).toEqual([{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 2.5, y: 0 }]);
  });

  it("keeps the ink of the press when the pen changes mid-stroke", () => {
    const { tool, made, ink } = pen();
    tool.pointerDown(0, 0, 1);
    ink.color = "#ff0000";
    tool.pointerMove([{ x: 30, y: 30 }], 1);
    tool.pointerUp(60, 0, 1);
    const d = made[0] as DrawingElement;
    expect(d.strokes[0].color).toBe("#112233");
    expect((d.strokes[0].points.length / 2 - 1) % 3).toBe(0);
  });

  it.each([
    ["a second press drops the stroke", (t: PenTool) => t.pointerDown(5, 5, 2)],
    ["a move with no button drops it", (t: PenTool) => t.pointerMove([{ x: 50, y: 50 }], 1, 0)],
    ["a cancelled pointer drops it", (t: PenTool) => t.pointerCancel(1)],
    ["cancel drops it", (t: PenTool) => t.cancel()],
  ])("%s", (_name, act) => {
    const { tool, made, left } = pen();
    tool.pointerDown(0, 0, 1);
    act(tool);
    tool.pointerUp(40, 40, 1);
    expect([made.length, tool.isStroking(), left()]).toEqual([0, false, 0]);
  });

  it("leaves the mode on cancel with no stroke, and draws nothing on a read-only board", () => {
    const a = pen();
    a.tool.cancel();
    expect(a.left()).toBe(1);
    const b = pen(1, false);
    b.tool.pointerDown(0, 0, 1);
    b.tool.pointerUp(10, 10, 1);
    expect([b.tool.isStroking(), b.made.length]).toEqual([false, 0]);
  });

  it("makes nothing when the board turned view-only while the stroke ran", () => {
    let editable = true;
    const made: unknown[] = [];
    const tool = new PenTool(
      { zoom: () => 1, editable: () => editable, ink: () => ({ color: "#112233", width: 4, alpha: 1 }), commit: (d) => void made.push(d), leaveMode: () => {}, requestRender: () => {} },
      { id: () => "d1", zIndex: () => 7 },
    );
    tool.pointerDown(0, 0, 1);
    tool.pointerMove([{ x: 20, y: 20 }], 1, 1);
    editable = false;
    tool.pointerUp(40, 40, 1);
    expect([made.length, tool.isStroking()]).toEqual([0, false]);
  });

  it("keeps alpha only below 1, and refuses a stroke the sanitiser drops", () => {
    expect(drawingFromStroke({ color: "#000000", width: 2, alpha: 0.5 }, [0, 0], "x", 1)).toMatchObject({ strokes: [{ alpha: 0.5 }] });
    expect(drawingFromStroke({ color: "#000000", width: 2, alpha: 1 }, [0, 0, 1, 1], "x", 1)).toBeNull();
    expect(drawingFromStroke({ color: "#000000", width: 2, alpha: 1 }, [], "x", 1)).toBeNull();
  });
});

describe("pen settings", () => {
  it.each([
    [{ width: 50_000, alpha: 0 }, { color: null, width: 10_000, alpha: 0.05 }],
    [{ color: "#AbC", width: 0.2, alpha: 0.5 }, { color: "#AbC", width: 1, alpha: 0.5 }],
    [{ color: "red", width: "8" }, { color: null, width: 4, alpha: 1 }],
    ["junk", { color: null, width: 4, alpha: 1 }],
    [null, { color: null, width: 4, alpha: 1 }],
  ])("%j reads as %j", (stored, settings) => {
    expect(readPenSettings(stored)).toEqual(settings);
  });
});

describe("drawDrawing", () => {
  const record = () => {
    const widths: number[] = [];
    let curves = 0;
    const ctx = {
      globalAlpha: 1,
      lineWidth: 0,
      save() {},
      restore() {},
      translate() {},
      rotate() {},
      scale() {},
      beginPath() {},
      moveTo() {},
      arc() {},
      fill() {},
      bezierCurveTo() {
        curves++;
      },
      stroke() {
        widths.push(ctx.lineWidth);
      },
    };
    return { ctx: ctx as unknown as CanvasRenderingContext2D, widths, curves: () => curves };
  };
  const drawing = (extra: Record<string, unknown>) =>
    validateElement({ id: "d", type: "drawing", x: 0, y: 0, width: 100, height: 100, rotation: 0, zIndex: 1, viewWidth: 100, viewHeight: 100, strokes: [{ color: "#000", width: 4, points: [0, 0, 10, 10, 20, 10, 30, 0] }], ...extra }) as DrawingElement;

  it("scales stroke widths with the box: twice as wide, same height, 1.5 times the width", () => {
    const r = record();
    drawDrawing(r.ctx, drawing({ width: 200 }));
    expect([r.widths, r.curves()]).toEqual([[6], 1]);
  });

  it("draws nothing with an empty frame", () => {
    const r = record();
    drawDrawing(r.ctx, { ...drawing({}), viewWidth: 0 });
    expect(r.widths).toEqual([]);
  });
});
