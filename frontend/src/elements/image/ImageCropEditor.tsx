import { useEffect, useRef, useState } from "react";
import { Modal } from "../../ui/Modal";
import { fenceKeys } from "../editing/keyFence";
import { CropAspectControls } from "./CropAspectControls";
import { effectiveCrop, fitCropToRatio, FULL_CROP, ratioLabel, ratioOf, type Crop, type Orientation, type PresetId } from "./crop";
import { cropPixelRatio, dragCorner, moveCrop, percent, ratioInCropUnits, type Corner } from "./cropDrag";
import { loadCustomRatio, saveCustomRatio, showRatioNumber, typedRatio } from "./customRatio";
import type { ImageElement } from "../../model/image";

// The crop editor: the picture with the crop drawn over it, corner handles,
// aspect presets, and Apply to give the element the new crop.

export const NOT_LOADED_MESSAGE =
  "This image has not finished loading yet, so it cannot be cropped. Close this dialog and try again once it appears on the canvas.";
const CENTRED: Crop = { x: 0.125, y: 0.125, width: 0.75, height: 0.75 };
const CORNERS: { corner: Corner; label: string; style: React.CSSProperties }[] = [
  { corner: "top-left", label: "Crop top left", style: { left: -6, top: -6, cursor: "nwse-resize" } },
  { corner: "top-right", label: "Crop top right", style: { right: -6, top: -6, cursor: "nesw-resize" } },
  { corner: "bottom-left", label: "Crop bottom left", style: { left: -6, bottom: -6, cursor: "nesw-resize" } },
  { corner: "bottom-right", label: "Crop bottom right", style: { right: -6, bottom: -6, cursor: "nwse-resize" } },
];

export interface PictureLike {
  src: string;
  naturalWidth: number;
  naturalHeight: number;
}

export interface ImageCropEditorProps {
  image: Pick<ImageElement, "originalWidth" | "originalHeight" | "crop">;
  picture: PictureLike | null;
  onApply(crop: Crop): void;
  onClose(): void;
}

type Drag = { kind: "move" | Corner; pointerId: number; startX: number; startY: number; frame: DOMRect; start: Crop; ratio: number | null };

const positive = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n) && n > 0;

