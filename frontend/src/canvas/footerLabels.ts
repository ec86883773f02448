/** "{n} item", "{n} items", or "{k} of {n} items" while k are selected. */
export function itemCountLabel(total: number, selected: number): string {
  if (selected > 0) return `${selected} of ${total} items`;
  return `${total} ${total === 1 ? "item" : "items"}`;
}

export function gridLabel(enabled: boolean, size: number): string {
  return enabled ? `Grid: ${size}px` : "Grid: off";
}

export interface ZoomLabels {
  percent: number;
  fit: { label: string; tooltip: string; disabled: boolean };
  reset: { label: string; tooltip: string; disabled: boolean };
  zoomOut: string;
  zoomIn: string;
  current: string;
}

export function zoomLabels(zoom: number, fitted: boolean, atOrigin: boolean): ZoomLabels {
  const n = Math.round(zoom * 100);
  return {
    percent: n,
    fit: fitted
      ? { label: "View is already fitted to content", tooltip: "Already fitted", disabled: true }
      : { label: `Fit view to content (current zoom: ${n}%)`, tooltip: "Fit to content", disabled: false },
    reset: atOrigin
      ? { label: "View is already at origin", tooltip: "Already at origin", disabled: true }
      : { label: "Reset view to origin (100% zoom)", tooltip: "Reset to origin", disabled: false },
    zoomOut: `Zoom out (current: ${n}%)`,
    zoomIn: `Zoom in (current: ${n}%)`,
    current: `Current zoom: ${n}%`,
  };
}
