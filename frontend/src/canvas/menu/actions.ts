import { useBoardStore } from "../../boards/boardStore";
import { requestArrange } from "../arrange/arrangeRequests";
import { applyPatches, setLocked, stack } from "../editorActions";
import { canRotate, mirrorHorizontal, mirrorVertical, resetRotation, rotateClockwise, rotateCounterClockwise } from "../transform/rotate";
import type { ElementMenuActions } from "./items";

const board = () => useBoardStore.getState();

/** What the element menus and the selection toolbar do, over the board store. */
export const canvasMenuActions: ElementMenuActions = {
  rotateClockwise: (id) => applyPatches(rotateClockwise(board().elements, [id], canRotate)),
  rotateCounterClockwise: (id) => applyPatches(rotateCounterClockwise(board().elements, [id], canRotate)),
  resetRotation: (id) => applyPatches(resetRotation(board().elements, [id], canRotate)),
  mirrorHorizontal: (id) => applyPatches(mirrorHorizontal(board().elements, [id])),
  mirrorVertical: (id) => applyPatches(mirrorVertical(board().elements, [id])),
  setOpacity: (ids, v) => applyPatches(new Map(ids.map((id) => [id, { opacity: v }]))),
  setLocked: (ids, locked) => setLocked(ids, locked),
  stack: (c) => stack(c),
  delete: (ids) => board().deleteElements(ids),
  arrange: (req) => requestArrange(req),
};
