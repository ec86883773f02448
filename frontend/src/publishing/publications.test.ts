import { describe, expect, it } from "vitest";
import { panelState } from "./panelState";
import { PUBLICATION_ERROR_TEXTS, SLUG_RULE_TEXT, slugErrorText, toPublicationError } from "./publicationErrors";
import { readPublicationList, readPublishOutcome, readPublishState } from "./publicationRecords";
import { isValidSlug, proposeSlug, publicAddress } from "./slug";

describe("slugs", () => {
  it.each([
    ["Café Été 2024!", "cafe-ete-2024"],
    ["X", "board"],
    ["  --Moodboard__for   Spring--  ", "moodboard-for-spring"],
    ["日本", "board"],
    ["a".repeat(62) + " b", "a".repeat(62)],
    ["ab", "board"],
  ])("proposes %j as %j", (name, slug) => {
    expect(proposeSlug(name)).toBe(slug);
    expect(isValidSlug(proposeSlug(name))).toBe(true);
  });

  it.each([
    ["abc", true],
    ["a".repeat(63), true],
    ["a--b", true],
    ["ab", false],
    ["a".repeat(64), false],
    ["-abc", false],
    ["abc-", false],
    ["Abc", false],
    ["a_b", false],
    ["a.b", false],
  ])("%j is valid: %s", (slug, valid) => {
    expect(isValidSlug(slug)).toBe(valid);
  });

  it("forms the public address only for a valid slug", () => {
    expect(publicAddress("https://quenza.app/", "spring")).toBe("https://quenza.app/b/spring");
    expect(publicAddress("https://quenza.app", "-x")).toBeNull();
  });
});

describe("publication failures", () => {
  it.each(Object.entries(PUBLICATION_ERROR_TEXTS))("the code %s alone shows its text", (code, text) => {
    const fromBody = toPublicationError(JSON.stringify({ error: "", code }));
    expect(fromBody).toMatchObject({ code, message: text });
    expect(toPublicationError(JSON.stringify({ error: code, code }))).toMatchObject({ code, message: text });
  });

  it.each([
    // The service's own words win over the table when it gave any.
    ['{"error":"That slug is yours already","code":"PUBLISH_SLUG_TAKEN"}', "PUBLISH_SLUG_TAKEN", "That slug is yours already", null],
    // Read from a remote procedure: the hint is the text, the database state rides along.
    ['{"error":"You cannot see this board","code":"BOARD_NOT_FOUND","sqlstate":"P0002"}', "BOARD_NOT_FOUND", "You cannot see this board", "P0002"],
    ['{"error":"Could not publish this board"}', null, "Could not publish this board", null],
    ['{"error":"odd","code":"SOMETHING_NEW"}', null, "odd", null],
    ["Not authenticated. Please sign in.", null, "Not authenticated. Please sign in.", null],
    ["", null, "The publish service could not be reached.", null],
  ])("reads %j", (text, code, message, sqlstate) => {
    expect(toPublicationError(text)).toMatchObject({ code, message, sqlstate });
  });

  it("tells slug refusals, which show under the address field, from the rest", () => {
    expect(slugErrorText(toPublicationError('{"error":"","code":"PUBLISH_SLUG_TAKEN"}'))).toBe("That address is already taken. Try another.");
    expect(slugErrorText(toPublicationError('{"error":"","code":"PUBLISH_SLUG_INVALID"}'))).toBe(SLUG_RULE_TEXT);
    expect(slugErrorText(toPublicationError('{"error":"","code":"PUBLISH_SLUG_RETIRED"}'))).toMatch(/Try another\.$/);
    expect(slugErrorText(toPublicationError('{"error":"","code":"RATE_LIMITED"}'))).toBeNull();
  });
});

describe("publication answers", () => {
  it("reads a publish state with and without a publication", () => {
    expect(readPublishState("b1", { teamId: "t", teamName: "Studio", isTeamAdmin: true, slug: "spring", status: "paused", publishedAt: "2026-01-02", updatedAt: null })).toEqual({
      teamId: "t",
      teamName: "Studio",
      isTeamAdmin: true,
      publication: { boardId: "b1", slug: "spring", status: "unpublished", publishedAt: "2026-01-02", updatedAt: "2026-01-02" },
    });
    expect(readPublishState("b1", { teamId: null, teamName: null, isTeamAdmin: false, slug: null, status: null, publishedAt: null, updatedAt: null }).publication).toBeNull();
  });

  it("refuses answers of another shape", () => {
    expect(() => readPublishOutcome({ status: "published" })).toThrow();
    expect(() => readPublicationList(null)).toThrow();
    expect(() => readPublicationList([{ boardId: "b", slug: "s", status: "published", publishedAt: "x" }])).toThrow();
  });

  it("keeps every list field, absent ones as null", () => {
    const [row] = readPublicationList([{ boardId: "b", boardName: null, publisherName: null, publisherEmail: null, teamId: null, teamName: null, slug: "spring", status: "suspended", publishedAt: "p", updatedAt: "u" }]);
    expect(row).toEqual({ boardId: "b", boardName: null, publisherName: null, publisherEmail: null, teamId: null, teamName: null, slug: "spring", status: "suspended", publishedAt: "p", updatedAt: "u" });
    expect(readPublishOutcome({ slug: "s", status: "published" }).oldAddressStillLive).toBe(false);
  });
});

describe("the publishing panel's face", () => {
  const state = (status: "published" | "suspended" | null) =>
    readPublishState("b", { teamId: "t", teamName: "T", isTeamAdmin: false, slug: status ? "spring" : null, status, publishedAt: "p", updatedAt: "u" });
  const err = (body: object) => toPublicationError(JSON.stringify({ error: "", ...body }));
  it.each([
    ["a board never synced", false, null, null, null, "local-only"],
    ["a board the user may not see", true, null, err({ code: "BOARD_NOT_FOUND" }), null, "not-publishable"],
    ["a forbidden board", true, null, err({ code: "X", sqlstate: "42501" }), null, "not-publishable"],
    ["a state that could not be read", true, null, toPublicationError("Network error: refused"), null, "unavailable"],
    ["a state still loading", true, null, null, null, "loading"],
    ["a suspended publication", true, state("suspended"), null, null, "suspended"],
    ["a refusal as suspended", true, state(null), null, err({ code: "PUBLICATION_SUSPENDED" }), "suspended"],
    ["a board without a team", true, state(null), null, err({ code: "PUBLISH_BOARD_HAS_NO_TEAM" }), "no-team"],
    ["a board too large", true, state(null), null, err({ code: "PUBLICATION_TOO_LARGE" }), "too-large"],
    ["a taken address", true, state("published"), null, err({ code: "PUBLISH_SLUG_TAKEN" }), "ready"],
  ] as const)("%s", (_, synced, st, readError, lastError, face) => {
    expect(panelState(synced, st, readError, lastError)).toBe(face);
  });
});
