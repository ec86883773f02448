import DOMPurify, { type Config, type DOMPurify as DOMPurifyInstance } from "dompurify";
import { createBridgedLogger } from "../logging/logger";
import { formatSvgBytes } from "./byteSize";

// SVG is the one image format that can carry script, external references
// and style sheets, so no SVG is stored or shown before it passed through
// here. The native side sanitises stored files again; neither side trusts
// the other to have done it.

const SVG_NAMESPACE = "http://www.w3.org/2000/svg";
const XLINK_NAMESPACE = "http://www.w3.org/1999/xlink";

/** Largest SVG file read for sanitising; its sanitised data URL estimate still fits the output ceiling. */
export const SVG_INPUT_MAX_BYTES = 196_560;
/** Ceiling of the estimated Base64 data URL of a sanitised SVG, and of an SVG data URL read from a board. */
export const SVG_OUTPUT_MAX_BYTES = 262_144;
export const SVG_DATA_URL_MAX_CHARS = 262_144;
/** Characters of SVG data URLs one board load may sanitise in all. */
export const SVG_LOAD_BUDGET_CHARS = 2_097_152;

export const PLACEHOLDER_PNG_DATA_URL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR4nGNgAAIAAAUAAXpeqz8AAAAASUVORK5CYII=";
export const EMPTY_SVG_DATA_URL = "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4=";

const ALLOWED_EXTRA_TAGS = [
  "svg", "g", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "tspan", "textPath",
  "defs", "use", "symbol", "clipPath", "mask", "pattern", "image", "linearGradient", "radialGradient", "stop",
  "filter", "feBlend", "feColorMatrix", "feComponentTransfer", "feComposite", "feConvolveMatrix",
  "feDiffuseLighting", "feDisplacementMap", "feFlood", "feGaussianBlur", "feImage", "feMerge", "feMergeNode",
  "feMorphology", "feOffset", "feSpecularLighting", "feTile", "feTurbulence", "title", "desc", "metadata",
];

const FORBIDDEN_TAGS = ["foreignObject", "iframe", "object", "embed", "script"];

const ALLOWED_EXTRA_ATTRIBUTES = [
  "viewBox", "xmlns", "xmlns:xlink", "width", "height", "x", "y", "rx", "ry", "cx", "cy", "r", "d", "fill",
  "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "stroke-dasharray", "stroke-dashoffset",
  "transform", "opacity", "fill-opacity", "stroke-opacity", "points", "x1", "y1", "x2", "y2", "offset",
  "stop-color", "stop-opacity", "gradientUnits", "gradientTransform", "spreadMethod", "preserveAspectRatio",
  "xlink:href", "href", "id", "class", "clip-path", "mask", "filter", "font-family", "font-size", "font-weight",
  "text-anchor", "dominant-baseline", "alignment-baseline",
];

const EVENT_HANDLER_ATTRIBUTES = [
  "onclick", "ondblclick", "onmousedown", "onmouseup", "onmouseover", "onmouseout", "onmouseenter",
  "onmouseleave", "onmousemove", "oncontextmenu", "onkeydown", "onkeypress", "onkeyup", "onfocus", "onblur",
  "onfocusin", "onfocusout", "onchange", "oninput", "onsubmit", "onreset", "onselect", "oninvalid", "onload",
  "onerror", "onabort", "onloadstart", "onloadend", "onanimationstart", "onanimationend",
  "onanimationiteration", "ontransitionend", "ontransitionstart", "ontransitionrun", "ontransitioncancel",
  "oncanplay", "oncanplaythrough", "ondurationchange", "onemptied", "onended", "onloadeddata",
  "onloadedmetadata", "onpause", "onplay", "onplaying", "onprogress", "onratechange", "onseeked", "onseeking",
  "onstalled", "onsuspend", "ontimeupdate", "onvolumechange", "onwaiting", "onscroll", "onresize", "onwheel",
  "oncopy", "oncut", "onpaste", "ondrag", "ondragend", "ondragenter", "ondragleave", "ondragover",
  "ondragstart", "ondrop", "ontouchstart", "ontouchmove", "ontouchend", "ontouchcancel", "onpointerdown",
  "onpointerup", "onpointermove", "onpointerenter", "onpointerleave", "onpointerover", "onpointerout",
  "onpointercancel",
];

/**
 * URI-bearing values: a same-document fragment, or a relative value with no
 * scheme or path separator at all; and never a CSS url( that leads anywhere
 * but a fragment.
 */
