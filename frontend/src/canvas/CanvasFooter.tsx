import { useBoardStore } from "../boards/boardStore";
import { useSettingsStore } from "../settings/settingsStore";
import { gridLabel, itemCountLabel, zoomLabels } from "./footerLabels";
import { isAtOrigin, isFitted, type ViewState } from "../geometry/viewport";
import { useIsNarrowWindow } from "../platform/platform";
import { useAppStore } from "../boards/appStore";
import { PinButton } from "../window";
import { SyncFooterStatus } from "../cloudsync";

// The selector runs on every store change (each mouse move, each pan frame);
// the store keeps one fit per element list and size.
const fitOf = (s: { getFitToContentViewport(): ViewState | null }): ViewState | null => s.getFitToContentViewport();

/** Item count, grid toggle, zoom controls and the pin button along the canvas's bottom edge. */
export function CanvasFooter() {
  const total = useBoardStore((s) => s.elements.length);
  const selected = useBoardStore((s) => s.selection.selectedIds.size);
  const grid = useBoardStore((s) => s.grid);
  const hasBoard = useBoardStore((s) => s.currentBoard !== null);
  const narrow = useIsNarrowWindow();
  const compact = useAppStore((s) => s.compactMode);
  if (!hasBoard) return null;
  if (narrow && !compact) {
    // Narrow windows get one round fit button at the right edge instead of the footer.
    return (
      <button
        type="button"
        data-testid="floating-fit"
        data-keep-clear
        aria-label="Fit to content"
        title="Fit to content"
        disabled={total === 0}
        onClick={() => useBoardStore.getState().resetViewport()}
        className="btn btn-sm rounded-full border border-border bg-surface shadow-md"
        style={{ position: "absolute", right: 12, bottom: "calc(80px + env(safe-area-inset-bottom, 0px))", zIndex: 10, width: 40, height: 40 }}
      >
        ⤢
      </button>
    );
  }
  const toggleGrid = () => {
    const st = useSettingsStore.getState();
    st.setShowGrid(!st.settings.showGrid);
  };
  return (
    <div
      data-testid="canvas-footer"
      data-keep-clear
      className="flex items-center gap-3 rounded-md border border-border bg-surface px-2 py-1 text-xs text-text-secondary"
      style={{ position: "absolute", right: 12, bottom: 12, zIndex: 10 }}
    >
      <span data-testid="item-count">{itemCountLabel(total, selected)}</span>
      <span
        role="button"
        tabIndex={0}
        aria-label="Toggle grid visibility"
        title="Toggle grid (G)"
        onClick={toggleGrid}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            toggleGrid();
          }
        }}
        className="cursor-pointer"
      >
        {gridLabel(grid.enabled, grid.size)}
      </span>
      <ZoomControls />
      <SyncFooterStatus />
      <PinButton />
    </div>
  );
}

/**
 * The zoom readout and its buttons. A wheel zoom changes the zoom on every
 * step: only these re-render for it, not the rest of the footer, and only
 * when the percent shown or a button's state changes.
 */
function ZoomControls() {
  const percent = useBoardStore((s) => Math.round(s.viewport.zoom * 100));
  const fitted = useBoardStore((s) => isFitted(s.viewport, fitOf(s)));
  const atOrigin = useBoardStore((s) => isAtOrigin(s.viewport));
  const z = zoomLabels(percent / 100, fitted, atOrigin);
  const store = () => useBoardStore.getState();
  return (
    <div role="group" aria-label="Zoom controls" className="flex items-center gap-1">
      <button type="button" className="btn btn-xs btn-ghost" aria-label={z.fit.label} title={z.fit.tooltip} disabled={z.fit.disabled} onClick={() => store().resetViewport()}>
        Fit
      </button>
      <button type="button" className="btn btn-xs btn-ghost" aria-label={z.reset.label} title={z.reset.tooltip} disabled={z.reset.disabled} onClick={() => store().resetToOrigin()}>
        1:1
      </button>
      <button type="button" className="btn btn-xs btn-ghost" aria-label={z.zoomOut} title="Zoom out" onClick={() => store().zoomOut()}>
        −
      </button>
      <span aria-label={z.current} data-testid="zoom-percent">
        {z.percent}%
      </span>
      <button type="button" className="btn btn-xs btn-ghost" aria-label={z.zoomIn} title="Zoom in" onClick={() => store().zoomIn()}>
        +
      </button>
    </div>
  );
}
