import { Link2 } from "lucide-react";
import { useState } from "react";
import { sanitizeSvgFile } from "../../images/svgSanitizer";
import { PREVIEW_ICON_GLYPHS } from "./icons";
import { checkPreviewDataUrl, checkPreviewFileSize, PREVIEW_ICONS, previewKind } from "./link";

type PreviewMode = "none" | "icon" | "upload";

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("no data URL")));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(blob);
  });
}

export interface PreviewImageFieldProps {
  /** The link's stored preview, which picks the mode shown first. */
  stored: string | undefined;
  /** The pending preview: "", "icon:{id}" or a data URL. */
  preview: string;
  onChange(preview: string): void;
  onError(title: string, message: string): void;
}

/** A link's preview image: none, one of the icons, or an uploaded picture (sanitised when SVG). */
export function PreviewImageField({ stored, preview: value, onChange, onError }: PreviewImageFieldProps) {
  const [mode, setMode] = useState<PreviewMode>(() => {
    const k = previewKind(stored).kind;
    return k === "picture" ? "upload" : k;
  });

  const choose = async (file: File | undefined) => {
    if (!file) return;
    const size = checkPreviewFileSize(file.size);
    if (!size.ok) return onError(size.title, size.message);
    try {
      const blob = file.type === "image/svg+xml" ? await sanitizeSvgFile(file) : file;
      const dataUrl = await readAsDataUrl(blob);
      const kind = checkPreviewDataUrl(dataUrl);
      if (!kind.ok) return onError(kind.title, kind.message);
      onChange(dataUrl);
    } catch {
      onError("Failed to read image", "Unable to read the image file. Please try again or choose a different file.");
    }
  };

  const preview = previewKind(value || undefined);
  const chosenIcon = preview.kind === "icon" && preview.id ? PREVIEW_ICONS.find((i) => i.id === preview.id) : undefined;

  return (
    <fieldset>
      <legend className="mb-1 font-medium">Preview Image</legend>
      <div role="radiogroup" aria-label="Preview Image" className="flex gap-4">
        {(["none", "icon", "upload"] as const).map((m) => (
          <label key={m} className="flex items-center gap-1">
            <input
              type="radio"
              name="link-preview"
              value={m}
              checked={mode === m}
              onChange={() => {
                setMode(m);
                if (m === "none") onChange("");
              }}
            />
            {m === "none" ? "None" : m === "icon" ? "Icon" : "Upload"}
          </label>
        ))}
      </div>
      {mode === "icon" && (
        <div className="mt-2">
          {chosenIcon && (
            <div className="mb-2 flex items-center gap-2">
              <span>{chosenIcon.name}</span>
              <button type="button" className="btn btn-sm btn-ghost" onClick={() => onChange("")}>
                Remove
              </button>
            </div>
          )}
          <div role="listbox" aria-label="Select an icon" className="grid grid-cols-10 gap-1">
            {PREVIEW_ICONS.map((icon) => (
              <button
                key={icon.id}
                type="button"
                role="option"
                aria-selected={chosenIcon?.id === icon.id}
                title={icon.name}
                aria-label={icon.name}
                className={`flex h-7 w-7 items-center justify-center rounded ${chosenIcon?.id === icon.id ? "bg-primary text-white" : "hover:bg-surface-secondary"}`}
                onClick={() => onChange(`icon:${icon.id}`)}
              >
                {(() => {
                  const Glyph = PREVIEW_ICON_GLYPHS[icon.id] ?? Link2;
                  return <Glyph size={14} />;
                })()}
              </button>
            ))}
          </div>
        </div>
      )}
      {mode === "upload" && (
        <div className="mt-2">
          {preview.kind === "picture" ? (
            <div className="flex items-center gap-2">
              {/* Only an inline picture is shown: a stored web address must not be fetched from here either. */}
              {preview.src.startsWith("data:") && <img src={preview.src} alt="" className="h-10 w-10 rounded-full object-cover" />}
              <span>Image selected</span>
              <button type="button" className="btn btn-sm btn-ghost" onClick={() => onChange("")}>
                Remove
              </button>
            </div>
          ) : (
            <label className="flex cursor-pointer items-center justify-center rounded-md border border-dashed border-border px-3 py-4">
              Choose Image
              <input type="file" accept="image/*" className="hidden" onChange={(e) => void choose(e.target.files?.[0])} />
            </label>
          )}
        </div>
      )}
    </fieldset>
  );
}
