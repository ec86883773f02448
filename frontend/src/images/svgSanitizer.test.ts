import { describe, expect, it, vi } from "vitest";
import {
  EMPTY_SVG_DATA_URL,
  PLACEHOLDER_PNG_DATA_URL,
  SanitizeBudget,
  SvgNotSanitizableError,
  SvgTooLargeToSanitizeError,
  describeSvgTooLarge,
  sanitizeElementImageFields,
  sanitizeSvgDataUrl,
  sanitizeSvgFile,
  sanitizeSvgText,
} from "./svgSanitizer";

const svg = (body: string, attrs = "") => `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 10 10"${attrs}>${body}</svg>`;

function parse(text: string): Document {
  return new DOMParser().parseFromString(text, "image/svg+xml");
}

function utf8FromBase64DataUrl(url: string): string {
  expect(url.startsWith("data:image/svg+xml;base64,")).toBe(true);
  const binary = atob(url.slice(url.indexOf(",") + 1));
  return new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

describe("sanitizeSvgText: hostile SVGs", () => {
  const hostile: Array<[string, string, (out: string) => void]> = [
    ["script element", svg('<script>alert(1)</script><rect width="1"/>'), (out) => expect(out).not.toMatch(/script|alert/i)],
    ["script in a nested group", svg('<g><g><script type="text/ecmascript">x()</script></g></g>'), (out) => expect(out).not.toMatch(/script/i)],
    ["onload on the root", svg("<rect/>", ' onload="alert(1)"'), (out) => expect(out).not.toMatch(/onload|alert/i)],
    ["event handlers on shapes", svg('<rect onclick="a()" onmouseover="b()" onpointerdown="c()" onfocusin="d()"/>'), (out) => expect(out).not.toMatch(/\bon[a-z]+=/i)],
    ["style attribute", svg('<rect style="fill:url(http://evil/x)"/>'), (out) => expect(out).not.toMatch(/style=|evil/)],
    ["foreignObject with HTML", svg('<foreignObject><div xmlns="http://www.w3.org/1999/xhtml"><img src="x" onerror="a()"/></div></foreignObject>'), (out) => expect(out).not.toMatch(/foreignObject|img|onerror/i)],
    ["iframe, object and embed", svg('<iframe src="http://x"/><object data="http://x"/><embed src="http://x"/>'), (out) => expect(out).not.toMatch(/iframe|object|embed|http:\/\/x/i)],
    ["href to a web address", svg('<use href="https://evil.example/sprite.svg#a"/><image xlink:href="http://evil.example/p.png"/>'), (out) => expect(out).not.toMatch(/evil/)],
    ["javascript: href", svg('<a href="javascript:alert(1)"><rect/></a>'), (out) => expect(out).not.toMatch(/javascript/i)],
    ["protocol-relative href", svg('<use href="//evil.example/x#a"/>'), (out) => expect(out).not.toMatch(/evil/)],
    ["fill with url() to a web address", svg('<rect fill="url(http://evil.example/#g)"/>'), (out) => expect(out).not.toMatch(/evil/)],
    ["animation that rewrites an href", svg('<a><set attributeName="href" to="javascript:alert(1)"/><rect/></a>'), (out) => expect(out).not.toMatch(/javascript/)],
    ["entity definitions in a document type", `<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>${svg("<text>&b;</text>")}`, (out) => expect(out).not.toMatch(/aaaa/)],
  ];

  it.each(hostile)("%s", (_name, input, check) => {
    const out = sanitizeSvgText(input);
    check(out);
  });

  const kept: Array<[string, string, RegExp]> = [
    ["href to a fragment of the same document", svg('<defs><rect id="r" width="2" height="2"/></defs><use href="#r"/>'), /href="#r"/],
    ["fill referring to a gradient", svg('<linearGradient id="g"><stop offset="0" stop-color="#fff"/></linearGradient><rect fill="url(#g)"/>'), /fill="url\(#g\)"/],
    ["camel-case filter tags", svg('<filter id="f"><feGaussianBlur stdDeviation="2"/></filter><clipPath id="c"><rect/></clipPath>'), /feGaussianBlur[\s\S]*clipPath/],
    ["title and text", svg("<title>Logo</title><text x=\"1\" y=\"2\">Hi &amp; bye</text>"), /<title>Logo<\/title>[\s\S]*Hi &amp; bye/],
  ];

  it.each(kept)("keeps %s", (_name, input, expected) => {
    expect(sanitizeSvgText(input)).toMatch(expected);
  });

  it("keeps an XML prolog from emptying the file and leaves a root the browser can show on its own", () => {
    const out = sanitizeSvgText(`<?xml version="1.0" encoding="UTF-8"?>\n${svg('<rect width="4" height="4"/>')}`);
    const doc = parse(out);
    expect(doc.documentElement.namespaceURI).toBe("http://www.w3.org/2000/svg");
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    expect(doc.querySelector("rect")?.getAttribute("width")).toBe("4");
  });

  it("gives an empty string for an empty or malformed input", () => {
    expect(sanitizeSvgText("")).toBe("");
    expect(sanitizeSvgText("<svg><rect></svg>")).toBe("");
  });
});

describe("sanitizeSvgText: style elements", () => {
  const cases: Array<[string, string, boolean]> = [
    ["@import", "@import 'x.css'; rect{fill:red}", false],
    ["a url() to a web address", "rect{fill:url(https://evil.example/a.png)}", false],
    ["a quoted url() to a relative file", "rect{background:url( 'a.png')}", false],
    ["a backslash escape", "rect{fill:u\\72l(x)}", false],
    ["image-set()", "rect{fill:image-set('a.png' 1x)}", false],
    ["a url() to a fragment", "rect{fill:url(#grad)}", true],
    ["plain rules", ".a{fill:#123456;stroke-width:2}", true],
  ];

  it.each(cases)("%s", (_name, css, keepsText) => {
    const out = sanitizeSvgText(svg(`<style>${css}</style><rect class="a"/>`));
    expect(out).toMatch(/<style/);
    const text = parse(out).querySelector("style")?.textContent ?? "";
    expect(text).toBe(keepsText ? css : "");
  });
});

describe("sanitizeSvgFile: size ceilings", () => {
  function svgOfSize(bytes: number): Blob {
    const head = '<svg xmlns="http://www.w3.org/2000/svg"><desc>';
    const tail = "</desc></svg>";
    return new Blob([head + "a".repeat(bytes - head.length - tail.length) + tail], { type: "image/svg+xml" });
  }

  it("sanitises a file of exactly 196,560 bytes", async () => {
    const out = await sanitizeSvgFile(svgOfSize(196_560));
    expect(out.type).toBe("image/svg+xml");
    expect(out.size).toBeGreaterThan(196_000);
  });

  it("refuses a file of 196,561 bytes before reading it", async () => {
    const blob = svgOfSize(196_561);
    const text = vi.spyOn(blob, "text");
    const error = await sanitizeSvgFile(blob).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SvgTooLargeToSanitizeError);
    expect(error).toMatchObject({ bytes: 196_561, maxBytes: 196_560, message: "SVG is too large to sanitize: 196561 bytes exceeds the 196560-byte ceiling." });
    expect(text).not.toHaveBeenCalled();
  });

  it("refuses a result whose data URL estimate passes the output ceiling", async () => {
    // A ">" in text comes out as "&gt;", so the sanitised text outgrows the file.
    const head = '<svg xmlns="http://www.w3.org/2000/svg"><desc>';
    const tail = "</desc></svg>";
    const blob = new Blob([head + ">".repeat(190_000) + tail]);
    expect(blob.size).toBeLessThanOrEqual(196_560);
    const error = await sanitizeSvgFile(blob).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SvgTooLargeToSanitizeError);
    const n = head.length + 4 * 190_000 + tail.length;
    expect(error).toMatchObject({ bytes: Math.ceil((n * 4) / 3) + 64, maxBytes: 262_144 });
  });

  it("refuses a file that nothing survives of", async () => {
    await expect(sanitizeSvgFile(new Blob(["<svg><script>alert(1)</svg>"]))).rejects.toBeInstanceOf(SvgNotSanitizableError);
    await expect(sanitizeSvgFile(new Blob(["<html><body>hi</body></html>"]))).rejects.toBeInstanceOf(SvgNotSanitizableError);
  });

  it("describes a ceiling failure with sizes in KB", () => {
    expect(describeSvgTooLarge(new SvgTooLargeToSanitizeError(300_000, 196_560))).toEqual({
      title: "SVG too large",
      message: "This SVG is 293.0 KB, over the 192.0 KB limit for SVG files, and was not uploaded.",
      summary: "SVGs over the 192.0 KB limit",
    });
    expect(describeSvgTooLarge(new SvgTooLargeToSanitizeError(3 * 1024 * 1024, 262_144)).message).toBe(
      "This SVG is 3.0 MB, over the 256.0 KB limit for SVG files, and was not uploaded.",
    );
  });
});

