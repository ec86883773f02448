import { useState } from "react";
import { Modal } from "../ui/Modal";
import type { ThemeName } from "../draw/theme";
import type { Element } from "../model";
import { exportBounds, exportPixelSize } from "./bounds";
import {
  clampScale,
  DEFAULT_EXPORT_OPTIONS,
  EXPORT_FORMATS,
  MAX_QUALITY_PERCENT,
  MAX_SCALE,
  MIN_QUALITY_PERCENT,
  MIN_SCALE,
  SCALE_PRESETS,
  SCALE_STEP,
  withFormat,
  type ExportOptions,
} from "./options";
import type { ExportImageSet } from "./renderBoard";

export interface ExportModalProps {
  open: boolean;
  onClose(): void;
  onExport(options: ExportOptions): void;
  elements: readonly Element[];
  theme: ThemeName;
  images: ExportImageSet;
  boardName: string;
  exporting: boolean;
  preparing: boolean;
  /** The reason the last attempt failed, shown until the next one. */
  failure?: string | null;
}

/** "{w} x {h} px" of the picture the options would make, or null for an empty board. */
export function exportDimensionsText(elements: readonly Element[], options: ExportOptions): string | null {
  const bounds = exportBounds(elements, options.padding);
  if (!bounds) return null;
  const size = exportPixelSize(bounds, options.scale);
  return `${size.width} x ${size.height} px`;
}

function Switch({ label, checked, disabled, note, onChange, testId }: { label: string; checked: boolean; disabled?: boolean; note?: string; onChange(v: boolean): void; testId: string }) {
  return (
    <label className={`flex items-center gap-2 text-sm ${disabled ? "opacity-50" : ""}`}>
      <input type="checkbox" role="switch" data-testid={testId} checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      {label}
      {note && <span className="text-xs text-text-secondary">{note}</span>}
    </label>
  );
}

export function ExportModal(props: ExportModalProps) {
  const [options, setOptions] = useState<ExportOptions>(DEFAULT_EXPORT_OPTIONS);
  if (!props.open) return null;
  const busy = props.exporting || props.preparing;
  const empty = props.elements.length === 0;
  const dimensions = exportDimensionsText(props.elements, options);
  const set = (changes: Partial<ExportOptions>) => setOptions((o) => ({ ...o, ...changes }));
  const label = props.exporting ? "Exporting..." : props.preparing ? "Preparing images…" : "Export";

  return (
    <Modal
      title="Export Board"
      testId="export-dialog"
      onClose={props.onClose}
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" onClick={props.onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-primary" data-testid="export-confirm" disabled={busy || empty} onClick={() => props.onExport(options)}>
            {label}
          </button>
        </>
      }
    >
      <div className="space-y-4 text-sm">
        <fieldset>
          <legend className="mb-1 font-semibold">Format</legend>
          <div role="radiogroup" aria-label="Format" className="grid grid-cols-3 gap-2">
            {EXPORT_FORMATS.map((f) => (
              <label key={f.format} className={`flex cursor-pointer flex-col rounded-md border p-2 ${options.format === f.format ? "border-primary" : "border-border"}`}>
                <span className="flex items-center gap-2">
                  <input type="radio" name="export-format" data-testid={`export-format-${f.format}`} checked={options.format === f.format} onChange={() => setOptions((o) => withFormat(o, f.format))} />
                  <span className="font-medium">{f.label}</span>
                </span>
                <span className="text-xs text-text-secondary">{f.description}</span>
              </label>
            ))}
          </div>
        </fieldset>

        {options.format === "jpeg" && (
          <label className="block">
            <span className="flex justify-between">
              <span>Quality</span>
              <span data-testid="export-quality-value">{Math.round(options.quality * 100)}%</span>
            </span>
            <input
              type="range"
              aria-label="Quality"
              className="w-full"
              min={MIN_QUALITY_PERCENT}
              max={MAX_QUALITY_PERCENT}
              step={1}
              value={Math.round(options.quality * 100)}
              onChange={(e) => set({ quality: Number(e.target.value) / 100 })}
            />
          </label>
        )}

        <div>
          <span className="flex justify-between">
            <span>Scale</span>
            <span data-testid="export-scale-value">{options.scale}x</span>
          </span>
          <div className="my-1 flex gap-2">
            {SCALE_PRESETS.map((s) => (
              <button key={s} type="button" data-testid={`export-scale-${s}`} aria-pressed={options.scale === s} className={`btn btn-xs ${options.scale === s ? "btn-primary" : "btn-ghost"}`} onClick={() => set({ scale: s })}>
                {s}x
              </button>
            ))}
          </div>
          <input type="range" aria-label="Scale" className="w-full" min={MIN_SCALE} max={MAX_SCALE} step={SCALE_STEP} value={options.scale} onChange={(e) => set({ scale: clampScale(Number(e.target.value)) })} />
        </div>

        <div className="space-y-1">
          <Switch testId="export-transparent" label="Transparent background" note="PNG only" checked={options.transparent} disabled={options.format !== "png"} onChange={(transparent) => set({ transparent })} />
          <Switch testId="export-grid" label="Include grid" checked={options.includeGrid} onChange={(includeGrid) => set({ includeGrid })} />
        </div>

        <dl className="grid grid-cols-[auto_1fr] gap-x-3 rounded-md bg-surface-secondary p-2 text-xs">
          <dt>Dimensions</dt>
          <dd data-testid="export-dimensions">{dimensions ?? "—"}</dd>
          {!empty && (
            <>
              <dt>Elements</dt>
              <dd data-testid="export-element-count">{props.elements.length}</dd>
            </>
          )}
        </dl>

        {props.failure && (
          <p role="alert" data-testid="export-error" className="rounded-md border border-error p-2 text-error">
            Export Failed: {props.failure}
          </p>
        )}
      </div>
    </Modal>
  );
}
