import { createBridgedLogger } from "../logging/logger";
import { compactBarElement, compactBarRect } from "./compactBarRect";
import { windowCommands, type WindowCommands } from "./windowCommands";

const logger = createBridgedLogger({ module: "ClickThrough" });

// The native side drops a request whose number is below one it has already
// taken, and it keeps that number across page loads. Counting up from the
// page's load time orders a page after the one before it; taking the clock
// when it is ahead keeps that true even for a page that sent more requests
// than milliseconds passed.
let lastSeq = Math.floor(performance.timeOrigin) - 1;

export function nextClickThroughSeq(now: number = Date.now()): number {
  lastSeq = Math.max(lastSeq + 1, Math.floor(now));
  return lastSeq;
}

/**
 * While click-through is on: tells the native side where the compact bar is,
 * again whenever the window, the bar or the page changes; the returned stop
 * function removes the watchers and makes the whole window take the mouse.
 */
export function trackClickThrough(commands: Pick<WindowCommands, "setClickThrough"> = windowCommands, doc: Document = document): () => void {
  let lastText: string | null = null;
  let observedBar: HTMLElement | null = null;
  let stopped = false;
  const resizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => update());

  const send = (bar: ReturnType<typeof compactBarRect>) => {
    const text = JSON.stringify(bar);
    commands.setClickThrough(bar, nextClickThroughSeq()).catch((error: unknown) => {
      if (lastText === text) lastText = null;
      logger.warn("Could not change click-through", error);
    });
    return text;
  };

  function update(): void {
    if (stopped) return;
    const element = compactBarElement(doc);
    if (resizes && element !== observedBar) {
      if (observedBar) resizes.unobserve(observedBar);
      if (element) resizes.observe(element);
      observedBar = element;
    }
    const bar = compactBarRect(doc);
    if (JSON.stringify(bar) === lastText) return;
    lastText = send(bar);
  }

  const view = doc.defaultView;
  const mutations = new MutationObserver(() => update());
  view?.addEventListener("resize", update);
  resizes?.observe(doc.documentElement);
  if (doc.body) mutations.observe(doc.body, { childList: true, subtree: true });
  update();

  return () => {
    if (stopped) return;
    stopped = true;
    view?.removeEventListener("resize", update);
    resizes?.disconnect();
    mutations.disconnect();
    send(null);
  };
}
