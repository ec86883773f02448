import { describe, expect, it } from "vitest";
import { assertBoardId, assertBoardName, isUuid, validateBoardName } from "./validation";

describe("board id check", () => {
  it.each([
    ["a v4 UUID", "3f2b8c1e-9a4d-4c6b-8e2f-1a2b3c4d5e6f", true],
    ["upper case", "3F2B8C1E-9A4D-4C6B-BE2F-1A2B3C4D5E6F", true],
    ["version 1", "3f2b8c1e-9a4d-1c6b-8e2f-1a2b3c4d5e6f", true],
    ["version 8", "3f2b8c1e-9a4d-8c6b-ae2f-1a2b3c4d5e6f", true],
    ["the nil UUID", "00000000-0000-0000-0000-000000000000", true],
    ["the all-f UUID", "ffffffff-ffff-ffff-ffff-ffffffffffff", true],
    ["the all-F UUID", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", true],
    ["version 0", "3f2b8c1e-9a4d-0c6b-8e2f-1a2b3c4d5e6f", false],
    ["version 9", "3f2b8c1e-9a4d-9c6b-8e2f-1a2b3c4d5e6f", false],
    ["variant c", "3f2b8c1e-9a4d-4c6b-ce2f-1a2b3c4d5e6f", false],
    ["variant 7", "3f2b8c1e-9a4d-4c6b-7e2f-1a2b3c4d5e6f", false],
    ["no hyphens", "3f2b8c1e9a4d4c6b8e2f1a2b3c4d5e6f", false],
    ["braces", "{3f2b8c1e-9a4d-4c6b-8e2f-1a2b3c4d5e6f}", false],
    ["trailing newline", "3f2b8c1e-9a4d-4c6b-8e2f-1a2b3c4d5e6f\n", false],
    ["a slug id", "welcome-board", false],
    ["path traversal", "../../etc/passwd", false],
    ["empty", "", false],
    ["not a string", 42, false],
  ])("%s", (_label, value, ok) => {
    expect(isUuid(value)).toBe(ok);
  });

  it("names the label and the validator's message", () => {
    expect(() => assertBoardId("nope")).toThrow("Invalid board ID: Invalid UUID");
    expect(() => assertBoardId("nope", "parent board ID")).toThrow("Invalid parent board ID: Invalid UUID");
  });
});

describe("board name check", () => {
  const emoji = "\u{1F3A8}";
  it.each<[string, unknown, string | null]>([
    ["a plain name", "Moodboard", null],
    ["100 emoji (code points, not UTF-16 units)", emoji.repeat(100), null],
    ["100 letters", "a".repeat(100), null],
    ["101 emoji", emoji.repeat(101), "Board name must be 100 characters or less"],
    ["101 letters", "a".repeat(101), "Board name must be 100 characters or less"],
    ["empty", "", "Board name is required"],
    ["not a string", undefined, "Board name is required"],
    ["an angle bracket", "<script>", "Board name cannot contain < or > characters"],
    ["a closing bracket", "a > b", "Board name cannot contain < or > characters"],
    ["only blanks", "   \t ", "Board name cannot be blank"],
    ["only zero-width spaces", "\u200B\u200B\u200B", "Board name cannot be blank"],
    ["invisible characters and blanks", " \u200C\u200D\u2060\uFEFF\u00AD ", "Board name cannot be blank"],
    ["a letter among invisible characters", "\u200Bx\u200B", null],
  ])("%s", (_label, name, message) => {
    const result = validateBoardName(name);
    expect(result.ok ? null : result.message).toBe(message);
  });

  it("throws with the first message", () => {
    expect(() => assertBoardName("")).toThrow("Board name validation failed: Board name is required");
  });
});