export function ImageCropEditor({ image, picture, onApply, onClose }: ImageCropEditorProps) {
  const pw = positive(image.originalWidth) ? image.originalWidth : positive(picture?.naturalWidth) ? picture.naturalWidth : 1;
  const ph = positive(image.originalHeight) ? image.originalHeight : positive(picture?.naturalHeight) ? picture.naturalHeight : 1;
  const [crop, setCrop] = useState<Crop>(() => (image.crop ? effectiveCrop(image) : CENTRED));
  const [preset, setPreset] = useState<PresetId>("free");
  const [orientation, setOrientation] = useState<Orientation>(ph > pw ? "portrait" : "landscape");
  const [custom, setCustom] = useState(() => {
    const r = loadCustomRatio("crop");
    return { width: showRatioNumber(r.width), height: showRatioNumber(r.height) };
  });
  const [dragLabel, setDragLabel] = useState<string | null>(null);
  const drag = useRef<Drag | null>(null);
  const cropAtFocus = useRef<Crop | null>(null);
  const frame = useRef<HTMLDivElement>(null);
  const state = useRef({ crop, preset, orientation, custom });
  state.current = { crop, preset, orientation, custom };

  const typed = typedRatio(custom.width, custom.height);
  const ratioFor = (p: PresetId, o: Orientation, pair = typed) => ratioOf(p, o, pair, pw / ph);
  const fit = (c: Crop, r: number | null) => (r === null ? c : fitCropToRatio(c, r, pw, ph));

  const choose = (p: PresetId) => {
    setPreset(p);
    if (p !== "free") setCrop((c) => fit(c, ratioFor(p, orientation)));
  };

  const toggleOrientation = () => {
    const { preset: p, orientation: o, crop: c, custom: pair } = state.current;
    const next: Orientation = o === "landscape" ? "portrait" : "landscape";
    setOrientation(next);
    if (p === "custom") {
      const swapped = { width: pair.height, height: pair.width };
      setCustom(swapped);
      const r = typedRatio(swapped.width, swapped.height);
      if (r) {
        saveCustomRatio("crop", r);
        setCrop(fit(c, r.width / r.height));
      }
    } else if (p === "free") {
      setCrop(fit(c, 1 / cropPixelRatio(c, pw, ph)));
    } else {
      setCrop(fit(c, ratioFor(p, next)));
    }
  };

  const typeCustom = (width: string, height: string) => {
    setCustom({ width, height });
    const r = typedRatio(width, height);
    if (!r) return;
    saveCustomRatio("crop", r);
    setPreset("custom");
    setCrop(fit(cropAtFocus.current ?? state.current.crop, r.width / r.height));
  };

  // X toggles the orientation unless a field is being typed in. Keys from
  // inside the dialog arrive through its own handler (they go no further);
  // this one catches those pressed while nothing in the dialog has the focus.
  const orientationKey = (e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; repeat: boolean; target: EventTarget | null; preventDefault(): void }) => {
    if (e.key !== "x" && e.key !== "X") return;
    if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
    const t = e.target as HTMLElement | null;
    if (t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable)) return;
    e.preventDefault();
    toggleOrientation();
  };
  useEffect(() => {
    window.addEventListener("keydown", orientationKey);
    return () => window.removeEventListener("keydown", orientationKey);
  });

  const apply = () => {
    if (!picture) return;
    onApply(state.current.crop);
  };

  const startDrag = (kind: Drag["kind"]) => (e: React.PointerEvent) => {
    if (e.button !== 0 || !frame.current) return;
    e.preventDefault();
    e.stopPropagation();
    const active = document.activeElement as HTMLElement | null;
    if (active?.getAttribute("aria-label")?.startsWith("Custom ratio")) frame.current.focus();
    const { preset: p, orientation: o, crop: c } = state.current;
    let pixel = ratioFor(p, o);
    if (pixel === null && p === "free" && e.shiftKey) pixel = cropPixelRatio(c, pw, ph);
    try {
      (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    } catch {
      // The pointer may be gone already.
    }
    drag.current = {
      kind,
      pointerId: e.pointerId,
      startX: e.clientX,
      startY: e.clientY,
      frame: frame.current.getBoundingClientRect(),
      start: c,
      ratio: pixel === null ? null : ratioInCropUnits(pixel, pw, ph),
    };
  };

  const onPointerMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    const dx = d.frame.width > 0 ? (e.clientX - d.startX) / d.frame.width : 0;
    const dy = d.frame.height > 0 ? (e.clientY - d.startY) / d.frame.height : 0;
    const next = d.kind === "move" ? moveCrop(d.start, dx, dy) : dragCorner(d.start, d.kind, dx, dy, d.ratio);
    setCrop(next);
    setDragLabel(ratioLabel(cropPixelRatio(next, pw, ph)));
  };

  const endDrag = (e: React.PointerEvent) => {
    if (drag.current?.pointerId !== e.pointerId) return;
    drag.current = null;
    setDragLabel(null);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    fenceKeys(e);
    orientationKey(e);
    if (e.key !== "Enter" || e.defaultPrevented) return;
    const t = e.target as HTMLElement;
    if (t.tagName === "BUTTON") return;
    e.preventDefault();
    if (t.getAttribute("aria-label")?.startsWith("Custom ratio")) frame.current?.focus();
    else apply();
  };

  const footer = (
    <div className="contents" onKeyDown={onKeyDown}>
      {picture && (
        <button type="button" className="btn btn-ghost mr-auto" onClick={() => setCrop(fit(FULL_CROP, ratioFor(preset, orientation)))}>
          Reset Crop
        </button>
      )}
      <button type="button" className="btn btn-ghost" onClick={onClose}>
        Cancel
      </button>
      <button type="button" className="btn btn-primary" disabled={!picture} onClick={apply}>
        Apply
      </button>
    </div>
  );

  return (
    <Modal title="Crop Image" testId="crop-editor" onClose={onClose} footer={footer}>
      <div onKeyDown={onKeyDown} className="flex flex-col gap-3">
        {!picture ? (
          <p>{NOT_LOADED_MESSAGE}</p>
        ) : (
          <>
            <div ref={frame} tabIndex={-1} data-testid="crop-frame" className="relative w-full select-none overflow-hidden outline-none" onPointerMove={onPointerMove} onPointerUp={endDrag} onPointerCancel={endDrag}>
              <img src={picture.src} alt="" draggable={false} className="block w-full" style={{ aspectRatio: `${pw} / ${ph}` }} />
              <div
                data-testid="crop-rect"
                className="absolute cursor-move border-2 border-primary"
                style={{
                  left: percent(crop.x),
                  top: percent(crop.y),
                  width: percent(crop.width),
                  height: percent(crop.height),
                  boxShadow: "0 0 0 9999px rgba(0, 0, 0, 0.5)",
                  boxSizing: "border-box",
                }}
                onPointerDown={startDrag("move")}
              >
                {CORNERS.map((h) => (
                  <div key={h.corner} role="button" aria-label={h.label} className="absolute h-3 w-3 bg-primary" style={h.style} onPointerDown={startDrag(h.corner)} />
                ))}
                {dragLabel && (
                  <span className="pointer-events-none absolute left-1/2 top-1/2 -translate-x-1/2 -translate-y-1/2 rounded bg-black/60 px-1 text-xs text-white">{dragLabel}</span>
                )}
              </div>
            </div>
            <CropAspectControls
              preset={preset}
              orientation={orientation}
              customWidth={custom.width}
              customHeight={custom.height}
              customInvalid={typed === null}
              onPreset={choose}
              onToggleOrientation={toggleOrientation}
              onCustomChange={typeCustom}
              onCustomFocus={() => {
                cropAtFocus.current = state.current.crop;
              }}
              showKeyHint
            />
          </>
        )}
      </div>
    </Modal>
  );
}
