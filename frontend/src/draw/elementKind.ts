import type { Element, ElementPatch, KindTraits } from "../model";
import type { Point, Rect } from "../geometry/viewport";
import type { ElementLookup, KindDrawContext } from "./kinds";
import type { MeasureContext } from "./text";
import type { BoardPoint, EditingEvent } from "./editEvents";
import type { MenuItem } from "./menuItems";

/**
 * What a hit test found on one element: the pointer is inside its box, or
 * near one of its lines (with the distance, so the nearest line wins), or
 * the element is not under the pointer at all.
 */
export type KindHit = "inside" | { line: number } | null;

/** The board as a kind's canvas behaviour sees it when a gesture happens. */
export interface KindGestureContext {
  elements: readonly Element[];
  /** The board point of the gesture. */
  p: Point;
  zoom: number;
  editable: boolean;
  /** Measures text as the canvas draws it (16-pixel body font). */
  measure?: (text: string) => number;
  /** The screen row of the pointer, for gestures that follow it on screen. */
  clientY: number;
  /** Keeps the pointer's later moves and release on the canvas. */
  capture(): void;
}

/** The height an element's content needs at a width (notes and to-dos; 0 for the rest). */
export type ContentHeight = (el: Element, width: number) => number;

/**
 * What a container (a column) does with the elements it holds: it takes them
 * in and lets them out, and turns the box a resize asks for, of itself or of
 * one of them, into the whole batch of patches its layout needs.
 */
export interface KindContainer<E extends Element = Element, Start = unknown> {
  /** The container among `elements` that holds `id` (lists it, or is named by it), or null. */
  holderOf(elements: readonly Element[], id: string): E | null;
  /** The patches that drop `ids` into the container `targetId`, or out of every container for null; empty when refused. */
  planDrop(ids: readonly string[], targetId: string | null, elements: readonly Element[]): Map<string, ElementPatch>;
  /** The container and what it holds as a resize of it begins; the resize works from this, not from its last step. */
  resizeStart(el: E, elements: readonly Element[]): Start;
  /** The narrowest the resize may make it. */
  minWidth(start: Start, elements: readonly Element[], kindMinimum: number): number;
  /** Every patch a resize of the container to `box` makes. */
  resizePatches(start: Start, box: Rect, contentHeight?: ContentHeight): Map<string, ElementPatch>;
  /** Every patch a resize of the held element `childId` to `box` makes. */
  childResizePatches(
    el: E,
    childId: string,
    request: { box: Rect; keepAspect: boolean },
    elements: readonly Element[],
    contentHeight?: ContentHeight,
  ): Map<string, ElementPatch>;
  /** Whether a press at `p` lands on the badge that lets the held element `child` out where it stands. */
  onReleaseBadge(child: Element, p: Point, zoom: number): boolean;
}

/** The place and stacking every new element starts from. */
export interface NewElementBase {
  id: string;
  x: number;
  y: number;
  rotation: number;
  zIndex: number;
}

/** The open board's own defaults for new elements. */
export interface NewElementDefaults {
  defaultNoteColor?: string;
  defaultTodoColor?: string;
}

/**
 * One element kind's whole behaviour on the canvas. Each kind defines one of
 * these in its own folder (`elements/{kind}/kind.ts`) and the registry of
 * `elements/registry.ts` lists them; the canvas asks the kind of an element
 * instead of testing its type. Every part is optional: what a kind leaves out
 * takes the canvas's common behaviour for boxes.
 */
export interface ElementKind<E extends Element = Element> {
  readonly type: E["type"];
  /** Whether it turns, how it takes shadows, whether it has a box of its own. */
  readonly traits: KindTraits;

  /** Installs the kind's drawing, decorations and menu entries into the frame's registries. */
  install?(): void;
  /** The plain form the frame draws until the kind's own drawing is installed. */
  plain?(d: KindDrawContext & { element: E }): void;

