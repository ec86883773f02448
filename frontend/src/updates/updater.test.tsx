import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notifications } from "../notifications/notifications";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { CheckForUpdatesButton } from "./CheckForUpdatesButton";
import { UpdateNotice } from "./UpdateNotice";
import { checkForUpdates, resetUpdaterForTests, useUpdateStore } from "./updateStore";

const UPDATE = {
  rid: 7,
  currentVersion: "0.8.15",
  version: "0.9.0",
  date: "2027-01-05T10:00:00Z",
  body: "Faster boards",
  rawJson: {},
  installable: true,
};

let bridge: FakeBridge;

/** A new page whose updater answers `check` with this. */
function page(check: () => unknown) {
  bridge = installFakeBridge();
  bridge.on("plugin:log|log", () => null).on("plugin:updater|check", check).on("plugin:process|restart", () => null);
  resetUpdaterForTests();
}

async function settle() {
  await act(async () => {
    await flushPromises(20);
  });
}

/** Sends channel messages to the page as the shell does. */
function deliver(channelRef: string, messages: unknown[], from = 0) {
  const id = Number(channelRef.slice("__CHANNEL__:".length));
  messages.forEach((message, i) => bridge.runCallback(id, { index: from + i, message }));
}

beforeEach(() => {
  for (const method of ["log", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("the update notice", () => {
  it("checks once at start, however many parts use the updater, and offers the new version", async () => {
    page(() => UPDATE);
    render(
      <>
        <UpdateNotice />
        <CheckForUpdatesButton />
      </>,
    );
    await settle();
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toContain("Update Available: v0.9.0");
    expect(screen.getByRole("status").textContent).toContain("Current version: v0.8.15");
    expect(screen.getByTestId("update-notes").textContent).toBe("Faster boards");
    fireEvent.click(screen.getByText("Later"));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("downloads with progress, shows the installing card and restarts", async () => {
    page(() => UPDATE);
    let finish: () => void = () => {};
    bridge.on("plugin:updater|download_and_install", (args: { onEvent: string; rid: number }) => {
      expect(args.rid).toBe(7);
      deliver(args.onEvent, [{ event: "Started", data: { contentLength: 1000 } }, { event: "Progress", data: { chunkLength: 250 } }]);
      return new Promise<null>((resolve) => {
        finish = () => {
          deliver(args.onEvent, [{ event: "Progress", data: { chunkLength: 750 } }, { event: "Finished" }], 2);
          resolve(null);
        };
      });
    });
    render(<UpdateNotice />);
    await settle();
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    expect(screen.getByText("Downloading Update...")).toBeTruthy();
    expect(screen.getByTestId("progress-fill").style.width).toBe("25%");
    expect(screen.getByText("25% complete")).toBeTruthy();
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(0);
    await act(async () => finish());
    await settle();
    expect(screen.getByText("Installing Update...")).toBeTruthy();
    expect(screen.getByText("The app will restart automatically")).toBeTruthy();
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(2);
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("keeps the bar at 0% while the download's length is unknown", async () => {
    page(() => UPDATE);
    bridge.on("plugin:updater|download_and_install", (args: { onEvent: string }) => {
      deliver(args.onEvent, [{ event: "Started", data: { contentLength: null } }, { event: "Progress", data: { chunkLength: 500 } }]);
      return new Promise(() => {});
    });
    render(<UpdateNotice />);
    await settle();
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    expect(screen.getByTestId("progress-fill").style.width).toBe("0%");
  });

  it.each([
    ["Update refused: the update signature does not verify with the built-in public key", "Update verification failed. The update signature could not be verified."],
    ["permission denied replacing /opt/quenza/quenza: Operation not permitted", "Permission denied. Try running the app as administrator."],
    ["Update download failed: error sending request for url (https://x/q): the connection ended", "Download failed. Please check your internet connection and try again."],
    ["Not enough disk space to write the update beside /opt/q: No space left on device", "Not enough disk space. Please free up space and try again."],
    ["Something else entirely", "Something else entirely"],
  ])("a failed install (%s) shows %j and keeps running", async (message, shown) => {
    page(() => UPDATE);
    bridge.on("plugin:updater|download_and_install", () => {
      throw message;
    });
    render(<UpdateNotice />);
    await settle();
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    expect(screen.getByTestId("update-error-text").textContent).toBe(shown);
    expect(useUpdateStore.getState()).toMatchObject({ downloading: false, installing: false });
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(0);
  });

  it("says the release was withdrawn when the check before downloading finds none", async () => {
    let calls = 0;
    page(() => (++calls === 1 ? UPDATE : null));
    render(<UpdateNotice />);
    await settle();
    fireEvent.click(screen.getByText("Update Now"));
    await settle();
    expect(screen.getByTestId("update-error-text").textContent).toBe("Update no longer available");
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(0);
  });

  it("for a copy the system installed, says how to update instead of offering to", async () => {
    page(() => ({ ...UPDATE, installable: false, installBlocker: "the folder /usr/bin cannot be written" }));
    render(<UpdateNotice />);
    await settle();
    expect(screen.getByText(/Update it through your system's package manager/)).toBeTruthy();
    expect(screen.queryByText("Update Now")).toBeNull();
    expect(screen.getByText("Later")).toBeTruthy();
  });
});

describe("checking", () => {
  it("offline at start shows nothing, and checks again by itself when the connection returns", async () => {
    let calls = 0;
    page(() => {
      calls += 1;
      if (calls === 1) throw "error sending request for url (https://app.quenza.com/releases/latest.json): Could not resolve host";
      return UPDATE;
    });
    render(<UpdateNotice />);
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
    await act(async () => {
      window.dispatchEvent(new Event("online"));
    });
    await settle();
    expect(calls).toBe(2);
    expect(screen.getByText("Update Available: v0.9.0")).toBeTruthy();
    // The listener went with its one use.
    await act(async () => {
      window.dispatchEvent(new Event("online"));
    });
    await settle();
    expect(calls).toBe(2);
  });

  it.each([
    ["offline", "error sending request for url (x): timed out", "update-offline", 0],
    ["a failure", "The update manifest is not valid JSON: syntax error", "update-error", 1],
  ])("a manual check that fails (%s) shows its card", async (_name, message, card, errorToasts) => {
    page(() => null);
    const error = vi.spyOn(notifications, "error").mockReturnValue("");
    render(
      <>
        <UpdateNotice />
        <CheckForUpdatesButton />
      </>,
    );
    await settle();
    bridge.on("plugin:updater|check", () => {
      throw message;
    });
    fireEvent.click(screen.getByLabelText("Check for updates"));
    await settle();
    expect(screen.getByTestId(card)).toBeTruthy();
    expect(error).toHaveBeenCalledTimes(errorToasts);
    if (errorToasts) expect(error).toHaveBeenCalledWith("Update Check Failed", `An error occurred: ${message}`);
  });

  it("a manual check of the running version says so; the one at start says nothing", async () => {
    page(() => null);
    const info = vi.spyOn(notifications, "info").mockReturnValue("");
    render(<CheckForUpdatesButton />);
    await settle();
    expect(info).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText("Check for updates"));
    await settle();
    expect(info).toHaveBeenCalledWith("You're up to date!", "Running the latest version of Quenza.");
  });

  it("a superseded check never overwrites a newer one's answer", async () => {
    const answers: Array<(value: unknown) => void> = [];
    page(() => new Promise((resolve) => answers.push(resolve)));
    const first = checkForUpdates("manual");
    const second = checkForUpdates("manual");
    answers[1](null);
    await second;
    answers[0](UPDATE);
    await first;
    expect(useUpdateStore.getState()).toMatchObject({ available: false, updateInfo: null, checking: false });
  });

  it("a build without the updater counts as up to date", async () => {
    page(() => {
      throw "plugin not found: updater (plugin:updater|check)";
    });
    expect(await checkForUpdates("manual")).toBe("up-to-date");
    expect(useUpdateStore.getState().error).toBeNull();
  });
});
