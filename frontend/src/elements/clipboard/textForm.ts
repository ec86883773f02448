import { isAllowedLinkUrl } from "../../model/link";
import type { Element } from "../../model/element";
import { clampText, NOTE_CONTENT_LIMIT, TITLE_LIMIT } from "../../model/text";
import { TODO_ITEM_LIMIT } from "../../model/todo";

// The readable form of copied elements for other programs, and the element a
// pasted text becomes.

export const TEXT_SEPARATOR = "\n\n---\n\n";
export const PASTED_TEXT_SIZE = { width: 200, height: 150 } as const;

const escapeMd = (s: string) => s.replace(/[[\]()]/g, (c) => `\\${c}`);

function elementText(e: Element): string {
  switch (e.type) {
    case "note":
      return [e.title ? `## ${e.title}` : "", e.content].filter((s) => s !== "").join("\n\n");
    case "todo": {
      const items = e.items.map((i) => `${"  ".repeat(Math.max(0, Math.round(i.indent ?? 0)))}- [${i.completed ? "x" : " "}] ${i.text}`).join("\n");
      return [e.title ? `## ${e.title}` : "", items].filter((s) => s !== "").join("\n\n");
    }
    case "swatch":
      return e.title ? `🎨 ${e.title}: ${e.color}` : e.color;
    case "link":
      return e.linkType === "url" && e.url ? `[${escapeMd(e.label)}](${escapeMd(e.url)})` : `Board: ${e.label}`;
    case "column":
      return `# ${e.title}`;
    case "image":
      return `![${e.title || "image"}](image)`;
    default:
      return "";
  }
}

export function elementsAsText(elements: readonly Element[]): string {
  return elements
    .map(elementText)
    .filter((s) => s !== "")
    .join(TEXT_SEPARATOR);
}

const hex2 = (n: number) => Math.max(0, Math.min(255, Math.round(n))).toString(16).padStart(2, "0");

function alphaHex(a: string | undefined): string {
  if (a === undefined) return "";
  const n = Number(a.trim());
  const v = a.trim() !== "" && Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 1;
  return hex2(v * 255);
}

/** A pasted colour as lower-case #rrggbb or #rrggbbaa, or null. */
export function colorFromText(text: string): string | null {
  const h = /^#([0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(text);
  if (h) {
    const d = h[1].length <= 4 ? h[1].replace(/./g, (c) => c + c) : h[1];
    return `#${d.toLowerCase()}`;
  }
  const rgb = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([^,()]*?)\s*)?\)$/i.exec(text);
  if (rgb) {
    const isRgba = /^rgba/i.test(text);
    if (isRgba !== (rgb[4] !== undefined)) return null;
    return `#${hex2(+rgb[1])}${hex2(+rgb[2])}${hex2(+rgb[3])}${alphaHex(rgb[4])}`;
  }
  const hsl = /^hsla?\(\s*(-?\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)%\s*,\s*(\d+(?:\.\d+)?)%\s*(?:,\s*([^,()]*?)\s*)?\)$/i.exec(text);
  if (hsl) {
    const isHsla = /^hsla/i.test(text);
    if (isHsla !== (hsl[4] !== undefined)) return null;
    const hue = ((+hsl[1] % 360) + 360) % 360;
    const s = Math.min(100, Math.max(0, +hsl[2])) / 100;
    const l = Math.min(100, Math.max(0, +hsl[3])) / 100;
    const f = (n: number) => {
      const k = (n + hue / 30) % 12;
      return l - s * Math.min(l, 1 - l) * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    };
    const ch = (v: number) => Math.floor(v * 255 + 0.5);
    return `#${hex2(ch(f(0)))}${hex2(ch(f(8)))}${hex2(ch(f(4)))}${alphaHex(hsl[4])}`;
  }
  return null;
}

const TODO_LINE = /^-\s+\[([ xX])\]\s+/;

export function hostLabel(url: string): string {
  try {
    return new URL(url).hostname || url;
  } catch {
    return url;
  }
}

/** A new element record for a pasted text: a web link, a swatch, a to-do or a note. */
export function elementFromText(text: string, x: number, y: number, elements: readonly Element[], newId: () => string = () => crypto.randomUUID()): Record<string, unknown> {
  const t = text.trim();
  const zIndex = elements.reduce((m, e) => Math.max(m, e.zIndex), 0) + 1;
  const base = { id: newId(), x, y, ...PASTED_TEXT_SIZE, rotation: 0, zIndex };
  if (isAllowedLinkUrl(t)) return { ...base, type: "link", linkType: "url", url: t, label: hostLabel(t) };
  const color = colorFromText(t);
  if (color) return { ...base, type: "swatch", color };
  const todoLines = t
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => TODO_LINE.test(l));
  if (todoLines.length > 0) {
    const items = todoLines.slice(0, TODO_ITEM_LIMIT).map((l) => {
      const m = TODO_LINE.exec(l)!;
      return { id: newId(), text: clampText(l.slice(m[0].length).trim(), TITLE_LIMIT), completed: m[1] !== " " };
    });
    return { ...base, type: "todo", items };
  }
  const gap = t.indexOf("\n\n");
  const titled = gap >= 1 && gap <= 80;
  return {
    ...base,
    type: "note",
    title: titled ? clampText(t.slice(0, gap).trim(), TITLE_LIMIT) : "",
    content: clampText(titled ? t.slice(gap + 2).trim() : t, NOTE_CONTENT_LIMIT),
  };
}
