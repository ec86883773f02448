import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flushPromises } from "../test/fakeBridge";
import type { SampleBoardResult } from "../images/sampleBoard";
import { openSampleBoard, startEmptyBoard, WELCOME_TEXTS, type WelcomeBoardRef, type WelcomeDeps } from "./welcomeActions";
import { WelcomeView } from "./WelcomeScreen";

/** A small world of boards: created ones exist until deleted; opening may be told to fail. */
function world(over: Partial<WelcomeDeps> & { failOpens?: number } = {}) {
  const boards = new Set<string>();
  let next = 1;
  let open: string | null = null;
  let failOpens = over.failOpens ?? 0;
  const deps: WelcomeDeps & { boards: Set<string>; created: string[]; deleted: string[] } = {
    boards,
    created: [],
    deleted: [],
    buildSampleBoard: async () => {
      const id = "sample";
      boards.add(id);
      return { board: { id }, created: true, placed: 8, failed: 0 };
    },
    createBoard: async () => {
      const id = `b${next++}`;
      boards.add(id);
      deps.created.push(id);
      return { id };
    },
    deleteBoard: async (id) => {
      boards.delete(id);
      deps.deleted.push(id);
    },
    openBoard: async (id) => {
      if (failOpens > 0) {
        failOpens--;
        return;
      }
      if (boards.has(id)) open = id;
    },
    openBoardId: () => open,
    openError: () => null,
    fitView: vi.fn(),
    completeWelcome: vi.fn(),
    notifyInfo: vi.fn(),
    logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    ...over,
  };
  return deps;
}

describe("starting with an empty board", () => {
  it("creates and opens My first board and completes the welcome", async () => {
    const w = world();
    const createBoard = vi.spyOn(w, "createBoard");
    expect(await startEmptyBoard(w)).toBeNull();
    expect(createBoard).toHaveBeenCalledWith("My first board");
    expect(w.openBoardId()).toBe("b1");
    expect(w.completeWelcome).toHaveBeenCalledTimes(1);
  });

  it("a board that did not open is deleted, and the retry starts from scratch with a new one", async () => {
    const w = world({ failOpens: 1 });
    expect(await startEmptyBoard(w)).toBe(WELCOME_TEXTS.emptyFailed);
    expect(w.deleted).toEqual(["b1"]);
    expect(w.logger.error).toHaveBeenCalledWith("Could not start an empty board", "The board did not open");
    expect(w.completeWelcome).not.toHaveBeenCalled();
    // The retry never reaches for the deleted board: it makes and opens a new one.
    expect(await startEmptyBoard(w)).toBeNull();
    expect(w.created).toEqual(["b1", "b2"]);
    expect(w.openBoardId()).toBe("b2");
    expect([...w.boards]).toEqual(["b2"]);
  });

  it.each([
    ["the creation fails", { createBoard: () => Promise.reject("disk full") }, [], "disk full"],
    ["the open board store reports its own error", { failOpens: 1, openError: () => "Failed to load board" }, ["b1"], "Failed to load board"],
  ])("when %s the screen shows its error", async (_name, over, deleted, logged) => {
    const w = world(over as never);
    expect(await startEmptyBoard(w)).toBe(WELCOME_TEXTS.emptyFailed);
    expect(w.deleted).toEqual(deleted);
    expect(w.logger.error).toHaveBeenCalledWith("Could not start an empty board", logged);
  });

  it("a failed clean-up is logged and the error still shows", async () => {
    const w = world({ failOpens: 1, deleteBoard: () => Promise.reject("locked") });
    expect(await startEmptyBoard(w)).toBe(WELCOME_TEXTS.emptyFailed);
    expect(w.logger.error).toHaveBeenCalledWith("Could not remove the empty board that failed to open", "locked");
  });
});

describe("opening the sample board", () => {
  const built = (failed: number): SampleBoardResult<WelcomeBoardRef> => ({ board: { id: "sample" }, created: true, placed: 8 - failed, failed });

  it.each([
    ["all images stored", 0, false],
    ["one image failed", 1, true],
  ])("%s: opens, fits the view, completes the welcome with its id", async (_name, failed, notice) => {
    const w = world();
    w.buildSampleBoard = async () => (w.boards.add("sample"), built(failed));
    expect(await openSampleBoard(w)).toBeNull();
    expect(w.fitView).toHaveBeenCalled();
    expect(w.completeWelcome).toHaveBeenCalledWith("sample");
    if (notice) expect(w.notifyInfo).toHaveBeenCalledWith("Sample board", "Some sample images could not be saved. The rest of the board is ready.");
    else expect(w.notifyInfo).not.toHaveBeenCalled();
  });

  it.each([
    ["the build fails", { buildSampleBoard: () => Promise.reject(new Error("Could not load the sample images")) }],
    ["the board does not open", { failOpens: 1 }],
  ])("%s: the screen stays with its error", async (_name, over) => {
    const w = world(over as never);
    expect(await openSampleBoard(w)).toBe(WELCOME_TEXTS.sampleFailed);
    expect(w.completeWelcome).not.toHaveBeenCalled();
    expect(w.logger.error).toHaveBeenCalledWith("Could not open the sample board", expect.any(String));
  });
});

describe("the welcome screen", () => {
  it("shows the busy text while an action runs, then its error with both actions available again", async () => {
    let release: () => void = () => {};
    const w = world({ createBoard: () => new Promise((_, reject) => (release = () => reject("no"))) });
    render(<WelcomeView deps={() => w} />);
    expect(screen.getByText("Welcome to Quenza")).toBeTruthy();
    expect(screen.getByText("Free on this computer. No account needed.")).toBeTruthy();
    fireEvent.click(screen.getByTestId("welcome-empty-board"));
    expect(screen.getByTestId("welcome-empty-board").textContent).toBe("Creating the board");
    expect((screen.getByTestId("welcome-sample-board") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      release();
      await flushPromises(5);
    });
    expect(screen.getByTestId("welcome-error").textContent).toBe(WELCOME_TEXTS.emptyFailed);
    expect(screen.getByTestId("welcome-empty-board").textContent).toBe("Start with an empty board");
    expect((screen.getByTestId("welcome-sample-board") as HTMLButtonElement).disabled).toBe(false);
  });
});
