// In-page milestones (a board created, an export done, ...) for the
// onboarding checklist and tips. Nothing here reaches the native side.

export type AppEvent =
  | { type: "board.created"; boardId: string }
  | { type: "item.added"; boardId: string; elementType: string }
  | { type: "note.created" }
  | { type: "group.created" }
  | { type: "export.done"; kind: "export" | "share-link" | "publish" }
  | { type: "arrange.used" };

export type AppEventListener = (event: AppEvent) => void;

const listeners = new Set<AppEventListener>();

export function emitAppEvent(event: AppEvent): void {
  const snapshot = [...listeners];
  for (const listener of snapshot) {
    // Removed by an earlier listener during this delivery: skip it.
    if (!listeners.has(listener)) continue;
    try {
      listener(event);
    } catch (error) {
      console.error("[onboarding] event listener failed", error);
    }
  }
}

export function subscribeAppEvents(listener: AppEventListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
