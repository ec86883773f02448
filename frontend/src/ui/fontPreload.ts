export const PRELOADED_FAMILIES = ["Outfit", "Inter", "JetBrains Mono"] as const;

// One Latin and one Latin Extended letter, so both subset files load.
const SAMPLE_TEXT = "A\u0100";

let started: Promise<void> | null = null;

/** Starts loading the three families once per page; failures only mean the fallback face shows a little longer. */
export function preloadFonts(fonts: FontFaceSet | undefined = typeof document === "undefined" ? undefined : document.fonts): Promise<void> {
  if (started) return started;
  if (!fonts || typeof fonts.load !== "function") {
    started = Promise.resolve();
    return started;
  }
  started = Promise.allSettled(
    PRELOADED_FAMILIES.map((family) => {
      try {
        return fonts.load(`400 12px "${family}"`, SAMPLE_TEXT);
      } catch (error) {
        return Promise.reject(error);
      }
    }),
  ).then(() => undefined);
  return started;
}

export function resetFontPreloadForTests(): void {
  started = null;
}
