import { X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { trapTabKey } from "./focusTrap";

/** A modal dialog: focus moves in on opening, Escape closes, Tab stays inside. */
export function Modal({ title, testId, onClose, children, footer }: { title: string; testId?: string; onClose(): void; children: ReactNode; footer?: ReactNode }) {
  const root = useRef<HTMLDivElement>(null);
  const before = useRef<Element | null>(null);
  useEffect(() => {
    before.current = document.activeElement;
    const first = root.current?.querySelector<HTMLElement>("[data-autofocus]") ?? root.current?.querySelector<HTMLElement>("input, button, select, textarea");
    first?.focus();
    return () => {
      if (before.current instanceof HTMLElement) before.current.focus();
    };
  }, []);
  return (
    <div className="fixed inset-0 flex items-center justify-center bg-black/40" style={{ zIndex: "var(--z-modal)" }} onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={root}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-testid={testId}
        className="flex max-h-[85vh] w-[min(560px,92vw)] flex-col rounded-lg border border-border bg-surface text-text-primary shadow-xl"
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            onClose();
          }
          trapTabKey(e, root.current);
        }}
      >
        <div className="flex items-center border-b border-border px-4 py-3">
          <h2 className="flex-1 font-semibold">{title}</h2>
          <button type="button" aria-label="Close" className="btn-icon btn-ghost rounded-sm p-1" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3">{children}</div>
        {footer && <div className="flex justify-end gap-2 border-t border-border px-4 py-3">{footer}</div>}
      </div>
    </div>
  );
}
