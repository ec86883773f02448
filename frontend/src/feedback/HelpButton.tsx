import { HelpCircle } from "lucide-react";

/** The small help button that opens "Help & Feedback". */
export function HelpButton({ onOpen, label = "Help & Feedback", showText = false }: { onOpen(): void; label?: string; showText?: boolean }) {
  return (
    <button type="button" className="btn btn-sm btn-ghost inline-flex items-center gap-1" aria-label={label} title={label} data-testid="help-feedback-button" onClick={onOpen}>
      <HelpCircle size={14} aria-hidden />
      {showText && <span>{label}</span>}
    </button>
  );
}
