import { describe, expect, it } from "vitest";
import { applyCrop, croppedSize, fitCropToRatio, hasCrop, normalizeCrop, parseRatioInput, ratioLabel, ratioOf, readCustomRatio, FULL_CROP } from "./crop";

const close = (a: object, b: object) => {
  const [x, y] = [a as Record<string, number>, b as Record<string, number>];
  for (const k of Object.keys(y)) expect(x[k]).toBeCloseTo(y[k], 9);
};

describe("crop rules", () => {
  it.each([
    [{ x: 1.2, y: -0.5, width: 3, height: 0 }, { x: 0.99, y: 0, width: 0.01, height: 0.01 }],
    [{ x: 0.2, y: 0.3, width: 0.5, height: 0.5 }, { x: 0.2, y: 0.3, width: 0.5, height: 0.5 }],
    [{ x: 0.5, y: 0.5, width: 0.9, height: 0.9 }, { x: 0.5, y: 0.5, width: 0.5, height: 0.5 }],
    [{ x: 0, y: 0, width: Number.NaN, height: 1 }, FULL_CROP],
    ["junk", FULL_CROP],
    [null, FULL_CROP],
  ])("%j normalises to %j", (value, crop) => {
    close(normalizeCrop(value) as unknown as Record<string, number>, crop);
  });

  const image = { x: 0, y: 0, width: 500, height: 250, originalWidth: 1000, originalHeight: 500 };

  it("crops in place at the same scale, and a reset grows it back and drops the crop", () => {
    const cropped = applyCrop(image, { x: 0.5, y: 0, width: 0.5, height: 1 });
    expect(cropped).toEqual({ x: 250, y: 0, width: 250, height: 250, crop: { x: 0.5, y: 0, width: 0.5, height: 1 } });
    const after = { ...image, ...cropped } as typeof image & { crop: { x: number; y: number; width: number; height: number } };
    expect(applyCrop(after, FULL_CROP)).toEqual({ x: 0, y: 0, width: 500, height: 250, crop: undefined });
    expect(hasCrop(after)).toBe(true);
    expect(hasCrop({ crop: { x: 0, y: 0, width: 1, height: 1 } })).toBe(false);
  });

  it("shrinks to the centred 75 % box around the same content", () => {
    close(applyCrop(image, { x: 0.125, y: 0.125, width: 0.75, height: 0.75 }) as Record<string, number>, { x: 62.5, y: 31.25, width: 375, height: 187.5 });
    expect(croppedSize({ ...image, crop: { x: 0, y: 0, width: 0.5, height: 1 } })).toEqual({ width: 500, height: 500 });
    expect(applyCrop({ ...image, originalWidth: 0 }, { x: 0.5, y: 0, width: 0.5, height: 1 })).toEqual({ crop: { x: 0.5, y: 0, width: 0.5, height: 1 } });
  });
});

describe("aspect ratios", () => {
  it.each([
    ["free", "landscape", 1.5, null],
    ["original", "landscape", 2 / 3, 1.5],
    ["original", "portrait", 1.5, 2 / 3],
    ["original", "landscape", 0, null],
    ["16:9", "portrait", 1, 9 / 16],
    ["a-series", "landscape", 1, Math.SQRT2],
    ["custom", "landscape", 1, 5 / 7],
  ] as const)("%s %s (picture %f) is %s", (preset, orientation, aspect, ratio) => {
    const r = ratioOf(preset, orientation, { width: 5, height: 7 }, aspect);
    if (ratio === null) expect(r).toBeNull();
    else expect(r).toBeCloseTo(ratio, 12);
  });

  it.each([
    [1.777, "16:9"],
    [1.5, "3:2"],
    [1.25, "5:4"],
    [0.8, "4:5"],
    [2, "2.00:1"],
    [0.4, "1:2.50"],
  ])("%f is labelled %s", (ratio, label) => {
    expect(ratioLabel(ratio)).toBe(label);
  });

  it.each([
    ["2,5", 2.5],
    [" .5 ", 0.5],
    ["3.", 3],
    ["abc", null],
    ["1e3", null],
    ["-2", null],
    ["", null],
  ])("typed %j reads as %s", (text, value) => {
    expect(parseRatioInput(text)).toBe(value);
  });

  it("reads a remembered custom ratio, falling back to 5 : 7", () => {
    expect(readCustomRatio({ width: 2.5, height: 1 })).toEqual({ width: 2.5, height: 1 });
    expect(readCustomRatio({ width: 0, height: 1 })).toEqual({ width: 5, height: 7 });
    expect(readCustomRatio({ width: 20_000, height: 1 })).toEqual({ width: 5, height: 7 });
    expect(readCustomRatio("5:7")).toEqual({ width: 5, height: 7 });
  });

  it("fits the full crop of a 4,000 × 3,000 picture to 16:9 as full width, 75 % height, centred", () => {
    close(fitCropToRatio(FULL_CROP, 16 / 9, 4000, 3000) as unknown as Record<string, number>, { x: 0, y: 0.125, width: 1, height: 0.75 });
  });

  it("keeps the area and the centre when the ratio fits", () => {
    const c = fitCropToRatio({ x: 0.25, y: 0.25, width: 0.5, height: 0.5 }, 2, 1000, 1000);
    close(c as unknown as Record<string, number>, { width: Math.sqrt(0.5), height: Math.sqrt(0.125) });
    expect(c.x + c.width / 2).toBeCloseTo(0.5, 12);
    expect(c.y + c.height / 2).toBeCloseTo(0.5, 12);
  });

  it("keeps a 1:1 crop square in pixels on a 2:1 picture", () => {
    const c = fitCropToRatio({ x: 0, y: 0, width: 0.5, height: 0.5 }, 1, 2000, 1000);
    expect(c.width / c.height).toBeCloseTo(0.5, 12);
  });
});
