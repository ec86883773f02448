import { useMemo, useState } from "react";
import { Modal } from "../../ui/Modal";
import { useBoard } from "../../host/boardHost";
import { LOCAL_KEYS, readJson, writeJson } from "../../settings/localKeys";
import { ASPECT_PRESETS, isValidCustomRatio, parseRatioInput, readCustomRatio, type CustomRatio, type Orientation } from "../image/crop";
import { LINE_COLOR_CHOICES, THICKNESS_CHOICES } from "../connector/operations";
import { expandShortHex } from "../../model/color";
import { editing, useEditingStore } from "../editing/editingStore";
import { saveGuideSettings } from "./controller";
import { GUIDE_GROUPS, GUIDE_RATIO_RANGE, isGroupOn, previewAspect, sizeForRatio, toggleGroup } from "./guide";
import { DEFAULT_GUIDE_LINES, GUIDE_LINES } from "../../model/guideLines";
import { DEFAULT_GUIDE_COLOR, DEFAULT_GUIDE_LINE_WIDTH, type GuideElement } from "../../model/guide";

const PREVIEW_W = 280;
const PREVIEW_H = 220;
const PRESETS = ASPECT_PRESETS.filter((p) => p.id !== "free" && p.id !== "original");

function sameColor(a: string, b: string): boolean {
  return expandShortHex(a).toLowerCase() === expandShortHex(b).toLowerCase();
}

