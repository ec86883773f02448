import { z } from "zod";
import { clampText, NOTE_CONTENT_LIMIT, TITLE_LIMIT } from "./text";
import { commonFields, copyOptional, finite, hexColor, orDefault, reconstructCommon, withChanges, type Raw } from "./common";
import { BOXED_KIND, type KindTraits } from "./kindTraits";

export const ROADMAP_REF_PATTERN = /^RM-[0-9]{3,6}$/;

// A damaged roadmap reference must never cost the user the note, so it is
// turned into nothing instead of failing the record.
const roadmapRef = z
  .unknown()
  .transform((v) => (typeof v === "string" && ROADMAP_REF_PATTERN.test(v) ? v : undefined))
  .optional();

export const noteSchema = z.object({
  ...commonFields,
  type: z.literal("note"),
  title: z.string(),
  content: z.string(),
  color: hexColor.optional(),
  colorSlotIndex: finite.optional(),
  roadmapRef,
});

export type NoteElement = z.infer<typeof noteSchema>;

export const NOTE_CREATION_SIZE = { width: 300, height: 48 } as const;

export function reconstructNote(raw: Raw): Raw {
  const out = reconstructCommon(raw, 200, 150);
  out.title = orDefault(raw.title, "");
  out.content = orDefault(raw.content, "");
  copyOptional(raw, out, ["color", "colorSlotIndex"]);
  if (typeof raw.roadmapRef === "string" && ROADMAP_REF_PATTERN.test(raw.roadmapRef)) out.roadmapRef = raw.roadmapRef;
  return out;
}

export function sanitizeNote(el: NoteElement): NoteElement {
  return withChanges(el, {
    title: clampText(el.title, TITLE_LIMIT),
    content: clampText(el.content, NOTE_CONTENT_LIMIT),
  });
}

export const noteTraits: KindTraits = BOXED_KIND;
