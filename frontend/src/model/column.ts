import { z } from "zod";
import { clampText, TITLE_LIMIT } from "./text";
import { commonFields, finite, orDefault, reconstructCommon, withChanges, type Raw } from "./common";
import { BOXED_KIND, type KindTraits } from "./kindTraits";

export const columnSchema = z.object({
  ...commonFields,
  type: z.literal("column"),
  title: z.string(),
  children: z.array(z.string()),
  padding: finite,
  titleFontSize: finite,
});

export type ColumnElement = z.infer<typeof columnSchema>;

export const COLUMN_CREATION_SIZE = { width: 400, height: 600 } as const;

export function reconstructColumn(raw: Raw): Raw {
  const out = reconstructCommon(raw, 200, 300);
  out.title = orDefault(raw.title, "");
  out.children = orDefault(raw.children, []);
  out.padding = orDefault(raw.padding, 10);
  out.titleFontSize = orDefault(raw.titleFontSize, 16);
  return out;
}

export function sanitizeColumn(el: ColumnElement): ColumnElement {
  return withChanges(el, { title: clampText(el.title, TITLE_LIMIT) });
}

export const columnTraits: KindTraits = BOXED_KIND;
