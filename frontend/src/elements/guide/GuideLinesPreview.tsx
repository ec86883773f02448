import { useMemo } from "react";
import type { GuideElement } from "../../model/guide";
import { GUIDE_LINES } from "../../model/guideLines";

const PREVIEW_W = 280;
const PREVIEW_H = 220;

export interface GuideLinesPreviewProps {
  /** The guide whose turn and mirroring the sample takes. */
  guide: GuideElement;
  /** The sample's width over its height. */
  aspect: number;
  lines: ReadonlySet<string>;
  color: string;
  width: number;
  /** The lines of the group button under the pointer or the focus, drawn lit. */
  lit: ReadonlySet<string> | null;
  onToggle(id: string): void;
}

/** A sample guide with every line: the enabled ones solid, the others dashed; a click turns one on or off. */
export function GuideLinesPreview({ guide, aspect, lines, color, width, lit, onToggle }: GuideLinesPreviewProps) {
  // The sample guide, scaled to the largest size whose turned box fits the preview.
  const sample = useMemo(() => {
    const a = ((guide.rotation || 0) * Math.PI) / 180;
    const c = Math.abs(Math.cos(a));
    const s = Math.abs(Math.sin(a));
    const unitW = aspect * c + s;
    const unitH = aspect * s + c;
    const k = Math.min(PREVIEW_W / unitW, PREVIEW_H / unitH);
    return { w: aspect * k, h: k };
  }, [aspect, guide.rotation]);

  const lineWidth = Math.min(4, Math.max(1, width));
  const ox = (PREVIEW_W - sample.w) / 2;
  const oy = (PREVIEW_H - sample.h) / 2;
  const turn = `rotate(${guide.rotation || 0} ${PREVIEW_W / 2} ${PREVIEW_H / 2}) translate(${PREVIEW_W / 2} ${PREVIEW_H / 2}) scale(${guide.mirroredX ? -1 : 1} ${guide.mirroredY ? -1 : 1}) translate(${-PREVIEW_W / 2} ${-PREVIEW_H / 2})`;

  return (
    <svg width={PREVIEW_W} height={PREVIEW_H} viewBox={`0 0 ${PREVIEW_W} ${PREVIEW_H}`} role="img" aria-label="Guide lines. Click a line to turn it on or off.">
      <g transform={turn}>
        <rect x={ox} y={oy} width={sample.w} height={sample.h} fill="none" stroke="currentColor" strokeOpacity={0.2} />
        {GUIDE_LINES.map((l) => {
          const on = lines.has(l.id);
          const shine = lit?.has(l.id) ?? false;
          const x1 = ox + l.x1 * sample.w;
          const y1 = oy + l.y1 * sample.h;
          const x2 = ox + l.x2 * sample.w;
          const y2 = oy + l.y2 * sample.h;
          return (
            <g key={l.id} onClick={() => onToggle(l.id)} style={{ cursor: "pointer" }}>
              <line
                x1={x1}
                y1={y1}
                x2={x2}
                y2={y2}
                stroke={shine ? "var(--color-primary, #2c7a7b)" : on ? color : "currentColor"}
                strokeOpacity={on || shine ? 1 : 0.3}
                strokeDasharray={on || shine ? undefined : "4 4"}
                strokeWidth={lineWidth + (shine ? 2 : 0)}
                strokeLinecap="round"
              />
              <line x1={x1} y1={y1} x2={x2} y2={y2} stroke="transparent" strokeWidth={8}>
                <title>{l.label}</title>
              </line>
            </g>
          );
        })}
      </g>
    </svg>
  );
}
