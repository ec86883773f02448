import { Loader2 } from "lucide-react";
import type { AccessLevel } from "./readers";
import { ACCESS_LEVELS } from "./texts";

/** Stands in for a list while it loads. */
export function Spinner({ label }: { label: string }) {
  return (
    <p role="status" className="flex items-center gap-2 py-2 text-sm text-text-secondary">
      <Loader2 size={14} className="animate-spin" aria-hidden /> {label}
    </p>
  );
}

/** "Can view" or "Can edit", for a new link, a new share or a listed share. */
export function AccessSelect({ value, onChange, testId, label, disabled }: { value: AccessLevel; onChange(v: AccessLevel): void; testId: string; label: string; disabled?: boolean }) {
  return (
    <select
      aria-label={label}
      data-testid={testId}
      disabled={disabled}
      className="rounded-md border border-input bg-surface px-2 py-1 text-sm"
      value={value}
      onChange={(e) => onChange(e.target.value === "edit" ? "edit" : "view")}
    >
      {ACCESS_LEVELS.map((l) => (
        <option key={l.value} value={l.value}>
          {l.label}
        </option>
      ))}
    </select>
  );
}