  // Geometry.
  /** What the element covers on the board; a box's turned outline when left out. */
  bounds?(el: E, lookup: ElementLookup): Rect | null;
  /** Bounds that follow other elements (a connector's ends): measured at each query, never kept. */
  readonly boundsFollowOthers?: boolean;
  /**
   * Where its own drawing can paint, in board units: every pixel its renderer
   * paints but for lines of up to 2 screen pixels centred on its box's edges
   * (the frame adds those, its shadow and its selection outline). A pan's thin
   * strips draw only the elements whose ink reaches them; when left out (lines,
   * strokes, anything that may reach far) an element is drawn in every strip
   * within the culling margin of its bounds, as a full frame takes it.
   */
  ink?(el: E, measure: MeasureContext): Rect | null;
  /** What lies under a board point; a turned box's inside when left out. */
  hitTest?(el: E, p: Point, zoom: number, lookup: ElementLookup): KindHit;
  /** Whether the rubber band catches it; undefined leaves it to the box test. */
  caughtByRect?(el: E, r: Rect, lookup: ElementLookup | undefined): boolean | undefined;
  /** Ids of the elements whose movement moves this one's drawing (a connector's attached ends). */
  follows?(el: E): readonly string[];
  /** The sources of the pictures it shows, for redrawing when one arrives. */
  pictures?(el: E): readonly string[];
  /**
   * The cached shadow's box (corner radius and outset in board units, the
   * width in CSS pixels of an outline stroked after it, whether a box too
   * small for a sprite takes a plate of its own size, whether it keeps the
   * cached shadow while selected), or null to draw the shadow with the
   * context's own; `images` are the pictures on hand.
   */
  shadowSprite?(el: E, images?: { get(src: string): CanvasImageSource | undefined }): { radius: number; outset: number; outlinePx?: number; platesWhenSmall?: boolean; keptWhenSelected?: boolean } | null;
  /** The smallest box a resize leaves it, alone or in a container; 20 × 20 when left out. */
  readonly minSize?: { width: number; height: number };
  /** The height its own content needs at `width` (a note's text, a to-do's items); none when left out. */
  contentHeight?(el: E, width: number, measure: MeasureContext): number;
  /** Its height over its width as a container lays it out; its box's when left out. */
  aspect?(el: E): number;
  /** Whether it shows a title band below it, which a container leaves room for. */
  hasTitleBand?(el: E): boolean;

  // Containers (a column).
  /** How it holds, lays out and resizes what it holds. */
  readonly container?: KindContainer<E>;
  /** The ids the element holds; they move with it and keep out of layouts. */
  children?(el: E): readonly string[];
  /** Whether a board point is on the element's add button, where presses open its add menu. */
  onAddButton?(el: E, p: Point, zoom: number): boolean;
  /** The add menu the button opens. */
  addMenu?(el: E): MenuItem[];

  // Transform rules.
  /** Whether the rotate and reset-rotation commands of the selection apply to it. */
  readonly turnsByCommand?: boolean;
  /** Whether a resize of it snaps to the grid; it does when left out. */
  readonly resizeSnapsToGrid?: boolean;
  /** Whether a kind that snaps onto targets, dragged over it, snaps onto it (a guide onto a picture). */
  readonly compositionTarget?: boolean;
  /** Whether it, dragged alone, snaps onto the composition targets under it. */
  readonly snapsOntoTargets?: boolean;
  /** Whether the element stands in a container by a reference of its own (an image's column). */
  inContainer?(el: E): boolean;
  /** Gives the element its own size back (the "reset" shortcut on a selection). */
  resetSize?(el: E): void;

  // Menus.
  /** Whether the kind's own menu entries follow the turn and mirror entries instead of leading. */
  readonly menuAfterTurns?: boolean;
  /**
   * The kind's own entries at the head of an element's menu (a title's
   * entries follow them for kinds that take a title); `canWriteClipboard`
   * says whether entries that copy may be offered.
   */
  menuItems?(el: E, canWriteClipboard: boolean): MenuItem[];
  /** The colour entries for a selection of two or more elements, all of the kind, or null for none. */
  selectionColors?(ids: readonly string[]): MenuItem[] | null;

  // Gestures and editors.
  /** A click on the already selected element, after the click-to-edit delay, opens its editor. */
  readonly editsOnSecondPress?: boolean;
  /**
   * A primary press on an unlocked element of the kind, before selection and
   * moves: answers true when the kind took it (a to-do's checkbox).
   */
  press?(el: E, c: KindGestureContext): boolean;
  /** A double-click on an unlocked element: answers true when the kind took it, even on a read-only board. */
  doubleClick?(el: E, c: KindGestureContext): boolean;
  /** The editor a double-click at board point `at` opens on an unlocked element of a writable board. */
  doubleClickEdit?(el: E, at: BoardPoint): EditingEvent | null;
  /** The editor a press on the only selected element opens once the click-to-edit delay has run out. */
  clickEdit?(el: E): EditingEvent | null;
  /** The editor a newly made element opens. */
  creationEdit?(el: E): EditingEvent | null;

  // Making.
  /** The record of a new element of the kind made at `base`, for the toolbar, the menus and the shortcuts. */
  create?(base: NewElementBase, board: NewElementDefaults): Record<string, unknown>;
  /** What a newly made element of the kind tells the app (the onboarding checklist listens). */
  afterCreate?(): void;
}
