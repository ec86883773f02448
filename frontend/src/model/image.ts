import { z } from "zod";
import { clampText, TITLE_LIMIT } from "./text";
import { commonFields, copyOptional, finite, present, reconstructCommon, withChanges, type Raw } from "./common";
import { BOXED_KIND, type KindTraits } from "./kindTraits";

export const cropSchema = z.object({ x: finite, y: finite, width: finite, height: finite });

export const imageSchema = z.object({
  ...commonFields,
  type: z.literal("image"),
  src: z.string(),
  originalWidth: finite,
  originalHeight: finite,
  parentColumn: z.string().optional(),
  title: z.string().optional(),
  thumbnailSrc: z.string().optional(),
  pendingOptimization: z.boolean().optional(),
  originalSrc: z.string().optional(),
  isPlaceholder: z.boolean().optional(),
  crop: cropSchema.optional(),
});

export type ImageElement = z.infer<typeof imageSchema>;

export function reconstructImage(raw: Raw): Raw {
  if (!present(raw.src) && raw.isPlaceholder !== true) {
    throw new Error(
      `Invalid image element ${String(raw.id)}: missing required 'src' field. Image elements must have a valid source path.`,
    );
  }
  const out = reconstructCommon(raw, 100, 100);
  out.src = present(raw.src) ? raw.src : "";
  out.originalWidth = present(raw.originalWidth) ? raw.originalWidth : present(raw.width) ? raw.width : 100;
  out.originalHeight = present(raw.originalHeight) ? raw.originalHeight : present(raw.height) ? raw.height : 100;
  return copyOptional(raw, out, [
    "parentColumn",
    "title",
    "thumbnailSrc",
    "pendingOptimization",
    "originalSrc",
    "isPlaceholder",
    "crop",
  ]);
}

export function sanitizeImage(el: ImageElement): ImageElement {
  return typeof el.title === "string" ? withChanges(el, { title: clampText(el.title, TITLE_LIMIT) }) : el;
}

export const imageTraits: KindTraits = { ...BOXED_KIND, turns: true };
