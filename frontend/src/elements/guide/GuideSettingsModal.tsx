import { useState } from "react";
import { useBoard } from "../../host/boardHost";
import type { GuideElement } from "../../model/guide";
import { Modal } from "../../ui/Modal";
import { TabBar } from "../../ui/Tabs";
import { editing, useEditingStore } from "../editing/editingStore";
import { saveGuideSettings } from "./controller";
import { previewAspect } from "./guide";
import { GuideAspectTab } from "./GuideAspectTab";
import { GuideLinesTab } from "./GuideLinesTab";
import { useGuideAspect } from "./useGuideAspect";
import { useGuideLineStyle } from "./useGuideLineStyle";

type Tab = "lines" | "aspect";

/** A guide's lines, colour, thickness, opacity and (unless locked) shape, saved together. */
export function GuideSettingsModal({ guide, onClose }: { guide: GuideElement; onClose(): void }) {
  const locked = guide.locked === true;
  const [tab, setTab] = useState<Tab>("lines");
  const style = useGuideLineStyle(guide);
  const shape = useGuideAspect(guide);
  const { aspect, schematic } = previewAspect(shape.pending.width, shape.pending.height);

  const save = () => {
    saveGuideSettings(guide, { lines: style.lines, lineColor: style.color, lineWidth: style.width, opacity: style.opacity, size: shape.size });
    onClose();
  };

  const tabs = [
    { id: "lines" as const, label: "Lines" },
    { id: "aspect" as const, label: "Aspect", disabled: locked, title: locked ? "Unlock the guide to change its shape" : undefined },
  ];

  return (
    <Modal
      title="Guide settings"
      testId="guide-settings"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost mr-auto" onClick={style.reset}>
            Reset to default
          </button>
          <button type="button" className="btn btn-sm btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-primary" data-testid="guide-settings-save" disabled={style.enabledCount === 0} onClick={save}>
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
        <TabBar<Tab> label="Guide settings" testIdPrefix="guide" tabs={tabs} selected={tab} onSelect={setTab} />
        {tab === "lines" || locked ? <GuideLinesTab guide={guide} style={style} aspect={aspect} schematic={schematic} /> : <GuideAspectTab aspect={shape} />}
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
