// The board changes the user makes on this device, as they are written to
// disk: whoever must know what has to reach the cloud (the offline queue)
// listens here. The board files stay the truth; a change names what changed.

export type LocalChangeKind = "create_board" | "update_board" | "delete_board" | "upload_image";

export interface LocalChange {
  kind: LocalChangeKind;
  boardId: string;
  /** What the cloud side needs besides the board id (a deleted board's cloud id, an image's path). */
  data?: Record<string, unknown>;
}

type Listener = (change: LocalChange) => void;

const listeners = new Set<Listener>();

export function recordLocalChange(change: LocalChange): void {
  for (const listener of [...listeners]) {
    try {
      listener(change);
    } catch {
      // A listener's fault never stops a board write.
    }
  }
}

/** Answers the remover. */
export function onLocalChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
