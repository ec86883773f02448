import { LINE_COLOR_CHOICES, THICKNESS_CHOICES } from "../connector/operations";
import { usePenStore } from "./penSettings";

/**
 * The pen's ink next to the toolbar while the pen is on: colour (the first
 * choice follows the theme), width and opacity. Each change is stored at
 * once and applies from the next stroke on.
 */
export function PenSettingsPanel() {
  const color = usePenStore((s) => s.color);
  const width = usePenStore((s) => s.width);
  const alpha = usePenStore((s) => s.alpha);
  const setPen = usePenStore((s) => s.setPen);
  const percent = Math.round(alpha * 100);
  return (
    <div role="group" aria-label="Pen settings" data-testid="pen-settings" className="flex items-center gap-3 rounded-lg border border-border bg-surface px-2 py-1 shadow-md">
      <div role="radiogroup" aria-label="Pen colour" className="flex items-center gap-1">
        {LINE_COLOR_CHOICES.map((c, i) => {
          const label = i === 0 ? "Auto (follows theme)" : c.label;
          const checked = c.value === null ? color === null : color?.toLowerCase() === c.value.toLowerCase();
          return (
            <button
              key={c.label}
              type="button"
              role="radio"
              aria-checked={checked}
              aria-label={label}
              title={label}
              onClick={() => setPen({ color: c.value })}
              className={`rounded-full border ${checked ? "ring-2 ring-primary ring-offset-1" : ""}`}
              style={{
                width: 20,
                height: 20,
                ...(c.value === null
                  ? { background: "linear-gradient(135deg, #000000 0 50%, #ffffff 50% 100%)", borderColor: "var(--border, #d4d4d4)" }
                  : { background: c.chip, borderColor: c.chip }),
              }}
            />
          );
        })}
      </div>
      <div role="radiogroup" aria-label="Pen width" className="flex items-center gap-1">
        {THICKNESS_CHOICES.map((t) => {
          const checked = width === t.value;
          return (
            <button
              key={t.value}
              type="button"
              role="radio"
              aria-checked={checked}
              aria-label={t.label}
              title={t.label}
              onClick={() => setPen({ width: t.value })}
              className={`flex items-center justify-center rounded ${checked ? "bg-surface-secondary ring-1 ring-primary" : ""}`}
              style={{ width: 28, height: 24 }}
            >
              <span aria-hidden className="block rounded-full" style={{ width: 16, height: t.value, background: "currentColor" }} />
            </button>
          );
        })}
      </div>
      <label className="flex items-center gap-1 text-xs">
        <input
          type="range"
          aria-label="Pen opacity"
          min={5}
          max={100}
          step={5}
          value={percent}
          onChange={(e) => setPen({ alpha: Number(e.currentTarget.value) / 100 })}
          style={{ width: 80 }}
        />
        <span aria-hidden>{percent}%</span>
      </label>
    </div>
  );
}
