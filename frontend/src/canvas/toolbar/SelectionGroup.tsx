import { useState } from "react";
import { ContextMenu } from "../menu/ContextMenu";
import type { MenuItem } from "../menu/items";
import { groupBySlot } from "./selectionStore";
import { TOOLS, triggerTool } from "./tools";

function Dropdown({ label, items }: { label: string; items: MenuItem[] }) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  if (items.length === 0) return null;
  return (
    <>
      <button
        type="button"
        className="btn btn-sm btn-ghost px-2"
        aria-haspopup="menu"
        aria-expanded={at !== null}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setAt(at ? null : { x: r.left, y: r.bottom + 4 });
        }}
      >
        {label}
      </button>
      {at && <ContextMenu items={items} at={at} onClose={() => setAt(null)} />}
    </>
  );
}

/** The toolbar while elements are selected: add, colour, opacity, arrange, lock, delete and more. */
export function SelectionGroup({ items }: { items: MenuItem[] }) {
  const g = groupBySlot(items);
  const addItems: MenuItem[] = TOOLS.map((t) => ({
    label: `${t.toggle ? t.label : `Add ${t.label}`} (${t.shortcut})`,
    action: () => triggerTool(t.id),
  }));
  return (
    <div role="group" aria-label="Selection" className="flex items-center gap-1">
      <Dropdown label="Add element" items={addItems} />
      <span aria-hidden className="mx-1 h-5 w-px bg-border" />
      <Dropdown label="Color" items={g.color} />
      <Dropdown label="Opacity" items={g.opacity} />
      <Dropdown label="Arrange" items={g.arrange} />
      {g.lock && (
        <button type="button" className="btn btn-sm btn-ghost px-2" onClick={g.lock.action} data-testid="selection-lock">
          {g.lock.label}
        </button>
      )}
      {g.delete && (
        <button type="button" className="btn btn-sm btn-ghost px-2" onClick={g.delete.action} data-testid="selection-delete">
          {g.delete.label}
        </button>
      )}
      <Dropdown label="More actions" items={g.more} />
    </div>
  );
}
