import { MenuButton } from "../menu/ContextMenu";
import type { MenuItem } from "../menu/items";
import { groupBySlot } from "./selectionStore";
import { TOOLS, triggerTool } from "./tools";

function Dropdown({ label, items }: { label: string; items: MenuItem[] }) {
  return (
    <MenuButton items={items} className="btn btn-sm btn-ghost px-2">
      {label}
    </MenuButton>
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
