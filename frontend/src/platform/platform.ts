import { useSyncExternalStore } from "react";
import { hasBridge } from "../bridge";
import { matchesMediaQuery as matches, NARROW_WINDOW_QUERY } from "./windowSize";

export { isNarrowWindow, NARROW_WINDOW_QUERY, PLATFORM_LABEL } from "./windowSize";

export type OperatingSystem = "linux" | "windows" | "macos" | "darwin" | "android" | "ios";

const KNOWN_OS: readonly string[] = ["linux", "windows", "macos", "darwin", "android", "ios"];

/** This bundle is the Linux desktop build. */
const BUILD_OS = "linux";

/** Desktop when the shell injected its bridge object. */
export function isDesktop(): boolean {
  return hasBridge();
}

type OsProbe = () => string | null | undefined;

function userAgentProbe(): string | null {
  const ua = typeof navigator === "undefined" ? "" : navigator.userAgent;
  if (/android/i.test(ua)) return "android";
  if (/iphone|ipad|ipod/i.test(ua)) return "ios";
  return null;
}

/** The first probe answer that names a known system; the build's own constant comes first. */
export function detectOs(probes: readonly OsProbe[] = [() => BUILD_OS, () => null, userAgentProbe]): OperatingSystem | null {
  for (const probe of probes) {
    const answer = probe();
    if (answer && KNOWN_OS.includes(answer)) return answer as OperatingSystem;
  }
  return null;
}

export function getOs(): OperatingSystem | null {
  return detectOs();
}

export function isMobile(os: OperatingSystem | null = getOs()): boolean {
  return os === "android" || os === "ios";
}

export const COARSE_POINTER_QUERY = "(pointer: coarse)";

function subscribeQuery(query: string, onChange: () => void): () => void {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return () => {};
  const list = window.matchMedia(query);
  list.addEventListener("change", onChange);
  return () => list.removeEventListener("change", onChange);
}

export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (onChange) => subscribeQuery(query, onChange),
    () => matches(query),
    () => false,
  );
}

export function useIsNarrowWindow(): boolean {
  return useMediaQuery(NARROW_WINDOW_QUERY);
}

export function useIsCoarsePointer(): boolean {
  return useMediaQuery(COARSE_POINTER_QUERY);
}
