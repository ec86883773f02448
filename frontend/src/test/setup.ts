import { afterEach } from "vitest";

// The page tests run in plain Node; only the jsdom tests have a DOM to clean.
if (typeof window !== "undefined") {
  const { cleanup } = await import("@testing-library/react");
  afterEach(() => {
    cleanup();
    delete window.__QUENZA__;
    localStorage.clear();
  });
}
