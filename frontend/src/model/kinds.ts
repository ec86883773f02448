import { columnSchema, columnTraits, reconstructColumn, sanitizeColumn } from "./column";
import { connectorSchema, connectorTraits, reconstructConnector, sanitizeConnector } from "./connector";
import { drawingSchema, drawingTraits, reconstructDrawing, sanitizeDrawing } from "./drawing";
import { guideSchema, guideTraits, reconstructGuide, sanitizeGuide } from "./guide";
import { imageSchema, imageTraits, reconstructImage, sanitizeImage } from "./image";
import { linkSchema, linkTraits, reconstructLink, sanitizeLink } from "./link";
import { noteSchema, noteTraits, reconstructNote, sanitizeNote } from "./note";
import { swatchSchema, swatchTraits, reconstructSwatch, sanitizeSwatch } from "./swatch";
import { todoSchema, todoTraits, reconstructTodo, sanitizeTodo } from "./todo";
import type { Raw } from "./common";
import type { KindTraits } from "./kindTraits";

/** What the records know of one kind: its schema, its repair, its traits and its names. */
interface KindRecord<S, E> {
  readonly schema: S;
  /** Completes a raw record read from disk or the clipboard with the kind's defaults. */
  readonly reconstruct: (raw: Raw) => Raw;
  /** Holds its texts within their caps. */
  readonly sanitize: (el: E) => E;
  readonly traits: KindTraits;
  /** The kind in a count, singular and plural ("1 to-do list", "3 to-do lists"). */
  readonly names: readonly [one: string, many: string];
  /** The plural of the type's own name, as a template's summary counts it ("2 todos"). */
  readonly typePlural: string;
}

const kind = <S, E>(record: KindRecord<S, E>) => record;

/**
 * Every element kind, by its type, in the fixed order of the kinds (the
 * order counts are listed in). This is the one list of kinds: the type
 * names, the schema and every table by kind derive from it, and the
 * element registry (`elements/registry.ts`) is typed by its keys. A new
 * kind is its record file here and one line in this table.
 */
export const MODEL_KINDS = {
  image: kind({ schema: imageSchema, reconstruct: reconstructImage, sanitize: sanitizeImage, traits: imageTraits, names: ["image", "images"], typePlural: "images" }),
  note: kind({ schema: noteSchema, reconstruct: reconstructNote, sanitize: sanitizeNote, traits: noteTraits, names: ["note", "notes"], typePlural: "notes" }),
  todo: kind({ schema: todoSchema, reconstruct: reconstructTodo, sanitize: sanitizeTodo, traits: todoTraits, names: ["to-do list", "to-do lists"], typePlural: "todos" }),
  swatch: kind({ schema: swatchSchema, reconstruct: reconstructSwatch, sanitize: sanitizeSwatch, traits: swatchTraits, names: ["swatch", "swatches"], typePlural: "swatches" }),
  column: kind({ schema: columnSchema, reconstruct: reconstructColumn, sanitize: sanitizeColumn, traits: columnTraits, names: ["column", "columns"], typePlural: "columns" }),
  link: kind({ schema: linkSchema, reconstruct: reconstructLink, sanitize: sanitizeLink, traits: linkTraits, names: ["link", "links"], typePlural: "links" }),
  connector: kind({ schema: connectorSchema, reconstruct: reconstructConnector, sanitize: sanitizeConnector, traits: connectorTraits, names: ["connector", "connectors"], typePlural: "connectors" }),
  drawing: kind({ schema: drawingSchema, reconstruct: reconstructDrawing, sanitize: sanitizeDrawing, traits: drawingTraits, names: ["drawing", "drawings"], typePlural: "drawings" }),
  guide: kind({ schema: guideSchema, reconstruct: reconstructGuide, sanitize: sanitizeGuide, traits: guideTraits, names: ["guide", "guides"], typePlural: "guides" }),
};

export type ElementKind = keyof typeof MODEL_KINDS;

/** The kinds' types, in the table's order. */
export const ELEMENT_KINDS = Object.keys(MODEL_KINDS) as readonly ElementKind[];

export const isElementKind = (t: unknown): t is ElementKind => typeof t === "string" && Object.hasOwn(MODEL_KINDS, t);

/** Each kind's schema, in the table's order, for the union of all of them. */
export type KindSchema = (typeof MODEL_KINDS)[ElementKind]["schema"];
export const KIND_SCHEMAS = Object.values(MODEL_KINDS).map((k) => k.schema) as [KindSchema, ...KindSchema[]];
