import { useEffect, useRef, useState } from "react";

/**
 * The name field of a new board: Enter submits (once, however often it is
 * pressed while the board is made), Escape or leaving the field cancels.
 * `onSubmit` answers false to keep the field for another try.
 */
export function CreationField({ onSubmit, onCancel }: { onSubmit(name: string): Promise<boolean>; onCancel(): void }) {
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const submitting = useRef(false);
  const justSubmitted = useRef(false);
  useEffect(() => input.current?.focus(), []);
  return (
    <input
      ref={input}
      className="mx-2 mt-2 w-[calc(100%-1rem)] rounded-md border border-input bg-surface px-2 py-1 text-sm"
      placeholder="Board name..."
      aria-label="New board name"
      data-testid="board-creation-input"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={async (e) => {
        if (e.key === "Escape") onCancel();
        if (e.key !== "Enter" || submitting.current) return;
        submitting.current = true;
        justSubmitted.current = true;
        try {
          await onSubmit(text);
        } finally {
          submitting.current = false;
          setTimeout(() => {
            justSubmitted.current = false;
          }, 0);
        }
      }}
      onBlur={() => {
        if (!justSubmitted.current && !submitting.current) onCancel();
      }}
    />
  );
}
