// A sign that the rows giving the user access to boards changed (a share
// with them made or taken back, their team joined or left). Whatever runs
// the realtime client announces it; whatever holds what those rows decide
// (the pulled boards, the team, the shared-with-me list) asks again.

type Listener = () => void;

const listeners = new Set<Listener>();

export function onAccessChanged(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function announceAccessChanged(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.warn("[accessChanges] listener threw:", error);
    }
  }
}
