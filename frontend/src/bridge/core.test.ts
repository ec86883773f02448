import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "./core";

// The page's calls are typed by the native command registry (the type check
// runs over this file): a command the native side does not declare, a key it
// does not take, or a value of the wrong type does not compile.
function typedCalls(): Promise<unknown>[] {
  return [
    invoke("get_board", { boardId: "b1" }),
    invoke("create_board", { name: "Board" }),
    invoke("create_board", { name: "Board", isTemplate: null }),
    invoke("list_boards"),
    invoke("plugin:app|version"),
    // @ts-expect-error no such command
    invoke("get_bord", { boardId: "b1" }),
    // @ts-expect-error a key get_board does not take
    invoke("get_board", { boardID: "b1" }),
    // @ts-expect-error boardId is a string
    invoke("get_board", { boardId: 5 }),
    // @ts-expect-error name is required
    invoke("create_board", {}),
  ];
}

describe("invoke", () => {
  afterEach(() => {
    delete window.__QUENZA__;
  });

  it("hands the command, its arguments and options to the bridge", async () => {
    const bridgeInvoke = vi.fn(async () => "answer");
    window.__QUENZA__ = {
      invoke: bridgeInvoke,
      transformCallback: () => 0,
      unregisterCallback: () => {},
      runCallback: () => {},
      metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
      platform: "linux",
    };
    const calls = typedCalls();
    await Promise.all(calls);
    expect(bridgeInvoke).toHaveBeenCalledTimes(calls.length);
    expect(bridgeInvoke.mock.calls[0]).toEqual(["get_board", { boardId: "b1" }, undefined]);
    expect(bridgeInvoke.mock.calls[3]).toEqual(["list_boards", {}, undefined]);
  });
});
