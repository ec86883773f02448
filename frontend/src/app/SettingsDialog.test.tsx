import { describe, expect, it } from "vitest";
import { formatDataSize } from "./SettingsDialog";

describe("data size", () => {
  it.each([
    [0, "0 bytes"],
    [1023, "1023 bytes"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 ** 2, "1.0 MB"],
    [5.25 * 1024 ** 3, "5.3 GB"],
  ])("%s bytes shows as %s", (bytes, text) => {
    expect(formatDataSize(bytes)).toBe(text);
  });
});
