import { detectPlatform, formatShortcut } from "./matcher";
import { buildShortcuts, dialogSections, keyCaps, MODIFIER_ROWS } from "./table";

function Caps({ label }: { label: string }) {
  const caps = keyCaps(label);
  return (
    <span className="inline-flex items-center gap-1">
      {caps.map((c, i) => (
        <span key={`${c}-${i}`} className="inline-flex items-center gap-1">
          {i > 0 && <span aria-hidden>+</span>}
          <kbd className="rounded-sm border border-border px-1.5 font-mono text-xs">{c}</kbd>
        </span>
      ))}
    </span>
  );
}

/** Every editor shortcut by category, for the shortcuts dialog. */
export function ShortcutsList({ desktop = true }: { desktop?: boolean }) {
  const platform = detectPlatform();
  const table = buildShortcuts({ context: () => ({ editable: true, selectedCount: 1, selectedKinds: ["image"], canUndo: true, canRedo: true, hasElementClipboard: true, dialogOpen: false, arrangeableSelection: true }) }, { display: true, desktop });
  return (
    <div data-testid="editor-shortcuts" className="space-y-3 text-sm">
      {dialogSections(table).map((section) => (
        <section key={section.category}>
          <h3 className="mb-1 font-semibold">{section.title}</h3>
          <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1">
            {section.category === "modifiers"
              ? MODIFIER_ROWS.map((row) => (
                  <div key={row.keys} className="contents">
                    <dt>
                      <Caps label={row.keys} />
                    </dt>
                    <dd>{row.description}</dd>
                  </div>
                ))
              : section.records.map((rec) => (
                  <div key={rec.id} className="contents">
                    <dt>
                      <Caps label={formatShortcut(rec, platform)} />
                    </dt>
                    <dd>{rec.description}</dd>
                  </div>
                ))}
          </dl>
        </section>
      ))}
    </div>
  );
}
