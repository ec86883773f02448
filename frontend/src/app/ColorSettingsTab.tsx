import { useState } from "react";
import { useAppStore } from "../boards/appStore";
import { NAMED_COLORS, type ColorSet } from "../settings/palette";
import { slotFromPickedColor } from "../settings/slotColors";
import { useSettingsStore } from "../settings/settingsStore";

export function Swatch({ color, label, selected, onSelect }: { color: string; label: string; selected: boolean; onSelect(): void }) {
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={selected}
      className={`h-8 w-8 rounded-md border ${selected ? "ring-2 ring-primary" : "border-border"}`}
      style={{ background: color }}
      onClick={onSelect}
    />
  );
}

function SlotEditor({ kind }: { kind: "note" | "todo" }) {
  const theme = useAppStore((s) => s.theme);
  const palette = useSettingsStore((s) => (kind === "note" ? s.settings.noteColorPalette : s.settings.todoColorPalette));
  const [editing, setEditing] = useState<number | null>(null);
  const setSlot = (index: number, colors: ColorSet) =>
    kind === "note" ? useSettingsStore.getState().setNoteColorSlot(index, theme, colors) : useSettingsStore.getState().setTodoColorSlot(index, theme, colors);
  return (
    <section className="mt-4">
      <h3 className="font-semibold">Context Menu Colors ({theme === "dark" ? "Dark Mode" : "Light Mode"})</h3>
      <div className="mt-2 flex flex-wrap gap-2">
        {palette.map((slot, index) => (
          <div key={index} className="flex flex-col items-center gap-1">
            <button
              type="button"
              aria-label={`Edit color slot ${index + 1}`}
              className="h-8 w-8 rounded-md border border-border"
              style={{ background: slot[theme].background }}
              onClick={() => setEditing(editing === index ? null : index)}
            />
            {editing === index && (
              <input
                type="color"
                aria-label={`Pick color for slot ${index + 1}`}
                value={/^#[0-9a-f]{6}$/i.test(slot[theme].background) ? slot[theme].background : "#000000"}
                onChange={(e) => setSlot(index, slotFromPickedColor(slot[theme], e.target.value))}
              />
            )}
          </div>
        ))}
      </div>
    </section>
  );
}

export function ColorSettingsTab({ kind }: { kind: "note" | "todo" }) {
  const s = useSettingsStore((state) => state.settings);
  const current = kind === "note" ? s.defaultNoteColor : s.defaultTodoColor;
  return (
    <section className="text-sm">
      <h3 className="font-semibold">{kind === "note" ? "Default Note Color" : "Default Todo Color"}</h3>
      <p className="mb-2 text-xs text-text-secondary">
        {kind === "note" ? "Choose the default color for new notes. You can change individual note colors after creation." : "Choose the default background color for new todos."}
      </p>
      <div className="flex gap-2">
        {NAMED_COLORS.map((named) => {
          const color = kind === "note" ? named.light[0] : named.light[2];
          return (
            <Swatch
              key={named.name}
              color={color}
              label={`Select ${named.name} color`}
              selected={current.toUpperCase() === color}
              onSelect={() => (kind === "note" ? useSettingsStore.getState().setDefaultNoteColor(color) : useSettingsStore.getState().setDefaultTodoColor(color))}
            />
          );
        })}
      </div>
      <SlotEditor kind={kind} />
      <ColorPreview kind={kind} color={current} />
    </section>
  );
}

/** A note or to-do as it would be made now, in the default colour and the current theme. */
function ColorPreview({ kind, color }: { kind: "note" | "todo"; color: string }) {
  const theme = useAppStore((s) => s.theme);
  const palette = useSettingsStore((s) => (kind === "note" ? s.settings.noteColorPalette : s.settings.todoColorPalette));
  const slot = palette.find((p) => p.light.background.toUpperCase() === color.toUpperCase());
  const background = slot ? slot[theme].background : color;
  const text = slot ? slot[theme].text : "#000";
  const border = slot ? slot[theme].border : "transparent";
  return (
    <section className="mt-4">
      <h3 className="font-semibold">Preview</h3>
      <div
        data-testid={`${kind}-color-preview`}
        className="mt-2 w-56 rounded-md border p-3 shadow-sm"
        style={{ background, color: text, borderColor: border }}
      >
        {kind === "note" ? (
          <>
            <p className="font-semibold">Note Title</p>
            <p className="text-xs">Note content goes here...</p>
          </>
        ) : (
          <label className="flex items-center gap-2 text-sm">
            <input type="checkbox" readOnly checked={false} tabIndex={-1} aria-hidden /> Todo item
          </label>
        )}
      </div>
    </section>
  );
}
