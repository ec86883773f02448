import { CropAspectControls } from "../image/CropAspectControls";
import type { GuideAspect } from "./useGuideAspect";

/** The Aspect tab: the aspect controls the crop editor has, less "Original" and "Free", and the size they give. */
export function GuideAspectTab({ aspect }: { aspect: GuideAspect }) {
  return (
    <div className="space-y-3">
      <CropAspectControls
        preset={aspect.preset}
        orientation={aspect.orientation}
        customWidth={aspect.customText.width}
        customHeight={aspect.customText.height}
        customInvalid={aspect.customInvalid}
        onPreset={aspect.choosePreset}
        onToggleOrientation={aspect.toggleOrientation}
        onCustomChange={aspect.typeCustom}
        hideOriginal
        hideFree
      />
      <p className="text-xs text-text-secondary">
        {Math.round(aspect.pending.width)} × {Math.round(aspect.pending.height)}
      </p>
    </div>
  );
}
