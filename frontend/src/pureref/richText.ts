// PureRef 2 keeps note text as Qt rich text (an HTML document). Notes here
// are plain text, so this walks the markup by hand: line structure survives,
// everything else is dropped. It never builds a DOM from the file's markup.

const LOOKS_LIKE_MARKUP = /<[A-Za-z!/]/;
const BREAK_CLOSERS = new Set(["p", "li", "h1", "h2", "h3", "h4", "h5", "h6", "div", "tr", "pre", "blockquote"]);
const SKIPPED_WITH_CONTENT = new Set(["style", "script", "head"]);
const NAMED_ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

function bodyOf(html: string): string {
  const open = /<body\b[^>]*>/i.exec(html);
  if (!open) return html;
  const start = open.index + open[0].length;
  const close = html.toLowerCase().lastIndexOf("</body");
  return close >= start ? html.slice(start, close) : html.slice(start);
}

export function decodeEntities(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#[0-9]+|[A-Za-z]+);/g, (whole, body: string) => {
    if (body[0] !== "#") return NAMED_ENTITIES[body] ?? whole;
    const code = body[1] === "x" || body[1] === "X" ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
    if (!Number.isFinite(code) || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return whole;
    return String.fromCodePoint(code);
  });
}

/** The plain text of a note written as Qt rich text; text that is not markup comes back unchanged. */
export function qtRichTextToPlain(input: string): string {
  if (!LOOKS_LIKE_MARKUP.test(input)) return input;
  const html = bodyOf(input).replace(/\r?\n|\r/g, "");
  const lower = html.toLowerCase();
  let out = "";
  let i = 0;
  // A terminator that is missing once is missing for good: remembering that
  // keeps a hostile note from making the walk quadratic.
  let noCommentEnd = false;
  let noTagEnd = false;
  const missingCloser = new Set<string>();
  let textStart = 0;
  const flushText = (end: number) => {
    if (end > textStart) out += decodeEntities(html.slice(textStart, end));
  };

  while (i < html.length) {
    const lt = html.indexOf("<", i);
    if (lt < 0) break;
    if (lower.startsWith("<!--", lt)) {
      const end = noCommentEnd ? -1 : html.indexOf("-->", lt + 4);
      if (end < 0) {
        noCommentEnd = true;
        i = lt + 1;
        continue;
      }
      flushText(lt);
      i = textStart = end + 3;
      continue;
    }
    if (!/[A-Za-z!/]/.test(html[lt + 1] ?? "")) {
      i = lt + 1;
      continue;
    }
    const gt = noTagEnd ? -1 : html.indexOf(">", lt + 1);
    if (gt < 0) {
      noTagEnd = true;
      break;
    }
    flushText(lt);
    const tag = html.slice(lt + 1, gt);
    const closing = tag.startsWith("/");
    const name = /^\/?\s*([A-Za-z][A-Za-z0-9]*)/.exec(tag)?.[1]?.toLowerCase() ?? "";
    i = textStart = gt + 1;

    if (!closing && SKIPPED_WITH_CONTENT.has(name)) {
      const closer = `</${name}`;
      const end = missingCloser.has(name) ? -1 : lower.indexOf(closer, i);
      if (end < 0) {
        missingCloser.add(name);
        continue;
      }
      const endGt = html.indexOf(">", end);
      i = textStart = endGt < 0 ? html.length : endGt + 1;
      continue;
    }
    if (!closing && name === "p" && /-qt-paragraph-type:\s*empty/i.test(tag)) {
      out += "\n";
      const end = missingCloser.has("p") ? -1 : lower.indexOf("</p", i);
      if (end < 0) {
        missingCloser.add("p");
        continue;
      }
      const endGt = html.indexOf(">", end);
      i = textStart = endGt < 0 ? html.length : endGt + 1;
      continue;
    }
    if (name === "br" && !closing) out += "\n";
    else if (closing && BREAK_CLOSERS.has(name)) out += "\n";
  }
  textStart = Math.min(textStart, html.length);
  flushText(html.length);
  return out.endsWith("\n") ? out.slice(0, -1) : out;
}

/** The first CSS `color:` of a note's body (its own tag included) written as #RRGGBB or #AARRGGBB. */
export function firstMarkupColor(input: string): string | null {
  const open = /<body\b/i.exec(input);
  const body = open ? input.slice(open.index) : input;
  const match = /(?<![-\w])color\s*:\s*(#(?:[0-9a-fA-F]{8}|[0-9a-fA-F]{6}))(?![0-9a-fA-F])/.exec(body);
  return match ? match[1] : null;
}
