import { useEffect, useRef, useState } from "react";
import { Modal } from "../../ui/Modal";
import { editing, useEditingStore } from "../editing/editingStore";
import { isHexColor } from "../../model/color";
import { fenceKeys } from "../editing/keyFence";
import { updateSwatchColor } from "./operations";
import { hexToSave, normalizeHexInput } from "./swatch";

// "Edit Color": a typed hex colour for a swatch, saved only when it reads as one.

export const HEX_INVALID_MESSAGE = "Enter a valid hex color (e.g. #FF0000, #f00)";

export function HexColorDialog() {
  const target = useEditingStore((s) => s.hexColorEditTarget);
  if (!target) return null;
  return <HexForm key={target.swatchId} swatchId={target.swatchId} color={target.color} />;
}

function HexForm({ swatchId, color }: { swatchId: string; color: string }) {
  const [text, setText] = useState(color);
  const [valid, setValid] = useState(isHexColor(color));
  const field = useRef<HTMLInputElement>(null);
  const close = () => editing.dispatch({ type: "close", what: "hex", id: swatchId });

  useEffect(() => {
    const frame = requestAnimationFrame(() => field.current?.select());
    return () => cancelAnimationFrame(frame);
  }, []);

  const handleHexColorSave = () => {
    const next = hexToSave(text);
    if (next === null) return;
    try {
      updateSwatchColor(swatchId, next);
    } catch (error) {
      console.error("[HexColorDialog] The swatch is gone", error);
    }
    close();
  };

  const showError = !valid && text !== "";
  return (
    <Modal
      title="Edit Color"
      testId="hex-color-dialog"
      onClose={close}
      footer={
        <div className="contents" onKeyDown={fenceKeys}>
          <button type="button" className="btn btn-ghost" onClick={close}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={!valid} onClick={handleHexColorSave}>
            Save
          </button>
        </div>
      }
    >
      <p className="sr-only">Enter a hex color value to update the swatch color</p>
      <div className="flex items-center gap-3" onKeyDown={fenceKeys}>
        <div data-testid="hex-preview" className="h-12 w-12 shrink-0 rounded border border-border" style={{ background: valid ? text : color }} />
        <div className="flex flex-1 flex-col gap-1">
          <input
            ref={field}
            data-autofocus
            aria-label="Hex color value"
            aria-invalid={showError}
            value={text}
            maxLength={9}
            placeholder="#000000"
            onChange={(e) => {
              const next = normalizeHexInput(e.target.value);
              setText(next.text);
              setValid(next.valid);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                if (valid) handleHexColorSave();
              }
            }}
            className={`rounded border px-2 py-1 font-mono ${showError ? "border-red-500" : "border-border"} bg-surface text-text-primary`}
          />
          {showError && <p className="text-sm text-red-500">{HEX_INVALID_MESSAGE}</p>}
        </div>
      </div>
    </Modal>
  );
}
