import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { VersionHistoryDialog } from "./VersionHistoryDialog";

// The version history sends the user to the web edition only when it has an address.

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

describe("the version history's way back to an older version", () => {
  beforeEach(() => {
    bridge.on("list_board_snapshots", () => []);
  });

  it("names the web edition's address when one is configured", async () => {
    render(<VersionHistoryDialog boardId="c1" boardName="Spring" webAddress="https://web.example/" onClose={() => {}} />);
    await act(() => flushPromises(10));
    expect(screen.getByTestId("version-history-note").textContent).toBe(
      "Version history is kept in the cloud, so it covers the synced copy of this board. To put an older version back, open this board in the Quenza web app at https://web.example — restoring from the desktop app could be undone by the next sync.",
    );
  });

  it("leaves the sentence out when there is no address to give", async () => {
    render(<VersionHistoryDialog boardId="c1" boardName="Spring" onClose={() => {}} />);
    await act(() => flushPromises(10));
    expect(screen.getByTestId("version-history-note").textContent).toBe("Version history is kept in the cloud, so it covers the synced copy of this board.");
  });
});
