import { describe, expect, it } from "vitest";
import {
  EdgeFunctionError,
  classifyOAuthError,
  isBridgeMissingError,
  isMigrationError,
  isSharedBoardGoneError,
  isVersionHistoryUnavailableError,
  parseImageTooLargeError,
  toEdgeFunctionError,
} from "./classify";
import { errorCode, getErrorMessage, mapErrorToCopy, toPlainMessage } from "./errorMessage";
import { CommandError } from "../bridge";

describe("getErrorMessage", () => {
  it.each<[string, unknown, string]>([
    ["a native error string", "Board not found", "Board not found"],
    ["an empty string stays empty", "", ""],
    ["an Error", new TypeError("bad type"), "bad type"],
    ["an error-like object", { name: "AuthError", message: "expired" }, "expired"],
    ["an object with an error field", { error: "rate limited" }, "rate limited"],
    ["a coded error", { code: "NOT_FOUND", message: "Board not found" }, "Board not found"],
    ["an object whose error is not a string", { error: { code: 1 } }, "An unknown error occurred"],
    ["null", null, "An unknown error occurred"],
    ["a number", 42, "An unknown error occurred"],
  ])("%s", (_label, error, expected) => {
    expect(getErrorMessage(error)).toBe(expected);
  });

  it("uses the caller's fallback", () => {
    expect(getErrorMessage(undefined, "Could not save")).toBe("Could not save");
  });
});

describe("toPlainMessage", () => {
  it.each<[unknown, string]>([
    [new Error("x"), "x"],
    ["text", "text"],
    [12, "12"],
    [null, "null"],
    [{ a: 1 }, "[object Object]"],
    [Object.create(null), "[object Object]"],
  ])("%s", (error, expected) => {
    expect(toPlainMessage(error)).toBe(expected);
  });
});

describe("mapErrorToCopy", () => {
  const table = [
    { code: "RATE_LIMITED", serverMessage: "Too many requests", copy: "Slow down a little." },
    { code: "NOT_FOUND", serverMessage: "Board not found", copy: "That board is gone." },
  ];
  it.each<[string, unknown, string]>([
    ["by code", { code: "NOT_FOUND", message: "whatever" }, "That board is gone."],
    ["code wins over message", { code: "RATE_LIMITED", message: "Board not found" }, "Slow down a little."],
    ["by exact message of a string", "Too many requests", "Slow down a little."],
    ["by exact message of an Error", new Error("Board not found"), "That board is gone."],
    ["unknown code falls to the message", { code: "X", message: "Board not found" }, "That board is gone."],
    ["a partial message does not match", "Board not found: abc", "Something went wrong."],
    ["nothing matches", 42, "Something went wrong."],
  ])("%s", (_label, error, copy) => {
    expect(mapErrorToCopy(error, table, "Something went wrong.")).toBe(copy);
  });
});

describe("classification by message", () => {
  it("turns REAUTH_REQUIRED into an EdgeFunctionError with the trimmed rest", () => {
    const mapped = toEdgeFunctionError("REAUTH_REQUIRED:  Please sign in again ");
    expect(mapped).toBeInstanceOf(EdgeFunctionError);
    expect(mapped).toMatchObject({ code: "REAUTH_REQUIRED", message: "Please sign in again" });
    expect(toEdgeFunctionError("Something REAUTH_REQUIRED: x")).toBe("Something REAUTH_REQUIRED: x");
    expect(toEdgeFunctionError("REAUTH_REQUIRED")).toBe("REAUTH_REQUIRED");
  });

  it.each<[string, string | null]>([
    ["OAUTH_CANCELLED", "OAUTH_CANCELLED"],
    ["OAUTH_TIMEOUT: no callback within 5 minutes", "OAUTH_TIMEOUT"],
    ["OAUTH_PROVIDER_ERROR: access_denied", "OAUTH_PROVIDER_ERROR"],
    ["OAUTH_PROVIDER_ERROR without colon", null],
    ["OAUTH_ACCOUNT_MISMATCH: signed in as someone else", "OAUTH_ACCOUNT_MISMATCH"],
    ["Sign-in failed: OAUTH_CANCELLED", null],
  ])("OAuth code of %j", (text, code) => {
    expect(classifyOAuthError(text)).toBe(code);
  });

  it.each<[string, (e: unknown) => boolean, unknown, boolean]>([
    ["snapshot: not signed in", isVersionHistoryUnavailableError, "Not authenticated", true],
    ["snapshot: no backend", isVersionHistoryUnavailableError, "Missing Supabase configuration", true],
    ["snapshot: other", isVersionHistoryUnavailableError, "Server error (HTTP 500)", false],
    ["migration string", isMigrationError, "Data migration failed", true],
    ["migration only for strings", isMigrationError, new Error("migration"), false],
    ["shared board not found", isSharedBoardGoneError, "Board Not Found", true],
    ["shared board revoked", isSharedBoardGoneError, "Access revoked by owner", true],
    ["shared board other", isSharedBoardGoneError, "timeout", false],
    ["bridge missing: not a function", isBridgeMissingError, new TypeError("window.x.invoke is not a function"), true],
    ["bridge missing: names the object", isBridgeMissingError, new Error("The desktop bridge (window.__QUENZA__) is not available"), true],
    ["bridge present", isBridgeMissingError, "Board not found", false],
  ])("%s", (_label, check, error, expected) => {
    expect(check(error)).toBe(expected);
  });

  it("reads the dimensions of the too-large-to-open text", () => {
    expect(parseImageTooLargeError("This image is too large to open (40000×30000 pixels)")).toEqual({ width: 40000, height: 30000 });
    expect(parseImageTooLargeError(new Error("Failed: This image is too large to open (20001 × 3 pixels)"))).toEqual({ width: 20001, height: 3 });
    expect(parseImageTooLargeError("This image is too large")).toBeNull();
  });
});

