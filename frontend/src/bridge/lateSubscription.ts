import type { UnlistenFn } from "./event";

/**
 * Starts an asynchronous subscription and hands back its unsubscribe function
 * at once, so React effects can clean up synchronously. An unsubscribe that
 * comes before the subscription has resolved removes the listener as soon as
 * it does; unsubscribing twice does nothing.
 */
export function subscribeLate(subscribe: () => Promise<UnlistenFn>, onError: (error: unknown) => void): () => void {
  let unsubscribed = false;
  let unlisten: UnlistenFn | null = null;

  const release = (fn: UnlistenFn) => {
    fn().catch(() => {
      // The subscription is gone on our side; a failed unlisten only means
      // the shell already dropped it.
    });
  };

  let started: Promise<UnlistenFn>;
  try {
    started = subscribe();
  } catch (error) {
    started = Promise.reject(error);
  }
  started.then(
    (fn) => {
      if (unsubscribed) release(fn);
      else unlisten = fn;
    },
    (error: unknown) => onError(error),
  );

  return () => {
    if (unsubscribed) return;
    unsubscribed = true;
    if (unlisten) {
      const fn = unlisten;
      unlisten = null;
      release(fn);
    }
  };
}
