// A sign that the boards the user may read changed: the rows giving access
// (a share with them made or taken back, their team joined or left), or a
// board gone from the cloud. Whatever runs the realtime client announces it;
// whatever holds what that decides (the pulled boards, the team, the
// shared-with-me list) asks again.

export type AccessChangeKind = "access" | "board-gone";
type Listener = (kind: AccessChangeKind) => void;

const listeners = new Set<Listener>();

export function onAccessChanged(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function announceAccessChanged(kind: AccessChangeKind = "access"): void {
  for (const listener of [...listeners]) {
    try {
      listener(kind);
    } catch (error) {
      console.warn("[accessChanges] listener threw:", error);
    }
  }
}