describe("classification by code", () => {
  it.each<[string, unknown, string | null]>([
    ["a bare text has none", "OAUTH_CANCELLED", null],
    ["a code beside the text", { code: "OAUTH_TIMEOUT", message: "no callback" }, "OAUTH_TIMEOUT"],
    ["an empty code is none", { code: "", message: "x" }, null],
    ["a number is not a code", { code: 18, message: "x" }, null],
  ])("errorCode: %s", (_label, error, code) => {
    expect(errorCode(error)).toBe(code);
  });

  it("knows a sign-in failure by its code whatever its text says", () => {
    expect(classifyOAuthError({ code: "OAUTH_ACCOUNT_MISMATCH", message: "Signed in as someone else" })).toBe("OAUTH_ACCOUNT_MISMATCH");
    expect(classifyOAuthError({ code: "NETWORK", message: "OAUTH_CANCELLED" })).toBeNull();
  });

  // As the page's invoke rejects a call whose answer carries a code.
  const coded = (code: string, text: string) => new CommandError(text, code);

  it.each<[string, (e: unknown) => unknown, unknown, unknown]>([
    ["snapshot: not signed in", isVersionHistoryUnavailableError, coded("NOT_AUTHENTICATED", "Not authenticated. Please sign in."), true],
    ["snapshot: no backend", isVersionHistoryUnavailableError, coded("CLOUD_NOT_CONFIGURED", "Supabase configuration is missing."), true],
    ["snapshot: a code wins over the words", isVersionHistoryUnavailableError, coded("INVALID_ARGS", "invalid args `snapshotId`: Not authenticated"), false],
    ["migration: a coded error is not the migration's", isMigrationError, coded("COMMAND_FAILED", "Command `list_boards` failed: migration"), false],
    ["shared board: a coded error is not a gone share", isSharedBoardGoneError, coded("COMMAND_NOT_AVAILABLE", "Command `load_shared_board` not found"), false],
    ["too large: by its code", parseImageTooLargeError, coded("IMAGE_TOO_LARGE", "This image is too large to open (40000×30000 pixels). Try a smaller copy."), { width: 40000, height: 30000 }],
    ["too large: another code", parseImageTooLargeError, coded("INVALID_ARGS", "This image is too large to open (1×1 pixels)"), null],
    ["sign-in: the code the text starts with", classifyOAuthError, coded("OAUTH_CANCELLED", "OAUTH_CANCELLED: Sign-in was cancelled."), "OAUTH_CANCELLED"],
  ])("%s", (_label, check, error, expected) => {
    expect(check(error)).toEqual(expected);
  });

  it("reads a coded error's text as the text alone", () => {
    const error = coded("INVALID_ARGS", "invalid args `boardId` for command `get_board`: missing required key `boardId`");
    expect(getErrorMessage(error)).toBe("invalid args `boardId` for command `get_board`: missing required key `boardId`");
    expect(toPlainMessage(error)).toBe("invalid args `boardId` for command `get_board`: missing required key `boardId`");
    expect(String(error)).toBe("invalid args `boardId` for command `get_board`: missing required key `boardId`");
    expect(errorCode(error)).toBe("INVALID_ARGS");
  });

  it("takes the REAUTH_REQUIRED prefix off a coded text", () => {
    const mapped = toEdgeFunctionError(coded("REAUTH_REQUIRED", "REAUTH_REQUIRED: Please sign in again"));
    expect(mapped).toMatchObject({ code: "REAUTH_REQUIRED", message: "Please sign in again" });
    const other = coded("COMMAND_FAILED", "REAUTH_REQUIRED: not really");
    expect(toEdgeFunctionError(other)).toBe(other);
  });

  it("turns a REAUTH_REQUIRED code into an EdgeFunctionError with the text as its message", () => {
    const mapped = toEdgeFunctionError({ code: "REAUTH_REQUIRED", message: "Please sign in again" });
    expect(mapped).toBeInstanceOf(EdgeFunctionError);
    expect(mapped).toMatchObject({ code: "REAUTH_REQUIRED", message: "Please sign in again" });
  });
});
