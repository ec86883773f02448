import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useOpenModals } from "./dialogStore";

/** Where a dialog's main action goes: the footer of the dialog it is drawn in. */
const ActionSlot = createContext<{ slot: HTMLElement | null; shown(): () => void } | null>(null);

/**
 * A dialog's main action ("Sign up", "Share"), drawn in its dialog's footer
 * wherever in the body it is written: the body scrolls in a small window,
 * the footer never does, so the action stays in sight. A submit button that
 * belongs to a form of the body names it with its `form` attribute (the
 * footer lies outside the form). Outside a dialog it is drawn where it is.
 */
export function ModalAction({ children }: { children: ReactNode }) {
  const frame = useContext(ActionSlot);
  const shown = frame?.shown;
  useEffect(() => shown?.(), [shown]);
  if (!frame) return <>{children}</>;
  return frame.slot ? createPortal(children, frame.slot) : null;
}

export type ModalSize = "sm" | "md" | "lg";

const WIDTH: Record<ModalSize, string> = {
  sm: "w-[min(420px,calc(100vw-32px))]",
  md: "w-[min(560px,calc(100vw-32px))]",
  lg: "w-[min(760px,calc(100vw-32px))]",
};

export interface ModalProps {
  title: string;
  testId?: string;
  onClose(): void;
  children: ReactNode;
  footer?: ReactNode;
  /** The width class of the dialog; "md" when not given. */
  size?: ModalSize;
  /**
   * The dialog takes its largest height whatever its content, so that
   * switching what it shows (tabs) does not resize it.
   */
  fixedHeight?: boolean;
}

/**
 * A modal dialog over a dimming backdrop: focus moves in on opening (to the
 * element marked `data-autofocus`, else the first field or button) and back
 * on closing, Tab stays inside, Escape and a press on the backdrop close it.
 * It never grows past the window; a long body scrolls.
 */
export function Modal({ title, testId, onClose, children, footer, size = "md", fixedHeight = false }: ModalProps) {
  // Tips, the checklist and the board's shortcuts keep quiet while one is open.
  useEffect(() => useOpenModals.getState().opened(), []);
  const [slot, setSlot] = useState<HTMLElement | null>(null);
  const [actions, setActions] = useState(0);
  const [shown] = useState(() => () => {
    setActions((n) => n + 1);
    return () => setActions((n) => n - 1);
  });
  const slotted = useMemo(() => ({ slot, shown }), [slot, shown]);
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 bg-black/40" style={{ zIndex: "var(--z-modal)" }} />
        <Dialog.Content
          aria-modal="true"
          aria-label={title}
          aria-describedby={undefined}
          data-testid={testId}
          className={`fixed left-1/2 top-1/2 flex max-h-[calc(100vh-32px)] -translate-x-1/2 -translate-y-1/2 flex-col rounded-lg border border-border bg-surface text-text-primary shadow-xl outline-none ${WIDTH[size]} ${fixedHeight ? "h-[min(640px,calc(100vh-32px))]" : ""}`}
          style={{ zIndex: "var(--z-modal)" }}
          onOpenAutoFocus={(e) => {
            const root = e.currentTarget as HTMLElement;
            const first = root.querySelector<HTMLElement>("[data-autofocus]") ?? root.querySelector<HTMLElement>("input, select, textarea, button:not([data-modal-close])");
            if (first) {
              e.preventDefault();
              first.focus();
            }
          }}
          // A press on a toast (closing it) is not a press beside the dialog.
          onInteractOutside={(e) => {
            if (e.target instanceof Element && e.target.closest("[data-sonner-toaster]")) e.preventDefault();
          }}
          onKeyDown={(e) => {
            // Escape is the dialog's; the board's shortcuts never see it.
            if (e.key === "Escape") e.stopPropagation();
          }}
        >
          <div className="flex shrink-0 items-center border-b border-border px-4 py-3">
            <Dialog.Title className="flex-1 font-semibold">{title}</Dialog.Title>
            <Dialog.Close asChild>
              <button type="button" aria-label="Close" title="Close" data-modal-close className="btn-icon btn-ghost rounded-sm p-1">
                <X size={16} />
              </button>
            </Dialog.Close>
          </div>
          <div data-modal-body className={`min-h-0 flex-1 overflow-y-auto px-4 py-3 ${fixedHeight ? "[scrollbar-gutter:stable]" : ""}`}>
            <ActionSlot.Provider value={slotted}>{children}</ActionSlot.Provider>
          </div>
          <div data-modal-footer className={`shrink-0 items-center justify-end gap-2 border-t border-border px-4 py-3 ${footer || actions > 0 ? "flex" : "hidden"}`}>
            {footer}
            <div ref={setSlot} className="contents" />
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
