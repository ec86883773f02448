// Where the page tests find a browser: Debian's Chromium on PATH, or the one
// QUENZA_CHROMIUM names. Never downloads one; null when there is none, and
// the tests that need it skip.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";

export function findChromium(): string | null {
  const configured = process.env.QUENZA_CHROMIUM;
  if (configured && existsSync(configured)) return configured;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      const found = execFileSync("which", [name], { encoding: "utf8" }).trim();
      if (found) return found;
    } catch {
      // not on PATH
    }
  }
  return null;
}
