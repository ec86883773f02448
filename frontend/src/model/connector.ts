import { z } from "zod";
import { clampText, TITLE_LIMIT } from "./text";
import { commonFields, copyOptional, finite, hexColor, orDefault, reconstructCommon, withChanges, type Raw } from "./common";
import { isAnchorName } from "./anchors";
import { BOXED_KIND, type KindTraits } from "./kindTraits";

const anchorName = z.string().refine(isAnchorName, "Invalid connector anchor");

export const endpointSchema = z.discriminatedUnion("kind", [
  z.object({ kind: z.literal("attached"), elementId: z.string(), anchor: anchorName }),
  z.object({ kind: z.literal("free"), x: finite, y: finite }),
]);

export const connectorSchema = z.object({
  ...commonFields,
  type: z.literal("connector"),
  startEndpoint: endpointSchema,
  endEndpoint: endpointSchema,
  lineColor: hexColor.optional(),
  lineThickness: finite.optional(),
  dashStyle: z.enum(["solid", "dashed", "dotted"]).optional(),
  arrowDirection: z.enum(["none", "start", "end", "both"]).optional(),
  lineType: z.enum(["straight", "quadratic"]).optional(),
  controlPoint: z.object({ x: finite, y: finite }).nullish(),
  label: z.string().optional(),
  labelFontSize: finite.optional(),
});

export type ConnectorEndpoint = z.infer<typeof endpointSchema>;
export type ConnectorElement = z.infer<typeof connectorSchema>;

export function reconstructConnector(raw: Raw): Raw {
  const out = reconstructCommon(raw, 1, 1);
  // A connector's geometry comes from its endpoints; a turned box means nothing.
  out.rotation = 0;
  out.startEndpoint = orDefault(raw.startEndpoint, { kind: "free", x: 0, y: 0 });
  out.endEndpoint = orDefault(raw.endEndpoint, { kind: "free", x: 0, y: 0 });
  return copyOptional(raw, out, [
    "lineColor",
    "lineThickness",
    "dashStyle",
    "arrowDirection",
    "lineType",
    "controlPoint",
    "label",
    "labelFontSize",
  ]);
}

export function sanitizeConnector(el: ConnectorElement): ConnectorElement {
  return typeof el.label === "string" ? withChanges(el, { label: clampText(el.label, TITLE_LIMIT) }) : el;
}

export const connectorTraits: KindTraits = { ...BOXED_KIND, ownBox: false };
