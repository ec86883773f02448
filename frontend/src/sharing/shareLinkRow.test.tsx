import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { ShareDialog } from "./ShareDialog";

// A listed share link shows the address its copy button copies, whole.

let bridge: FakeBridge;
let links: Record<string, unknown>[];
const copied = () => bridge.callsOf("plugin:clipboard-manager|write_text").map((c) => (c.args as { text: string }).text);

const link = (id: string, token: string, maxUses: number | null, useCount = 0) => ({
  id,
  token,
  accessLevel: "view",
  expiresAt: new Date(Date.now() + 7 * 86_400_000).toISOString(),
  maxUses,
  useCount,
  passwordHash: null,
});

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  links = [];
  bridge = installFakeBridge()
    .on("list_share_links", () => links)
    .on("list_board_shares", () => [])
    .on("plugin:clipboard-manager|write_text", () => null)
    .on("create_share_link", () => {
      const made = link("l-new", "tok-new", null);
      links = [made, ...links];
      return { ...made, url: "https://web.example/shared/tok-new", createdAt: made.expiresAt };
    });
});

async function openDialog(shareBase: string) {
  render(<ShareDialog boardId="b1" boardName="Spring" shareBase={shareBase} onClose={() => {}} />);
  await act(() => flushPromises(10));
}

describe("a share link's row", () => {
  it.each([
    ["a limit of uses", 5, 2, "7d left • 2/5 uses"],
    ["no limit", null, 3, "7d left"],
  ])("shows the whole address and, with %s, the uses", async (_name, maxUses, useCount, expiry) => {
    links = [link("l1", "abcDEF123", maxUses, useCount)];
    await openDialog("https://web.example//");
    const address = screen.getByTestId("share-link-address-l1");
    expect(address.textContent).toBe("https://web.example/shared/abcDEF123");
    expect(address.className).not.toMatch(/\btruncate\b/);
    expect(screen.getByTestId("share-link-expiry-l1").textContent).toBe(expiry);
    fireEvent.click(screen.getByTestId("copy-link-l1"));
    await act(() => flushPromises());
    expect(copied()).toEqual([address.textContent]);
  });

  it("without a share base, the rows take the web address the service answered for a new link", async () => {
    links = [link("l1", "older", null)];
    await openDialog("");
    fireEvent.click(screen.getByText("Create Link"));
    await act(() => flushPromises(10));
    expect(screen.getByTestId("share-link-address-l-new").textContent).toBe("https://web.example/shared/tok-new");
    expect(screen.getByTestId("share-link-address-l1").textContent).toBe("https://web.example/shared/older");
  });
});
