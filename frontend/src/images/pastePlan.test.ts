import { describe, expect, it, vi } from "vitest";
import { planPaste, readPasteData, type PasteData } from "./pastePlan";

const png = new File([new Uint8Array([137, 80])], "a.png", { type: "image/png" });
const bitmap = { width: 2, height: 1, rgbaData: new Uint8Array(8) };
const webHtml = '<html><body><img src="https://cdn.example/a.jpg"></body></html>';
const inlineHtml = `<img src="data:image/gif;base64,${btoa("GIF89a")}">`;

function data(extra: Partial<PasteData>): PasteData {
  return { files: [], html: null, text: null, ...extra };
}

describe("planPaste: what a paste becomes, in order", () => {
  it.each([
    ["image files win over everything", data({ files: [png], html: webHtml, text: "hello" }), bitmap, "images", true],
    ["an inline image in copied HTML", data({ html: inlineHtml, text: "alt" }), bitmap, "inlineImage", false],
    ["a web image with a bitmap on the clipboard is pasted from the bitmap", data({ html: webHtml }), bitmap, "platformImage", true],
    ["a web image without a bitmap shows the web-page message", data({ html: webHtml, text: "caption" }), null, "webImage", true],
    ["a bitmap alone", data({}), bitmap, "platformImage", false],
    ["text when there is no image", data({ text: "  a note  " }), null, "text", true],
    ["blank text is nothing", data({ text: " \n " }), null, "nothing", false],
    ["HTML without an image falls through to the text", data({ html: "<b>bold</b>", text: "bold" }), null, "text", true],
    ["an empty bitmap is no image", data({ text: "t" }), { width: 0, height: 0, rgbaData: new Uint8Array(0) }, "text", true],
  ])("%s", async (_name, input, platform, kind, preventDefault) => {
    const plan = await planPaste(input, { readPlatformImage: async () => platform, logError: vi.fn() });
    expect(plan.outcome.kind).toBe(kind);
    expect(plan.preventDefault).toBe(preventDefault);
  });

  it("decodes the inline image with its own type", async () => {
    const plan = await planPaste(data({ html: inlineHtml }), { readPlatformImage: async () => null, logError: vi.fn() });
    expect(plan.outcome.kind === "inlineImage" && plan.outcome.blob.type).toBe("image/gif");
    if (plan.outcome.kind === "inlineImage") expect(await plan.outcome.blob.text()).toBe("GIF89a");
  });

  it("trims the pasted text", async () => {
    const plan = await planPaste(data({ text: "  a note  " }), { readPlatformImage: async () => null, logError: vi.fn() });
    expect(plan.outcome).toEqual({ kind: "text", text: "a note" });
  });

  it.each([
    ["No image on clipboard", false],
    ["The clipboard is empty", false],
    ["Image format not available", false],
    ["X11 connection lost", true],
  ])("a platform read failing with %j is logged: %s", async (message, logged) => {
    const logError = vi.fn();
    const plan = await planPaste(data({ text: "x" }), { readPlatformImage: () => Promise.reject(message), logError });
    expect(plan.outcome.kind).toBe("text");
    expect(logError).toHaveBeenCalledTimes(logged ? 1 : 0);
  });
});

describe("readPasteData", () => {
  it("takes only image items as files and reads HTML and text", () => {
    const items = [
      { kind: "file", type: "image/png", getAsFile: () => png },
      { kind: "string", type: "text/plain", getAsFile: () => null },
      { kind: "file", type: "application/pdf", getAsFile: () => new File(["%PDF"], "a.pdf") },
    ];
    const read = readPasteData({ items, getData: (type: string) => (type === "text/plain" ? "hi" : "") });
    expect(read).toEqual({ files: [png], html: null, text: "hi" });
  });
});