describe("sanitizeSvgDataUrl", () => {
  const hostileSvg = svg('<script>alert(1)</script><rect width="3" height="3"/>');

  it("rewrites a percent-encoded SVG as sanitised Base64", () => {
    const out = sanitizeSvgDataUrl(`data:image/svg+xml,${encodeURIComponent(hostileSvg)}`) as string;
    const text = utf8FromBase64DataUrl(out);
    expect(text).toMatch(/<rect/);
    expect(text).not.toMatch(/script/);
  });

  it.each([
    ["an upper-case prefix", `DATA:IMAGE/SVG+XML;BASE64,${btoa(hostileSvg)}`],
    ["leading blanks and control characters", `\u0001 \tdata:image/svg+xml;base64,${btoa(hostileSvg)}`],
    ["blanks around the type", `data: image/svg+xml ;charset=utf-8;base64,${btoa(hostileSvg)}`],
  ])("recognises %s", (_name, input) => {
    expect(utf8FromBase64DataUrl(sanitizeSvgDataUrl(input) as string)).not.toMatch(/script/);
  });

  it("keeps text outside Latin-1 intact", () => {
    const input = `data:image/svg+xml,${encodeURIComponent(svg("<text>Grüße 你好 🎨</text>"))}`;
    expect(utf8FromBase64DataUrl(sanitizeSvgDataUrl(input) as string)).toMatch("Grüße 你好 🎨");
  });

  it.each([
    ["a PNG data URL", "data:image/png;base64,iVBORw0KGgo="],
    ["a bare file name", "0b0e1c2d.png"],
    ["a storage path", "user/board/picture.webp"],
    ["an SVG data URL without a comma", "data:image/svg+xml;base64"],
  ])("passes %s unchanged", (_name, input) => {
    expect(sanitizeSvgDataUrl(input)).toBe(input);
  });

  it("passes values that are not text unchanged", () => {
    expect(sanitizeSvgDataUrl(null)).toBe(null);
    expect(sanitizeSvgDataUrl(42)).toBe(42);
  });

  it.each([
    ["undecodable Base64", "data:image/svg+xml;base64,%%%"],
    ["a broken percent escape", "data:image/svg+xml,%E0%A4%A"],
    ["bytes that are not UTF-8", `data:image/svg+xml;base64,${btoa("\xff\xfe<svg/>")}`],
    ["content nothing survives of", `data:image/svg+xml,${encodeURIComponent("<script>x()</script>")}`],
  ])("turns %s into the empty SVG", (_name, input) => {
    expect(sanitizeSvgDataUrl(input)).toBe(EMPTY_SVG_DATA_URL);
  });

  it("replaces a data URL over 262,144 characters by the placeholder without decoding it", () => {
    const prefix = "data:image/svg+xml;base64,";
    const long = prefix + "A".repeat(262_144 - prefix.length + 1);
    expect(sanitizeSvgDataUrl(long)).toBe(PLACEHOLDER_PNG_DATA_URL);
  });

  it("spends a board load's budget and replaces the later ones, reporting once", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const budget = new SanitizeBudget();
    const one = `data:image/svg+xml;base64,${btoa(svg(`<desc>${"a".repeat(150_000)}</desc>`))}`;
    const results = Array.from({ length: 12 }, () => sanitizeSvgDataUrl(one, budget));
    const fit = Math.floor(2_097_152 / one.length);
    expect(results.slice(0, fit).every((r) => r !== PLACEHOLDER_PNG_DATA_URL)).toBe(true);
    expect(results.slice(fit).every((r) => r === PLACEHOLDER_PNG_DATA_URL)).toBe(true);
    expect(budget.refused).toBe(12 - fit);
    expect(budget.exceeded).toBe(true);
    budget.report();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0].join(" "))).toContain(
      `[dataSrcPolicy] ${12 - fit} SVG src(s) exceeded the 2097152-byte per-load sanitize budget and were replaced with a placeholder. The elements and their layout are intact.`,
    );
  });
});

describe("sanitizeElementImageFields", () => {
  it("keeps the same object when no field holds an SVG data URL", () => {
    const element = { id: "a", type: "image", src: "a.png", thumbnailSrc: "a_thumb.webp" };
    expect(sanitizeElementImageFields(element)).toBe(element);
  });

  it("rewrites every image-bearing field and leaves the others alone", () => {
    const dirty = `data:image/svg+xml,${encodeURIComponent(svg('<rect onload="x()"/>'))}`;
    const element = { id: "a", type: "link", previewImageSrc: dirty, originalSrc: dirty, label: dirty };
    const out = sanitizeElementImageFields(element);
    expect(out).not.toBe(element);
    expect(out.label).toBe(dirty);
    for (const field of ["previewImageSrc", "originalSrc"] as const) {
      expect(utf8FromBase64DataUrl(out[field])).not.toMatch(/onload/);
    }
  });
});
