import { CATEGORY_LABELS, type FeedbackDraft, type SystemInfo } from "./feedbackReport";

// When the report cannot be sent, the same text goes out through the
// desktop's mail program: a mailto link short enough for any mail app.

export const MAIL_LINK_LIMIT = 1800;
export const TRIMMED_SUFFIX = "\n\n[...trimmed to fit your mail app. Paste the rest from the form.]";

export function mailBody(draft: FeedbackDraft, info: SystemInfo | null): string {
  const parts: string[] = [];
  if (draft.message.trim()) parts.push(draft.message.trim());
  if (draft.category === "bug" && draft.stepsToReproduce.trim()) parts.push(`Steps to reproduce:\n${draft.stepsToReproduce.trim()}`);
  if (draft.category === "bug" && draft.expectedResult.trim()) parts.push(`What I expected:\n${draft.expectedResult.trim()}`);
  if (info) parts.push(Object.entries(info).map(([k, v]) => `${k}: ${String(v)}`).join("\n"));
  return parts.join("\n\n");
}

const encode = (text: string) => encodeURIComponent(text);

/** The first n UTF-16 units, never ending in half a character. */
function prefix(text: string, n: number): string {
  const code = text.charCodeAt(n - 1);
  return code >= 0xd800 && code <= 0xdbff ? text.slice(0, n - 1) : text.slice(0, n);
}

function link(address: string, subject: string, body: string): string {
  const query = [subject ? `subject=${encode(subject)}` : "", body ? `body=${encode(body)}` : ""].filter(Boolean).join("&");
  return `mailto:${address}${query ? `?${query}` : ""}`;
}

export function mailtoLink(address: string, subject: string, body: string): string {
  const full = link(address, subject, body);
  if (full.length <= MAIL_LINK_LIMIT || body === "") return full;
  if (link(address, subject, TRIMMED_SUFFIX).length > MAIL_LINK_LIMIT) return link(address, subject, "");
  // The longest prefix of the body that still fits with the note after it.
  let lo = 0;
  let hi = body.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (link(address, subject, prefix(body, mid) + TRIMMED_SUFFIX).length <= MAIL_LINK_LIMIT) lo = mid;
    else hi = mid - 1;
  }
  return link(address, subject, prefix(body, lo) + TRIMMED_SUFFIX);
}

export function feedbackMailLink(address: string, draft: FeedbackDraft, info: SystemInfo | null): string {
  return mailtoLink(address, `Quenza ${CATEGORY_LABELS[draft.category]}`, mailBody(draft, info));
}
