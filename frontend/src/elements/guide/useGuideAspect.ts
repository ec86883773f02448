import { useState } from "react";
import type { GuideElement } from "../../model/guide";
import { ratioOf, type CustomRatio, type Orientation, type PresetId } from "../image/crop";
import { loadCustomRatio, saveCustomRatio, showRatioNumber, typedRatio } from "../image/customRatio";
import { GUIDE_RATIO_RANGE, sizeForRatio } from "./guide";

type Size = { width: number; height: number };

const inRange = (r: number) => r >= GUIDE_RATIO_RANGE[0] && r <= GUIDE_RATIO_RANGE[1];

/** The typed pair as a ratio a guide may take, else null. */
function guideRatio(width: string, height: string): CustomRatio | null {
  const r = typedRatio(width, height);
  return r && inRange(r.width / r.height) ? r : null;
}

/**
 * The pending shape of a guide whose settings are open: a ratio keeps the
 * guide's area. No preset is chosen at first ("free", which the guide's
 * controls do not offer); a locked guide keeps its shape.
 */
export function useGuideAspect(guide: GuideElement) {
  const locked = guide.locked === true;
  const [size, setSize] = useState<Size | undefined>(undefined);
  const [preset, setPreset] = useState<PresetId>("free");
  const [orientation, setOrientation] = useState<Orientation>(guide.height > guide.width ? "portrait" : "landscape");
  // The last custom ratio that held, and the fields as typed.
  const [custom, setCustom] = useState<CustomRatio>(() => loadCustomRatio("guide"));
  const [customText, setCustomText] = useState(() => ({ width: showRatioNumber(custom.width), height: showRatioNumber(custom.height) }));

  const pending = size ?? { width: guide.width, height: guide.height };

  const applyRatio = (ratio: number | null) => {
    if (ratio === null || locked) return;
    const next = sizeForRatio(pending.width, pending.height, ratio);
    if (next) setSize(next);
  };

  const choosePreset = (id: PresetId) => {
    setPreset(id);
    applyRatio(ratioOf(id, orientation, custom, 1));
  };

  const toggleOrientation = () => {
    const next: Orientation = orientation === "portrait" ? "landscape" : "portrait";
    setOrientation(next);
    if (preset === "custom") {
      const swapped = { width: custom.height, height: custom.width };
      setCustom(swapped);
      setCustomText({ width: showRatioNumber(swapped.width), height: showRatioNumber(swapped.height) });
      saveCustomRatio("guide", swapped);
      applyRatio(swapped.width / swapped.height);
    } else if (preset === "free") {
      setSize({ width: pending.height, height: pending.width });
    } else {
      applyRatio(ratioOf(preset, next, null, 1));
    }
  };

  const typeCustom = (width: string, height: string) => {
    setCustomText({ width, height });
    const r = guideRatio(width, height);
    if (!r) return;
    setCustom(r);
    saveCustomRatio("guide", r);
    setPreset("custom");
    applyRatio(r.width / r.height);
  };

  return {
    pending,
    /** Set only when the shape was changed. */
    size: locked ? undefined : size,
    preset,
    orientation,
    customText,
    customInvalid: guideRatio(customText.width, customText.height) === null,
    choosePreset,
    toggleOrientation,
    typeCustom,
  };
}

export type GuideAspect = ReturnType<typeof useGuideAspect>;
