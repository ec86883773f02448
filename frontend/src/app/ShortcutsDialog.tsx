import { Modal } from "./Modal";

// The shortcuts the page has so far; the editor's own arrive with its tools.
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
    </Modal>
  );
}
