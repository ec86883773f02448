import { useBoardStore } from "../boards/boardStore";
import { emitAppEvent } from "../events/appEventBus";
import {
  finitePosition,
  newElementId,
  nextZIndex,
  type Element,
  type ElementPatch,
} from "../model";
import { arrangeElements, hasArrangeableSelection, shuffleArrange, ShuffleSeeds, withColumnChildren, type LayoutRequest } from "./arrange/layout";
import { bringForward, bringToFront, sendBackward, sendToBack, type ZChanges } from "./arrange/stacking";
import { CreationStagger } from "./viewport/creationPosition";
import { kindOf } from "../elements/registry";
import { editing } from "../elements/editing/editingStore";
import { creationEdit } from "../elements/editing/entry";
import type { Point } from "../geometry/viewport";

// The editor's commands over the board store, shared by shortcuts, menus and
// the toolbar so that each behaves the same wherever it is triggered.

const board = () => useBoardStore.getState();
const stagger = new CreationStagger();
const seeds = new ShuffleSeeds();

export function isEditable(): boolean {
  const s = board();
  return s.currentBoard !== null && !s.sharedBoardAccess?.readOnly;
}

export function getCreationPosition(): Point {
  const { mouse, viewport } = board();
  return stagger.next({ x: mouse.canvasX, y: mouse.canvasY, isInViewport: mouse.isInViewport }, { x: viewport.panX, y: viewport.panY });
}

export type CreatableKind = "note" | "todo" | "swatch" | "column" | "link" | "guide";

export function createElement(kind: CreatableKind, at?: Point): Element | null {
  if (!isEditable()) return null;
  const p = finitePosition(at ?? getCreationPosition());
  const s = board();
  const def = kindOf(kind);
  if (!def.create) return null;
  const common = { id: newElementId(), x: p.x, y: p.y, rotation: 0, zIndex: nextZIndex(s.elements) };
  s.addElement(def.create(common, s.currentBoard?.settings ?? {}));
  def.afterCreate?.();
  const made = board().elements.find((e) => e.id === common.id) ?? null;
  // A new to-do, column or link opens its editor at once.
  const edit = made && creationEdit(made);
  if (edit) editing.dispatch(edit);
  return made;
}

export function selectedElements(): Element[] {
  const s = board();
  return s.elements.filter((e) => s.selection.selectedIds.has(e.id));
}

export function deleteSelected(): void {
  const ids = selectedElements().filter((e) => e.locked !== true).map((e) => e.id);
  board().deleteElements(ids);
}

export function selectAll(): void {
  const s = board();
  if (s.elements.length > 0) s.selectElements(s.elements.map((e) => e.id));
}

export function toggleLock(ids: Iterable<string> = board().selection.selectedIds): void {
  const want = new Set(ids);
  const patches = new Map<string, ElementPatch>();
  for (const e of board().elements) if (want.has(e.id)) patches.set(e.id, { locked: e.locked !== true });
  board().updateElements(patches);
}

export function setLocked(ids: Iterable<string>, locked: boolean): void {
  const patches = new Map<string, ElementPatch>();
  for (const id of ids) patches.set(id, { locked });
  board().updateElements(patches);
}

function writeZ(changes: ZChanges): void {
  const patches = new Map<string, ElementPatch>();
  for (const [id, z] of changes) patches.set(id, { zIndex: z });
  board().updateElements(patches);
}

export type StackCommand = "front" | "forward" | "backward" | "back";
export function stack(command: StackCommand): void {
  const s = board();
  const ids = [...s.selection.selectedIds];
  if (ids.length === 0) return;
  const fn = { front: bringToFront, forward: bringForward, backward: sendBackward, back: sendToBack }[command];
  writeZ(fn(s.elements, ids));
}

export function applyPatches(patches: ReadonlyMap<string, ElementPatch>): void {
  if (patches.size > 0) board().updateElements(patches);
}

/** Runs a layout over the selection or the board in one batched write; answers how many elements moved. */
export function arrangeSelection(request: LayoutRequest): number {
  const s = board();
  const options = { gridSize: s.grid.size, snap: s.grid.enabled };
  const moves =
    request.mode === "auto-arrange" && request.shuffle
      ? shuffleArrange(s.elements, s.selection.selectedIds, request.scope, options, seeds.next())
      : arrangeElements(s.elements, s.selection.selectedIds, request, options);
  const all = withColumnChildren(s.elements, moves);
  const patches = new Map<string, ElementPatch>();
  for (const [id, p] of all) patches.set(id, { x: p.x, y: p.y });
  applyPatches(patches);
  if (request.mode === "auto-arrange" && moves.size > 0) emitAppEvent({ type: "arrange.used" });
  return moves.size;
}

export function arrangeableSelection(): boolean {
  const s = board();
  return hasArrangeableSelection(s.elements, s.selection.selectedIds);
}
