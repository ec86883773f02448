import { ShortcutsList } from "../canvas/shortcuts/ShortcutsList";
import { Modal } from "../ui/Modal";

// The page's own shortcuts; the editor's follow them.
const SHORTCUTS: Array<[string, string]> = [
  ["?", "Show keyboard shortcuts"],
  ["F2", "Rename the open board"],
];

export function ShortcutsDialog({ onClose }: { onClose(): void }) {
  return (
    <Modal title="Keyboard shortcuts" testId="shortcuts-dialog" onClose={onClose}>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
        {SHORTCUTS.map(([keys, action]) => (
          <div key={keys} className="contents">
            <dt>
              <kbd className="rounded-sm border border-border px-1.5 font-mono text-xs">{keys}</kbd>
            </dt>
            <dd>{action}</dd>
          </div>
        ))}
      </dl>
      <div className="mt-4">
        <ShortcutsList />
      </div>
    </Modal>
  );
}
