// What the page's first script needs of the platform, without React: the
// skeleton reads the window's width before any framework has loaded.

/**
 * The label components report for their platform. This bundle only ever runs
 * in the desktop shell, so it is fixed; `isDesktop` is for code that must
 * know whether the bridge is really there (a page opened in a browser).
 */
export const PLATFORM_LABEL = "desktop";

export const NARROW_WINDOW_QUERY = "(max-width: 767px)";

export function matchesMediaQuery(query: string): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(query).matches;
}

export function isNarrowWindow(): boolean {
  return matchesMediaQuery(NARROW_WINDOW_QUERY);
}
