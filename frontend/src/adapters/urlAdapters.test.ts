import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { DesktopUrlAdapter } from "./DesktopUrlAdapter";
import { openUrl } from "./openUrl";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge().on("plugin:opener|open_url", () => null);
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const openers: Array<[string, (url: string) => Promise<void>]> = [
  ["DesktopUrlAdapter", (url) => new DesktopUrlAdapter().openUrl(url)],
  ["openUrl", (url) => openUrl(url)],
];

describe.each(openers)("%s", (_name, open) => {
  it.each(["https://quenza.app/b/x", "http://localhost:1234/", "mailto:help@quenza.app"])("opens %s", async (url) => {
    await open(url);
    expect(bridge.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([{ url }]);
  });

  it.each<[unknown, string]>([
    ["", "Invalid URL: URL must be a non-empty string"],
    [undefined, "Invalid URL: URL must be a non-empty string"],
    ["file:///etc/passwd", "Invalid URL protocol: Only http:, https:, mailto: are allowed"],
    ["javascript:alert(1)", "Invalid URL protocol: Only http:, https:, mailto: are allowed"],
    ["tel:+123", "Invalid URL protocol: Only http:, https:, mailto: are allowed"],
    ["not a url", "Invalid URL protocol: Only http:, https:, mailto: are allowed"],
  ])("refuses %j", async (url, message) => {
    await expect(open(url as string)).rejects.toThrow(message);
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([]);
  });

  it("rethrows an opener failure with context", async () => {
    bridge.on("plugin:opener|open_url", () => {
      throw "Not allowed to open url https://x";
    });
    await expect(open("https://x")).rejects.toThrow("Failed to open URL: Not allowed to open url https://x");
    expect(bridge.callsOf("plugin:log|log")[0].args).toMatchObject({ level: 5 });
    expect((bridge.callsOf("plugin:log|log")[0].args as { message: string }).message).toContain("Failed to open URL");
  });

  it("says Unknown error when the failure carries no text", async () => {
    bridge.on("plugin:opener|open_url", () => {
      throw { weird: true };
    });
    await expect(open("https://x")).rejects.toThrow("Failed to open URL: Unknown error");
  });
});
