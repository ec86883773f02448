import { ASPECT_PRESETS, type Orientation, type PresetId } from "./crop";

// The aspect-ratio controls shared by the crop editor and the guide settings:
// presets, the orientation switch and a typed custom ratio.

export interface CropAspectControlsProps {
  preset: PresetId;
  orientation: Orientation;
  customWidth: string;
  customHeight: string;
  /** The typed pair doesn't read as a ratio. */
  customInvalid: boolean;
  onPreset(preset: PresetId): void;
  onToggleOrientation(): void;
  onCustomChange(width: string, height: string): void;
  onCustomFocus?(): void;
  onCustomKeyDown?(e: React.KeyboardEvent<HTMLInputElement>): void;
  hideOriginal?: boolean;
  hideFree?: boolean;
  showKeyHint?: boolean;
}

const capitalised = (o: Orientation) => o[0].toUpperCase() + o.slice(1);

export function CropAspectControls(p: CropAspectControlsProps) {
  const presets = ASPECT_PRESETS.filter((x) => !(p.hideOriginal && x.id === "original") && !(p.hideFree && x.id === "free"));
  const other: Orientation = p.orientation === "landscape" ? "portrait" : "landscape";
  const invalid = p.preset === "custom" && p.customInvalid;
  const chip = (active: boolean) => `rounded px-2 py-1 text-xs border ${active ? "border-primary bg-primary text-white" : "border-border hover:bg-surface-hover"}`;
  const switchLabel = `Switch to ${other}`;
  return (
    <div className="flex flex-col gap-2">
      <div role="group" aria-label="Aspect ratio" className="flex flex-wrap gap-1">
        {presets.map((x) => (
          <button key={x.id} type="button" aria-pressed={p.preset === x.id} className={chip(p.preset === x.id)} onClick={() => p.onPreset(x.id)}>
            {p.orientation === "landscape" ? x.landscape : x.portrait}
          </button>
        ))}
        <button type="button" aria-pressed={p.preset === "custom"} className={chip(p.preset === "custom")} onClick={() => p.onPreset("custom")}>
          Custom
        </button>
      </div>
      <div className="flex items-center gap-3">
        <button type="button" aria-label={switchLabel} title={p.showKeyHint ? `${switchLabel} (X)` : switchLabel} className={chip(false)} onClick={p.onToggleOrientation}>
          {capitalised(p.orientation)}
          {p.showKeyHint && <kbd className="ml-1 text-[0.7em] opacity-70">X</kbd>}
        </button>
        <div role="group" aria-label="Custom aspect ratio" className="flex items-center gap-1">
          {(["width", "height"] as const).map((side, i) => (
            <span key={side} className="flex items-center gap-1">
              {i === 1 && <span aria-hidden="true">:</span>}
              <input
                aria-label={`Custom ratio ${side}`}
                aria-invalid={invalid}
                inputMode="decimal"
                value={side === "width" ? p.customWidth : p.customHeight}
                onFocus={p.onCustomFocus}
                onKeyDown={p.onCustomKeyDown}
                onChange={(e) => (side === "width" ? p.onCustomChange(e.target.value, p.customHeight) : p.onCustomChange(p.customWidth, e.target.value))}
                className={`w-16 rounded border px-1 py-0.5 text-sm bg-surface ${invalid ? "border-red-500" : "border-border"}`}
              />
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}