export function GuideSettingsModal({ guide, onClose }: { guide: GuideElement; onClose(): void }) {
  const locked = guide.locked === true;
  const [tab, setTab] = useState<"lines" | "aspect">("lines");
  const [lines, setLines] = useState<Set<string>>(() => new Set(guide.enabledLines));
  const [color, setColor] = useState(guide.lineColor);
  const [width, setWidth] = useState(guide.lineWidth);
  const [opacity, setOpacity] = useState<number | undefined>(undefined);
  const [size, setSize] = useState<{ width: number; height: number } | undefined>(undefined);
  const [hoverGroup, setHoverGroup] = useState<string | null>(null);
  const [preset, setPreset] = useState<string | null>(null);
  const [orientation, setOrientation] = useState<Orientation>(guide.height > guide.width ? "portrait" : "landscape");
  const [custom, setCustom] = useState<CustomRatio>(() => readCustomRatio(readJson(LOCAL_KEYS.guideCustomRatio)));
  const [customText, setCustomText] = useState(() => ({ w: String(custom.width), h: String(custom.height) }));

  const pending = size ?? { width: guide.width, height: guide.height };
  const { aspect, schematic } = previewAspect(pending.width, pending.height);
  const enabledCount = GUIDE_LINES.filter((l) => lines.has(l.id)).length;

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

  const applyRatio = (ratio: number | null) => {
    if (ratio === null || locked) return;
    const next = sizeForRatio(pending.width, pending.height, ratio);
    if (next) setSize(next);
  };

  const choosePreset = (id: string) => {
    setPreset(id);
    if (id === "custom") applyRatio(custom.width / custom.height);
    else {
      const p = PRESETS.find((x) => x.id === id);
      if (p?.ratio) applyRatio(orientation === "portrait" ? 1 / p.ratio : p.ratio);
    }
  };

  const flipOrientation = () => {
    const next: Orientation = orientation === "portrait" ? "landscape" : "portrait";
    setOrientation(next);
    if (preset === "custom") {
      const swapped = { width: custom.height, height: custom.width };
      setCustom(swapped);
      setCustomText({ w: String(swapped.width), h: String(swapped.height) });
      writeJson(LOCAL_KEYS.guideCustomRatio, swapped);
      applyRatio(swapped.width / swapped.height);
    } else if (preset === null) {
      setSize({ width: pending.height, height: pending.width });
    } else {
      const p = PRESETS.find((x) => x.id === preset);
      if (p?.ratio) applyRatio(next === "portrait" ? 1 / p.ratio : p.ratio);
    }
  };

  const typedCustom = (w: string, h: string) => {
    setCustomText({ w, h });
    const pw = parseRatioInput(w);
    const ph = parseRatioInput(h);
    const r = pw !== null && ph !== null && ph > 0 ? pw / ph : NaN;
    const candidate = { width: pw ?? 0, height: ph ?? 0 };
    if (!isValidCustomRatio(candidate) || !(r >= GUIDE_RATIO_RANGE[0] && r <= GUIDE_RATIO_RANGE[1])) return;
    setCustom(candidate);
    writeJson(LOCAL_KEYS.guideCustomRatio, candidate);
    setPreset("custom");
    applyRatio(r);
  };
  const customRatio = (() => {
    const pw = parseRatioInput(customText.w);
    const ph = parseRatioInput(customText.h);
    return pw !== null && ph !== null && ph > 0 ? pw / ph : NaN;
  })();
  const customInvalid = !(customRatio >= GUIDE_RATIO_RANGE[0] && customRatio <= GUIDE_RATIO_RANGE[1]);

  const save = () => {
    saveGuideSettings(guide, { lines, lineColor: color, lineWidth: width, opacity, size: locked ? undefined : size });
    onClose();
  };

  const toggleLine = (id: string) =>
    setLines((cur) => {
      const next = new Set(cur);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const previewWidth = Math.min(4, Math.max(1, width));
  const groupLines = hoverGroup ? new Set(GUIDE_LINES.filter((l) => l.group === hoverGroup).map((l) => l.id)) : null;
  const ox = (PREVIEW_W - sample.w) / 2;
  const oy = (PREVIEW_H - sample.h) / 2;
  const turn = `rotate(${guide.rotation || 0} ${PREVIEW_W / 2} ${PREVIEW_H / 2}) translate(${PREVIEW_W / 2} ${PREVIEW_H / 2}) scale(${guide.mirroredX ? -1 : 1} ${guide.mirroredY ? -1 : 1}) translate(${-PREVIEW_W / 2} ${-PREVIEW_H / 2})`;

  return (
    <Modal
      title="Guide settings"
      testId="guide-settings"
      onClose={onClose}
      footer={
        <>
          <button
            type="button"
            className="btn btn-sm btn-ghost mr-auto"
            onClick={() => {
              setLines(new Set(DEFAULT_GUIDE_LINES));
              setColor(DEFAULT_GUIDE_COLOR);
              setWidth(DEFAULT_GUIDE_LINE_WIDTH);
            }}
          >
            Reset to default
          </button>
          <button type="button" className="btn btn-sm btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-primary" data-testid="guide-settings-save" disabled={enabledCount === 0} onClick={save}>
            Save
          </button>
        </>
      }
    >
      <div
        className="text-sm"
        // Typing here must not reach the board's shortcuts; Escape and Tab still do their dialog work.
        onKeyDown={(e) => {
          if (e.key !== "Escape" && e.key !== "Tab") e.stopPropagation();
        }}
      >
        <div role="tablist" className="mb-3 flex gap-2">
          <button type="button" role="tab" aria-selected={tab === "lines"} className="btn btn-sm" onClick={() => setTab("lines")}>
            Lines
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={tab === "aspect"}
            className="btn btn-sm"
            disabled={locked}
            title={locked ? "Unlock the guide to change its shape" : undefined}
            onClick={() => setTab("aspect")}
          >
            Aspect
          </button>
        </div>

        {tab === "lines" || locked ? (
          <div className="space-y-3">
            <svg width={PREVIEW_W} height={PREVIEW_H} viewBox={`0 0 ${PREVIEW_W} ${PREVIEW_H}`} role="img" aria-label="Guide lines. Click a line to turn it on or off.">
              <g transform={turn}>
                <rect x={ox} y={oy} width={sample.w} height={sample.h} fill="none" stroke="currentColor" strokeOpacity={0.2} />
                {GUIDE_LINES.map((l) => {
                  const on = lines.has(l.id);
                  const lit = groupLines?.has(l.id) ?? false;
                  const x1 = ox + l.x1 * sample.w;
                  const y1 = oy + l.y1 * sample.h;
                  const x2 = ox + l.x2 * sample.w;
                  const y2 = oy + l.y2 * sample.h;
                  return (
                    <g key={l.id} onClick={() => toggleLine(l.id)} style={{ cursor: "pointer" }}>
                      <line
                        x1={x1}
                        y1={y1}
                        x2={x2}
                        y2={y2}
                        stroke={lit ? "var(--color-primary, #2c7a7b)" : on ? color : "currentColor"}
                        strokeOpacity={on || lit ? 1 : 0.3}
                        strokeDasharray={on || lit ? undefined : "4 4"}
                        strokeWidth={previewWidth + (lit ? 2 : 0)}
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
            {schematic && <p className="text-xs text-text-secondary">Shown as a 1:2 schematic: the box is more elongated than the preview.</p>}
            <div role="group" aria-label="Line groups" className="flex flex-wrap gap-1">
              {GUIDE_GROUPS.map((g) => (
                <button
                  key={g.id}
                  type="button"
                  aria-pressed={isGroupOn(lines, g.id)}
                  className={`btn btn-sm ${isGroupOn(lines, g.id) ? "btn-primary" : "btn-ghost"}`}
                  onMouseEnter={() => setHoverGroup(g.id)}
                  onMouseLeave={() => setHoverGroup(null)}
                  onFocus={() => setHoverGroup(g.id)}
                  onBlur={() => setHoverGroup(null)}
                  onClick={() => setLines((cur) => toggleGroup(cur, g.id))}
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
                    <input type="radio" name="guide-color" aria-label={label} checked={sameColor(value, color)} onChange={() => setColor(value)} />
                    <span className="inline-block h-4 w-4 rounded-full" style={{ background: value }} />
                  </label>
                );
              })}
              <input type="color" aria-label="Custom colour" value={expandShortHex(color).slice(0, 7)} onChange={(e) => setColor(e.target.value)} />
            </div>
            <div role="radiogroup" aria-label="Line thickness" className="flex flex-wrap gap-3">
              {THICKNESS_CHOICES.map((t) => (
                <label key={t.value} className="flex items-center gap-1">
                  <input type="radio" name="guide-width" checked={width === t.value} onChange={() => setWidth(t.value)} />
                  {t.label}
                </label>
              ))}
            </div>
            <label className="block">
              Opacity
              <input
                type="range"
                aria-label="Opacity"
                min={5}
                max={100}
                step={5}
                value={Math.round((opacity ?? (typeof guide.opacity === "number" ? guide.opacity : 1)) * 100)}
                onChange={(e) => setOpacity(Number(e.target.value) / 100)}
                className="ml-2 align-middle"
              />
              <span className="ml-2">{Math.round((opacity ?? (typeof guide.opacity === "number" ? guide.opacity : 1)) * 100)}%</span>
            </label>
          </div>
        ) : (
          <div className="space-y-3">
            <div role="radiogroup" aria-label="Aspect ratio" className="flex flex-wrap gap-1">
              {PRESETS.map((p) => (
                <button key={p.id} type="button" aria-pressed={preset === p.id} className={`btn btn-sm ${preset === p.id ? "btn-primary" : "btn-ghost"}`} onClick={() => choosePreset(p.id)}>
                  {orientation === "portrait" ? p.portrait : p.landscape}
                </button>
              ))}
            </div>
            <div className="flex items-center gap-2">
              <span>Custom</span>
              <input aria-label="Custom ratio width" className="w-16 rounded border border-input px-1" value={customText.w} aria-invalid={customInvalid} onChange={(e) => typedCustom(e.target.value, customText.h)} />
              <span>:</span>
              <input aria-label="Custom ratio height" className="w-16 rounded border border-input px-1" value={customText.h} aria-invalid={customInvalid} onChange={(e) => typedCustom(customText.w, e.target.value)} />
            </div>
            <button type="button" className="btn btn-sm btn-ghost" onClick={flipOrientation}>
              {orientation === "portrait" ? "Portrait" : "Landscape"}
            </button>
            <p className="text-xs text-text-secondary">
              {Math.round(pending.width)} × {Math.round(pending.height)}
            </p>
          </div>
        )}
      </div>
    </Modal>
  );
}

/** The dialog for the guide whose settings were asked for; never on a read-only board. */
export function GuideSettingsHost() {
  const id = useEditingStore((s) => s.guideSettingsTarget);
  const close = () => editing.dispatch({ type: "close", what: "guide", id: id ?? undefined });
  const guide = useBoard((s) => (id ? s.elements.find((e) => e.id === id && e.type === "guide") : undefined)) as GuideElement | undefined;
  const readOnly = useBoard((s) => s.sharedBoardAccess?.readOnly === true);
  if (!id || !guide || readOnly) return null;
  return <GuideSettingsModal key={guide.id} guide={guide} onClose={close} />;
}
