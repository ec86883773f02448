import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import type { SeeThroughMode } from "./windowCommands";
import { useWindowPinStore } from "./windowPinStore";

export interface WindowFlags {
  /** Compact mode on, or the window pinned. */
  compactLayout: boolean;
  /** Pinned, a see-through technique is offered, and the open board has elements. */
  seeThroughActive: boolean;
  transparentSeeThrough: boolean;
  shapeSeeThrough: boolean;
  /** Click-through is requested and can take effect. */
  clickThroughEffective: boolean;
}

export interface WindowFlagInputs {
  compactMode: boolean;
  applied: boolean;
  seeThrough: SeeThroughMode;
  clickThrough: boolean;
  /** A board is open and has at least one element. */
  boardHasElements: boolean;
}

export function windowFlags(i: WindowFlagInputs): WindowFlags {
  const seeThroughActive = i.applied && i.seeThrough !== "none" && i.boardHasElements;
  return {
    compactLayout: i.compactMode || i.applied,
    seeThroughActive,
    transparentSeeThrough: seeThroughActive && i.seeThrough === "transparent",
    shapeSeeThrough: seeThroughActive && i.seeThrough === "shape",
    clickThroughEffective: i.clickThrough && seeThroughActive,
  };
}

export function useWindowFlags(): WindowFlags {
  const compactMode = useAppStore((s) => s.compactMode);
  const boardHasElements = useBoardStore((s) => s.currentBoard !== null && s.elements.length > 0);
  const pin = useWindowPinStore(useShallow((s) => ({ applied: s.applied, seeThrough: s.seeThrough, clickThrough: s.clickThrough })));
  return windowFlags({ compactMode, boardHasElements, ...pin });
}

/** Compact mode on or the window pinned: the interface shrinks to the board and the compact bar. */
export function useCompactLayout(): boolean {
  const compactMode = useAppStore((s) => s.compactMode);
  const applied = useWindowPinStore((s) => s.applied);
  return compactMode || applied;
}
