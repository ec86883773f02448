import { useState } from "react";

/**
 * A dialog's action that runs one at a time ("Share", "Invite", "Save"):
 * `busy` while it runs, for its button to say so and stay disabled, and a
 * call while it runs does nothing.
 */
export function useBusyAction(): [busy: boolean, run: (action: () => Promise<void>) => Promise<void>] {
  const [busy, setBusy] = useState(false);
  const run = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };
  return [busy, run];
}
