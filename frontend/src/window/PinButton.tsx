import { Pin, PinOff } from "lucide-react";
import type { PinSupport } from "./windowCommands";
import { togglePinWindow, unsupportedText, useWindowPinStore } from "./windowPinStore";
import { WindowTooltip } from "./WindowTooltip";

export function pinTooltip(support: PinSupport | null, pinned: boolean): string {
  if (support === null) return "Checking whether this window can be kept on top…";
  if (!support.supported) return unsupportedText(support.reason);
  return pinned ? "Pinned on top (Ctrl/Cmd+Shift+P to unpin)" : "Pin window on top (Ctrl/Cmd+Shift+P)";
}

/**
 * Pins the window above others. While pinning is unknown or unavailable the
 * button only looks disabled: a press still runs the toggle, which tells the
 * user why nothing happens.
 */
export function PinButton() {
  const support = useWindowPinStore((s) => s.support);
  const pinned = useWindowPinStore((s) => s.applied);
  const unavailable = support === null || !support.supported;
  return (
    <WindowTooltip text={pinTooltip(support, pinned)} side="top">
      <button
        type="button"
        data-testid="pin-window"
        className="btn-icon btn-ghost rounded-sm p-1"
        aria-label="Keep window on top"
        aria-pressed={pinned}
        aria-disabled={unavailable || undefined}
        style={unavailable ? { opacity: 0.5 } : undefined}
        onClick={() => void togglePinWindow()}
      >
        {pinned ? <Pin size={14} /> : <PinOff size={14} />}
      </button>
    </WindowTooltip>
  );
}
