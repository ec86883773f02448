interface EmailFieldProps {
  testId: string;
  value: string;
  onChange: (value: string) => void;
  /** Enter in the field does what the field's button does. */
  onEnter: () => void;
  placeholder?: string;
  ariaLabel?: string;
  /** Layout classes beside the field's own look. */
  className?: string;
}

/** An e-mail address field of a dialog form, sent with Enter. */
export function EmailField({ testId, value, onChange, onEnter, placeholder = "colleague@example.com", ariaLabel, className = "" }: EmailFieldProps) {
  return (
    <input
      type="email"
      aria-label={ariaLabel}
      data-testid={testId}
      placeholder={placeholder}
      className={`${className} rounded-md border border-input bg-surface px-2 py-1`.trim()}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") onEnter();
      }}
    />
  );
}
