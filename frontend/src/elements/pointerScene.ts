// A few kinds draw something where the pointer is: a column its plus button
// while the pointer is over it, an image in a column its detach badge. The
// canvas keeps a drawn scene while nothing it shows changed; this tells it
// when a pointer move changed what those kinds draw.

import type { BoardState } from "../boards/boardStore";
import type { Element } from ".";
import { columnHover } from "./column/renderer";
import { detachBadgeShown } from "./image/renderer";

/** What the pointer-dependent parts of the scene read from the board store. */
export type PointerScene = Pick<BoardState, "mouse" | "currentBoard" | "sharedBoardAccess">;

/** Everything of the scene that depends on the pointer, as a text: equal texts, equal pixels. */
export function pointerSceneKey(elements: readonly Element[], s: PointerScene, zoom: number): string {
  let key = "";
  for (const e of elements) {
    if (e.type === "column") {
      const hover = columnHover(e, s, zoom);
      if (hover === "button" || hover === "inside") key += `${e.id}:${hover};`;
    } else if (e.type === "image" && detachBadgeShown(e, s, zoom)) key += `${e.id};`;
  }
  return key;
}