const ALLOWED_URI_VALUE = /^(?![\s\S]*url\(\s*['"]?[^#'"])(?:#[^\\]*|[^:/\\]*)$/i;

export const SvgSanitizerConfig: Config = Object.freeze({
  USE_PROFILES: { svg: true, svgFilters: true },
  NAMESPACE: SVG_NAMESPACE,
  ADD_TAGS: ALLOWED_EXTRA_TAGS,
  FORBID_TAGS: FORBIDDEN_TAGS,
  ADD_ATTR: ALLOWED_EXTRA_ATTRIBUTES,
  FORBID_ATTR: ["style", ...EVENT_HANDLER_ATTRIBUTES],
  ALLOWED_URI_REGEXP: ALLOWED_URI_VALUE,
}) as Config;

/** Style sheet text that could fetch something or hide an escape from the checks above. */
const UNSAFE_STYLE_TEXT = [/\\/i, /@import/i, /(?:image|image-set|cross-fade|src)\(/i, /url\(\s*['"]?\s*[^#\s]/i];

export function isUnsafeStyleText(text: string): boolean {
  return UNSAFE_STYLE_TEXT.some((pattern) => pattern.test(text));
}

function scrubStyleElement(node: Node): void {
  if (node.nodeName.toLowerCase() !== "style") return;
  const element = node as Element;
  if (element.firstElementChild !== null || isUnsafeStyleText(element.textContent ?? "")) {
    element.textContent = "";
  }
}

let purifier: DOMPurifyInstance | null = null;

function getPurifier(): DOMPurifyInstance {
  if (purifier === null) {
    const instance = typeof window !== "undefined" ? DOMPurify(window) : DOMPurify;
    instance.addHook("uponSanitizeElement", scrubStyleElement);
    purifier = instance;
  }
  return purifier;
}

// The sanitiser parses its input as an XML fragment, where a prolog or a
// document type is an error that would empty the whole file. Both are
// dropped first; a document type's internal subset (entity definitions) is
// never wanted anyway.
const XML_PROLOG = /^\uFEFF?\s*<\?xml[^>]*\?>/i;
const DOCTYPE = /<!DOCTYPE[^[>]*(?:\[[\s\S]*?\])?\s*>/gi;

function stripProlog(text: string): string {
  return text.replace(XML_PROLOG, "").replace(DOCTYPE, "").trim();
}

// A file shown on its own needs its namespace on the root; serialisers differ
// in whether they keep the declaration the sanitiser saw.
function ensureRootNamespace(svg: string): string {
  const root = /^<svg\b[^>]*>/i.exec(svg);
  if (!root) return svg;
  let tag = root[0];
  if (!/\sxmlns\s*=/.test(tag)) tag = tag.replace(/^<svg\b/i, `<svg xmlns="${SVG_NAMESPACE}"`);
  if (/\bxlink:/.test(svg) && !/\sxmlns:xlink\s*=/.test(tag) && !/\sxmlns:xlink\s*=/.test(svg)) {
    tag = tag.replace(/^<svg\b/i, `<svg xmlns:xlink="${XLINK_NAMESPACE}"`);
  }
  return tag + svg.slice(root[0].length);
}

/** The sanitised form of an SVG text; an empty input, or one nothing survives of, gives "". */
export function sanitizeSvgText(text: string): string {
  if (text.length === 0) return "";
  const clean = getPurifier().sanitize(stripProlog(text), SvgSanitizerConfig) as unknown as string;
  return ensureRootNamespace(String(clean).trim());
}

export class SvgTooLargeToSanitizeError extends Error {
  readonly bytes: number;
  readonly maxBytes: number;

  constructor(bytes: number, maxBytes: number) {
    super(`SVG is too large to sanitize: ${bytes} bytes exceeds the ${maxBytes}-byte ceiling.`);
    this.name = "SvgTooLargeToSanitizeError";
    this.bytes = bytes;
    this.maxBytes = maxBytes;
  }
}

/** Thrown when sanitising leaves no SVG drawing behind (malformed or wholly hostile input). */
export class SvgNotSanitizableError extends Error {
  constructor() {
    super("Nothing of this SVG is left after sanitizing.");
    this.name = "SvgNotSanitizableError";
  }
}

export function estimateDataUrlBytes(utf8Bytes: number): number {
  return Math.ceil((utf8Bytes * 4) / 3) + 64;
}

async function blobText(blob: Blob): Promise<string> {
  if (typeof blob.text === "function") return blob.text();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error ?? new Error("The SVG could not be read."));
    reader.readAsText(blob);
  });
}

/**
 * The sanitised copy of an SVG file, refused before it is read when over the
 * input ceiling and after sanitising when its data URL would be too large.
 */
export async function sanitizeSvgFile(blob: Blob): Promise<Blob> {
  if (blob.size > SVG_INPUT_MAX_BYTES) throw new SvgTooLargeToSanitizeError(blob.size, SVG_INPUT_MAX_BYTES);
  const clean = sanitizeSvgText(await blobText(blob));
  // An empty result would be stored as a blank picture the user never chose;
  // refusing it tells them the file did not survive.
  if (!/^<svg\b/i.test(clean)) throw new SvgNotSanitizableError();
  const estimate = estimateDataUrlBytes(new TextEncoder().encode(clean).byteLength);
  if (estimate > SVG_OUTPUT_MAX_BYTES) throw new SvgTooLargeToSanitizeError(estimate, SVG_OUTPUT_MAX_BYTES);
  return new Blob([clean], { type: "image/svg+xml" });
}

export function describeSvgTooLarge(error: SvgTooLargeToSanitizeError): { title: string; message: string; summary: string } {
  const size = formatSvgBytes(error.bytes);
  const limit = formatSvgBytes(error.maxBytes);
  return {
    title: "SVG too large",
    message: `This SVG is ${size}, over the ${limit} limit for SVG files, and was not uploaded.`,
    summary: `SVGs over the ${limit} limit`,
  };
}

// The warning text carries its own label, so the logger adds none.
const logger = createBridgedLogger();

/** How many characters of SVG data URLs one board load may still sanitise. */
export class SanitizeBudget {
  readonly budget: number;
  spent = 0;
  refused = 0;

  constructor(budget: number = SVG_LOAD_BUDGET_CHARS) {
    this.budget = budget;
  }

  claim(chars: number): boolean {
    if (this.spent + chars > this.budget) {
      this.refused += 1;
      return false;
    }
    this.spent += chars;
    return true;
  }

  get exceeded(): boolean {
    return this.refused > 0;
  }

  report(): void {
    if (this.refused === 0) return;
    logger.warn(
      `[dataSrcPolicy] ${this.refused} SVG src(s) exceeded the ${this.budget}-byte per-load sanitize budget and were replaced with a placeholder. The elements and their layout are intact.`,
    );
  }
}

const SVG_DATA_URL_PREFIX = /^data:\s*image\/svg\+xml\s*[;,]/i;

// eslint-disable-next-line no-control-regex
const LEADING_CONTROL_OR_BLANK = /^[\u0000-\u0020]+/;

function decodeDataUrlPayload(meta: string, payload: string): string {
  if (/;base64/i.test(meta)) {
    const binary = atob(payload.replace(/\s+/g, ""));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  }
  return decodeURIComponent(payload);
}

function utf8Base64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/**
 * An image field's value with any SVG data URL in it sanitised and rewritten
 * as Base64; other values pass unchanged.
 */
export function sanitizeSvgDataUrl<T>(value: T, budget?: SanitizeBudget): T | string {
  if (typeof value !== "string") return value;
  const stripped = value.replace(LEADING_CONTROL_OR_BLANK, "");
  if (!SVG_DATA_URL_PREFIX.test(stripped)) return value;
  if (stripped.length > SVG_DATA_URL_MAX_CHARS) return PLACEHOLDER_PNG_DATA_URL;
  const comma = stripped.indexOf(",");
  if (comma < 0) return value;
  if (budget && !budget.claim(value.length)) return PLACEHOLDER_PNG_DATA_URL;
  let text: string;
  try {
    text = decodeDataUrlPayload(stripped.slice(0, comma), stripped.slice(comma + 1));
  } catch {
    return EMPTY_SVG_DATA_URL;
  }
  const clean = sanitizeSvgText(text);
  if (clean.length === 0) return EMPTY_SVG_DATA_URL;
  // Always the UTF-8 bytes in Base64, so text outside Latin-1 survives intact.
  return `data:image/svg+xml;base64,${utf8Base64(clean)}`;
}

export const IMAGE_BEARING_FIELDS = ["src", "thumbnailSrc", "previewImageSrc", "originalSrc"] as const;

/** The element with its image fields passed through the data URL rule; the same object when nothing changed. */
export function sanitizeElementImageFields<T extends object>(element: T, budget?: SanitizeBudget): T {
  let changed: Record<string, unknown> | null = null;
  const record = element as Record<string, unknown>;
  for (const field of IMAGE_BEARING_FIELDS) {
    const value = record[field];
    if (typeof value !== "string") continue;
    const next = sanitizeSvgDataUrl(value, budget);
    if (next !== value) {
      changed ??= { ...record };
      changed[field] = next;
    }
  }
  return (changed ?? element) as T;
}
