import { z } from "zod";
import { clampText, TITLE_LIMIT } from "./text";
import { commonFields, copyOptional, hexColor, present, reconstructCommon, withChanges, type Raw } from "./common";
import { BOXED_KIND, type KindTraits } from "./kindTraits";

export const swatchSchema = z.object({
  ...commonFields,
  type: z.literal("swatch"),
  color: hexColor,
  title: z.string().optional(),
});

export type SwatchElement = z.infer<typeof swatchSchema>;

export const SWATCH_CREATION_SIZE = { width: 80, height: 80 } as const;

export function reconstructSwatch(raw: Raw): Raw {
  if (!present(raw.color)) {
    throw new Error(
      `Invalid swatch element ${String(raw.id)}: missing required 'color' field. Swatch elements must have a valid color value.`,
    );
  }
  const out = reconstructCommon(raw, 80, 80);
  out.color = raw.color;
  return copyOptional(raw, out, ["title"]);
}

export function sanitizeSwatch(el: SwatchElement): SwatchElement {
  return typeof el.title === "string" ? withChanges(el, { title: clampText(el.title, TITLE_LIMIT) }) : el;
}

export const swatchTraits: KindTraits = BOXED_KIND;
