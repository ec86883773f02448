import { useState } from "react";
import type { GuideElement } from "../../model/guide";
import { DEFAULT_GUIDE_COLOR } from "../../model/guide";
import { GUIDE_LINES } from "../../model/guideLines";
import { expandShortHex } from "../../model/color";
import { LINE_COLOR_CHOICES, THICKNESS_CHOICES } from "../connector/operations";
import { GUIDE_GROUPS, isGroupOn } from "./guide";
import { GuideLinesPreview } from "./GuideLinesPreview";
import type { GuideLineStyle } from "./useGuideLineStyle";

function sameColor(a: string, b: string): boolean {
  return expandShortHex(a).toLowerCase() === expandShortHex(b).toLowerCase();
}

export interface GuideLinesTabProps {
  guide: GuideElement;
  style: GuideLineStyle;
  /** The pending shape's width over height, clamped for the preview. */
  aspect: number;
  /** The pending shape is more elongated than the preview can show. */
  schematic: boolean;
}

/** The Lines tab: the preview, the line groups, colour, thickness and opacity. */
export function GuideLinesTab({ guide, style, aspect, schematic }: GuideLinesTabProps) {
  const [hoverGroup, setHoverGroup] = useState<string | null>(null);
  const lit = hoverGroup ? new Set(GUIDE_LINES.filter((l) => l.group === hoverGroup).map((l) => l.id)) : null;
  const percent = Math.round(style.shownOpacity * 100);
  return (
    <div className="space-y-3">
      <GuideLinesPreview guide={guide} aspect={aspect} lines={style.lines} color={style.color} width={style.width} lit={lit} onToggle={style.toggleLine} />
      {schematic && <p className="text-xs text-text-secondary">Shown as a 1:2 schematic: the box is more elongated than the preview.</p>}
      <div role="group" aria-label="Line groups" className="flex flex-wrap gap-1">
        {GUIDE_GROUPS.map((g) => (
          <button
            key={g.id}
            type="button"
            aria-pressed={isGroupOn(style.lines, g.id)}
            className={`btn btn-sm ${isGroupOn(style.lines, g.id) ? "btn-primary" : "btn-ghost"}`}
            onMouseEnter={() => setHoverGroup(g.id)}
            onMouseLeave={() => setHoverGroup(null)}
            onFocus={() => setHoverGroup(g.id)}
            onBlur={() => setHoverGroup(null)}
            onClick={() => style.toggleLineGroup(g.id)}
          >
            {g.label}
          </button>
        ))}
      </div>
      <div role="radiogroup" aria-label="Line colour" className="flex flex-wrap items-center gap-2">
        {LINE_COLOR_CHOICES.map((c) => {
          const value = c.value ?? DEFAULT_GUIDE_COLOR;
          const label = c.value === null ? `Default (${DEFAULT_GUIDE_COLOR})` : c.label;
          return (
            <label key={c.label} className="flex items-center gap-1" title={label}>
              <input type="radio" name="guide-color" aria-label={label} checked={sameColor(value, style.color)} onChange={() => style.setColor(value)} />
              <span className="inline-block h-4 w-4 rounded-full" style={{ background: value }} />
            </label>
          );
        })}
        <input type="color" aria-label="Custom colour" value={expandShortHex(style.color).slice(0, 7)} onChange={(e) => style.setColor(e.target.value)} />
      </div>
      <div role="radiogroup" aria-label="Line thickness" className="flex flex-wrap gap-3">
        {THICKNESS_CHOICES.map((t) => (
          <label key={t.value} className="flex items-center gap-1">
            <input type="radio" name="guide-width" checked={style.width === t.value} onChange={() => style.setWidth(t.value)} />
            {t.label}
          </label>
        ))}
      </div>
      <label className="block">
        Opacity
        <input type="range" aria-label="Opacity" min={5} max={100} step={5} value={percent} onChange={(e) => style.setOpacity(Number(e.target.value) / 100)} className="ml-2 align-middle" />
        <span className="ml-2">{percent}%</span>
      </label>
    </div>
  );
}
