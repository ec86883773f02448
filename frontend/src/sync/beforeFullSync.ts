// Work that must happen right before each full sync starts, such as marking
// the open board's elements so the realtime notices its own upload causes
// are not applied again. Whoever owns that work registers it here.
type Hook = () => void;
const hooks = new Set<Hook>();

/** Registers a hook; the returned function removes it. */
export function registerBeforeFullSync(hook: Hook): () => void {
  hooks.add(hook);
  return () => {
    hooks.delete(hook);
  };
}

/** Runs every registered hook; one that throws does not stop the sync. */
export function runBeforeFullSync(): void {
  for (const hook of [...hooks]) {
    try {
      hook();
    } catch (error) {
      console.warn("[sync] A before-sync hook failed:", error);
    }
  }
}
