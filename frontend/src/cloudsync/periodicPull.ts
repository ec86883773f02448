import { useAuthStore } from "../auth/authStore";
import { runPull } from "./syncRuns";

export const PULL_INTERVAL_MS = 60_000;
export const FOCUS_PULL_DELAY_MS = 1_000;

/**
 * While signed in: a pull every 60 s while the window is visible, and one
 * 1 s after the window regains focus or becomes visible again (a newer focus
 * restarts that wait). The pull itself stays quiet while the realtime
 * channel is connected, except after an absence longer than the interval:
 * a window away that long may have missed what the channel could not carry,
 * so its return pulls whatever the channel says. Answers the stop.
 */
export function startPeriodicPull(): () => void {
  let interval: ReturnType<typeof setInterval> | undefined;
  let focusTimer: ReturnType<typeof setTimeout> | undefined;
  let active = false;
  // When the window last lost the focus or was hidden, while it is away.
  let awaySince: number | null = null;

  const visible = () => document.visibilityState !== "hidden";
  const stopInterval = () => {
    clearInterval(interval);
    interval = undefined;
  };
  const startInterval = () => {
    stopInterval();
    interval = setInterval(() => {
      if (visible()) void runPull();
    }, PULL_INTERVAL_MS);
  };
  const scheduleFocusPull = () => {
    const live = awaySince !== null && Date.now() - awaySince > PULL_INTERVAL_MS;
    awaySince = null;
    clearTimeout(focusTimer);
    focusTimer = setTimeout(() => {
      focusTimer = undefined;
      void runPull({ live });
    }, FOCUS_PULL_DELAY_MS);
  };
  const leave = () => {
    awaySince ??= Date.now();
  };
  const onFocus = () => {
    if (active) scheduleFocusPull();
  };
  const onVisibility = () => {
    if (!active) return;
    if (visible()) {
      scheduleFocusPull();
      startInterval();
    } else {
      leave();
      stopInterval();
    }
  };

  const follow = () => {
    const signedIn = useAuthStore.getState().status === "authenticated";
    if (signedIn === active) return;
    active = signedIn;
    if (active) {
      if (visible()) startInterval();
    } else {
      stopInterval();
      clearTimeout(focusTimer);
      focusTimer = undefined;
    }
  };

  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", leave);
  document.addEventListener("visibilitychange", onVisibility);
  const stopAuth = useAuthStore.subscribe(follow);
  follow();
  return () => {
    stopAuth();
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", leave);
    document.removeEventListener("visibilitychange", onVisibility);
    stopInterval();
    clearTimeout(focusTimer);
  };
}
