import { afterFirstPaint, shellRendered } from "./firstPaint";
import { drawShellSkeleton, drawStartupFailure } from "./shellSkeleton";

/** Renders the application into the page's root. */
export type RenderApp = (root: HTMLElement) => void;

/**
 * The page's start: the skeleton at once, and once its frame is on screen
 * the application, loaded by `load`, in its place.
 */
export async function startPage(root: HTMLElement, load: () => Promise<RenderApp>): Promise<void> {
  drawShellSkeleton(root);
  shellRendered();
  await afterFirstPaint();
  let render: RenderApp;
  try {
    render = await load();
  } catch (error) {
    drawStartupFailure(root, error);
    return;
  }
  render(root);
}
