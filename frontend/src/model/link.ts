import { z } from "zod";
import { clampText, TITLE_LIMIT } from "./text";
import { commonFields, copyOptional, orDefault, reconstructCommon, withChanges, type Raw } from "./common";
import { BOXED_KIND, type KindTraits } from "./kindTraits";

export const LINK_URL_MESSAGE = "Invalid URL protocol. Only http, https, and mailto URLs are allowed";
const ALLOWED_PROTOCOLS = new Set(["http:", "https:", "mailto:"]);

export function isAllowedLinkUrl(url: string): boolean {
  try {
    return ALLOWED_PROTOCOLS.has(new URL(url.trim()).protocol);
  } catch {
    return false;
  }
}

export const linkSchema = z.object({
  ...commonFields,
  type: z.literal("link"),
  linkType: z.enum(["board", "url"]),
  targetBoardId: z.string().optional(),
  // The stored value keeps its blanks; only the check trims.
  url: z.string().refine(isAllowedLinkUrl, LINK_URL_MESSAGE).optional(),
  label: z.string(),
  previewImageSrc: z.string().optional(),
});

export type LinkElement = z.infer<typeof linkSchema>;

export const LINK_CREATION_SIZE = { width: 300, height: 100 } as const;

export function reconstructLink(raw: Raw): Raw {
  const out = reconstructCommon(raw, 200, 100);
  out.linkType = orDefault(raw.linkType, "url");
  out.label = orDefault(raw.label, "");
  return copyOptional(raw, out, ["targetBoardId", "url", "previewImageSrc"]);
}

export function sanitizeLink(el: LinkElement): LinkElement {
  return withChanges(el, { label: clampText(el.label, TITLE_LIMIT) });
}

export const linkTraits: KindTraits = BOXED_KIND;
