import { afterEach, describe, expect, it, vi } from "vitest";
import { errorCode, getErrorMessage } from "../errors/errorMessage";
import { CommandError, invoke } from "./core";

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
    invoke("plugin:event|listen", { event: "sync-progress", handler: 3, target: { kind: "Any" } }),
    invoke("plugin:window|set_theme", { value: null }),
    // @ts-expect-error the shell has no such command
    invoke("plugin:app|versions"),
    // @ts-expect-error listen needs the handler's id
    invoke("plugin:event|listen", { event: "sync-progress" }),
    // @ts-expect-error the theme is "dark", "light" or null
    invoke("plugin:window|set_theme", { value: "blue" }),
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

// Puts a shell bridge on the window whose invoke is the one given.
function install(bridgeInvoke: (...args: never[]) => Promise<unknown>) {
  window.__QUENZA__ = {
    invoke: bridgeInvoke,
    transformCallback: () => 0,
    unregisterCallback: () => {},
    runCallback: () => {},
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    platform: "linux",
  };
}

describe("invoke", () => {
  afterEach(() => {
    delete window.__QUENZA__;
  });

  it("hands the command, its arguments and options to the bridge", async () => {
    const bridgeInvoke = vi.fn(async () => "answer");
    install(bridgeInvoke);
    const calls = typedCalls();
    await Promise.all(calls);
    expect(bridgeInvoke).toHaveBeenCalledTimes(calls.length);
    expect(bridgeInvoke.mock.calls[0]).toEqual(["get_board", { boardId: "b1" }, undefined]);
    expect(bridgeInvoke.mock.calls[3]).toEqual(["list_boards", {}, undefined]);
  });

  it("rejects with the code the shell left on the call beside the unchanged text", async () => {
    const failing = (text: string, code?: string) =>
      vi.fn(() => {
        const call = Promise.reject(text);
        if (code) Object.assign(call, { errorCode: code });
        return call;
      });
    const text = "invalid args `boardId` for command `get_board`: missing required key `boardId`";
    install(failing(text, "INVALID_ARGS"));
    const coded = await invoke("get_board", { boardId: "b" }).catch((e: unknown) => e);
    expect(coded).toBeInstanceOf(CommandError);
    expect(coded).toMatchObject({ code: "INVALID_ARGS", message: text });
    expect(String(coded)).toBe(text);
    expect(getErrorMessage(coded)).toBe(text);
    expect(errorCode(coded)).toBe("INVALID_ARGS");

    install(failing("Board not found"));
    await expect(invoke("get_board", { boardId: "b" })).rejects.toBe("Board not found");
  });
});
