// The page's first frame: the shell drawn from what the page already knows.
// Whatever that frame does not need waits for it (the application's own
// chunk, and with it the board canvas, the dialogs and the cloud's clients).

let resolvePainted: () => void = () => {};
const painted = new Promise<void>((resolve) => {
  resolvePainted = resolve;
});
let shellShown = false;

/** Resolves once the frame that first drew the shell is on screen. */
export function afterFirstPaint(): Promise<void> {
  return painted;
}

/** The shell has been committed to the document: the next frame draws it. */
export function shellRendered(): void {
  if (shellShown) return;
  shellShown = true;
  // Animation-frame callbacks run as the frame is made; a task they queue
  // runs once it has been drawn.
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(resolvePainted, 0));
  else setTimeout(resolvePainted, 0);
}
