import { Maximize2, MousePointer2, MousePointerClick } from "lucide-react";
import type { MouseEvent } from "react";
import { useAppStore } from "../boards/appStore";
import { createBridgedLogger } from "../logging/logger";
import { COMPACT_BAR_TEST_ID } from "./compactBarRect";
import { PinButton } from "./PinButton";
import { windowCommands } from "./windowCommands";
import { useWindowFlags } from "./windowFlags";
import { useWindowPinStore } from "./windowPinStore";
import { WindowTooltip } from "./WindowTooltip";

const logger = createBridgedLogger({ module: "CompactBar" });

/**
 * The bar is the window's handle while the title bar is gone: a press
 * outside its buttons moves the window, a double press maximises it.
 */
function onBarMouseDown(event: MouseEvent<HTMLDivElement>): void {
  if (event.button !== 0) return;
  const target = event.target as HTMLElement | null;
  if (target?.closest("button, a, input, [role='button']")) return;
  const move = event.detail === 2 ? windowCommands.toggleMaximize() : windowCommands.startDragging();
  move.catch((error: unknown) => logger.warn("Could not move the window", error));
}

function ClickThroughButton() {
  const on = useWindowPinStore((s) => s.clickThrough);
  return (
    <WindowTooltip
      side="bottom"
      text={on ? "Clicks go through the board. Click here to use it again" : "Let clicks go through the board to the window beneath"}
    >
      <button
        type="button"
        data-testid="click-through"
        className="btn-icon btn-ghost rounded-sm p-1"
        aria-label="Transparent to mouse"
        aria-pressed={on}
        onClick={() => useWindowPinStore.getState().setClickThrough(!on)}
      >
        {on ? <MousePointerClick size={14} /> : <MousePointer2 size={14} />}
      </button>
    </WindowTooltip>
  );
}

/** The one bar left in compact layout, at the top right corner above the board. */
export function CompactBar() {
  const { seeThroughActive } = useWindowFlags();
  const compactMode = useAppStore((s) => s.compactMode);
  return (
    <div
      role="toolbar"
      aria-label="Compact mode"
      data-testid={COMPACT_BAR_TEST_ID}
      className="flex items-center justify-end gap-1 px-1 py-1"
      style={{
        position: "absolute",
        top: 0,
        right: 0,
        zIndex: 50,
        // Over whatever shows through, the bar needs a ground of its own.
        ...(seeThroughActive ? { background: "rgba(0, 0, 0, 0.5)", borderBottomLeftRadius: 8 } : {}),
      }}
      onMouseDown={onBarMouseDown}
    >
      <PinButton />
      {seeThroughActive && <ClickThroughButton />}
      {compactMode && (
        <WindowTooltip side="top" text="Exit compact mode (Ctrl/Cmd+Shift+M)">
          <button
            type="button"
            data-testid="exit-compact-mode"
            className="btn-icon btn-ghost rounded-sm p-1"
            aria-label="Exit compact mode"
            onClick={() => useAppStore.getState().setCompactMode(false)}
          >
            <Maximize2 size={14} />
          </button>
        </WindowTooltip>
      )}
    </div>
  );
}
