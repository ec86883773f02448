// What an element's `src` names, and whether it may be read at all. The
// desktop loads no remote images (a web address would tell its server that
// the board was opened), and only bare file names of the images folder ever
// reach `load_image`.

export type ImageSourceKind = "external" | "inline" | "cloud" | "local";

const DRIVE_LETTER = /^[A-Za-z]:/;

// The first `count` characters a browser would read as the address's start:
// it skips leading control characters and blanks, and tabs and line breaks
// anywhere. Only the head is looked at, so a data address of megabytes is
// not copied to classify it.
function addressHead(src: string, count: number): string {
  let i = 0;
  while (i < src.length && src.charCodeAt(i) <= 0x20) i += 1;
  let head = "";
  for (; i < src.length && head.length < count; i += 1) {
    const c = src[i];
    if (c !== "\t" && c !== "\n" && c !== "\r") head += c;
  }
  return head;
}

export function classifyImageSource(src: string): ImageSourceKind {
  // Browsers ignore these characters in URLs, so "ht\ttp://" is a web address too.
  const head = addressHead(src, 6).toLowerCase();
  if (head.startsWith("http:") || head.startsWith("https:") || /^[/\\]{2}/.test(head)) return "external";
  const lower = head.slice(0, 5);
  if (lower === "data:" || lower === "blob:") return "inline";
  if (isCloudStoragePath(src)) return "cloud";
  return "local";
}

export function isCloudStoragePath(src: string): boolean {
  if (src.length === 0 || src.startsWith("/") || src.includes("://")) return false;
  const lower = src.slice(0, 5).toLowerCase();
  if (lower === "data:" || lower === "file:" || DRIVE_LETTER.test(src)) return false;
  return src.includes("/");
}

export function hasTraversalOrNul(src: string): boolean {
  return src.includes("..") || src.includes("\0");
}

/**
 * The bare file name to ask `load_image` for: the last segment of a cloud
 * storage path, else the source itself; null when it is anything but a plain
 * name of the images folder.
 */
export function localImageName(src: string): string | null {
  if (hasTraversalOrNul(src)) return null;
  const name = isCloudStoragePath(src) ? src.slice(src.lastIndexOf("/") + 1) : src;
  if (name.length === 0 || name.includes("/") || name.includes("\\") || DRIVE_LETTER.test(name)) return null;
  if (name.includes("..") || name.includes("\0")) return null;
  return name;
}

function lastSegment(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
}

/** A source as it may appear in a log line: no query, no folders, no inline payload. */
export function redactImageSource(src: string): string {
  const lower = src.trimStart().slice(0, 6).toLowerCase();
  if (lower.startsWith("data:")) {
    const trimmed = src.trimStart();
    const type = /^data:([^;,]*)/i.exec(trimmed)?.[1] || "unknown";
    return `data:${type};[${src.length} chars]`;
  }
  if (lower.startsWith("blob:")) return "blob:";
  if (classifyImageSource(src) === "external") {
    try {
      const url = new URL(src.trim().startsWith("//") || src.trim().startsWith("\\\\") ? `https:${src.trim().replace(/\\/g, "/")}` : src.trim());
      return `${url.protocol}//${url.host}${url.pathname}`;
    } catch {
      return "http(s) URL [unparseable]";
    }
  }
  return lastSegment(src);
}

const SEGMENT_LIMIT = 80;

/** A refused path for the log: its last segment, with the folders it passed through summarised. */
export function describeRefusedPath(path: string): string {
  const rooted = /^[/\\]/.test(path) || DRIVE_LETTER.test(path);
  const parts = path.split(/[/\\]/);
  let last = parts.pop() ?? "";
  const folders = parts.filter((part, i) => !(i === 0 && part === "" && rooted) && part !== "");
  last = last.replace(/\0/g, "\\0");
  if (last.length > SEGMENT_LIMIT) last = `${last.slice(0, SEGMENT_LIMIT)}…`;
  const notes: string[] = [];
  if (folders.length > 0) notes.push(folders.length === 1 ? "1 segment" : `${folders.length} segments`);
  else if (rooted) notes.push("rooted");
  if (folders.includes("..")) notes.push("traversal");
  if (folders.some((folder) => folder.includes("\0")) || path.includes("\0")) notes.push("null byte");
  const prefix = notes.length > 0 ? `…(${notes.join(", ")})/` : "";
  return `${rooted ? "/" : ""}${prefix}${last}`;
}
