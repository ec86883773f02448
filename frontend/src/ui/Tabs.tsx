import type { ReactNode } from "react";

export interface TabItem<T extends string> {
  id: T;
  label: ReactNode;
  disabled?: boolean;
  /** Why a disabled tab cannot be chosen. */
  title?: string;
}

/**
 * A dialog's row of tabs, underlined where it stands. Each tab's test id is
 * the prefix, "-tab-" and its id ("share-tab-link"); what a tab shows below
 * is the dialog's own.
 */
export function TabBar<T extends string>({ label, testIdPrefix, tabs, selected, onSelect }: { label: string; testIdPrefix: string; tabs: readonly TabItem<T>[]; selected: T; onSelect(id: T): void }) {
  return (
    <div role="tablist" aria-label={label} className="mb-3 flex gap-1 border-b border-border">
      {tabs.map((t) => (
        <button
          key={t.id}
          role="tab"
          type="button"
          data-testid={`${testIdPrefix}-tab-${t.id}`}
          aria-selected={selected === t.id}
          disabled={t.disabled}
          title={t.title}
          className={`flex items-center gap-1 px-3 py-1.5 text-sm ${selected === t.id ? "border-b-2 border-primary font-medium" : "text-text-secondary"}`}
          onClick={() => onSelect(t.id)}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}
