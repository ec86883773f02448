import type { Board, BoardData, BoardElementRecord, ViewportState } from "../storage/types";
import type { FakeBridge } from "./fakeBridge";

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let counter = 0;
/** A fresh v4-shaped id, unique within the test run. */
export function testBoardId(): string {
  counter++;
  const hex = counter.toString(16).padStart(12, "0");
  return `00000000-0000-4000-8000-${hex}`;
}

export function makeBoard(fields: Partial<Board> & { name: string }): Board {
  return { id: testBoardId(), createdAt: "2026-01-01T00:00:00Z", updatedAt: "2026-01-01T00:00:00Z", ...fields };
}

/**
 * The board commands answered from memory, the way the native storage keeps
 * boards.json and one file per board. Tests can hold the next save open to
 * see what happens while it is in flight, and make saves answer false as the
 * stale-write guard does.
 */
export class FakeBoardDisk {
  readonly files = new Map<string, BoardData>();
  list: Board[] = [];
  /** Each save waits for the next deferred in this queue, when there is one. */
  readonly heldSaves: Array<Deferred<void>> = [];
  holdSaves = false;
  saveAnswer = true;
  failNext: Map<string, unknown> = new Map();
  /** Commands that fail with the given error on every call until removed (a full disk). */
  failing: Map<string, unknown> = new Map();

  constructor(private readonly bridge: FakeBridge) {
    bridge
      .on("list_boards", () => this.fail("list_boards") ?? this.list.map((b) => ({ ...b })))
      .on("get_board", ({ boardId }: { boardId: string }) => {
        this.fail("get_board");
        const file = this.files.get(boardId);
        if (!file) throw `Board not found: ${boardId}`;
        return structuredClone(file);
      })
      .on("save_board", async ({ boardData }: { boardData: BoardData }) => {
        await this.waitForSave();
        this.fail("save_board");
        if (!this.saveAnswer) return false;
        this.files.set(boardData.board.id, structuredClone(boardData));
        this.upsertEntry(boardData.board);
        return true;
      })
      .on("save_elements_patch", async (args: { board: Board; changed: BoardElementRecord[]; removedIds: string[]; viewport: ViewportState | null }) => {
        await this.waitForSave();
        this.fail("save_elements_patch");
        if (!this.saveAnswer) return false;
        const file = this.files.get(args.board.id);
        if (!file) throw `Board not found: ${args.board.id}`;
        const removed = new Set(args.removedIds);
        const changed = new Map(args.changed.map((e) => [e.id, e]));
        const elements = file.elements.filter((e) => !removed.has(e.id)).map((e) => changed.get(e.id) ?? e);
        for (const e of args.changed) if (!file.elements.some((old) => old.id === e.id)) elements.push(e);
        this.files.set(args.board.id, { board: args.board, elements, viewport: args.viewport ?? file.viewport });
        this.upsertEntry(args.board);
        return true;
      })
      .on("create_board", ({ name, isTemplate }: { name: string; isTemplate?: boolean }) => {
        this.fail("create_board");
        const board = makeBoard({ name, ...(isTemplate ? { isTemplate: true } : {}) });
        this.add(board);
        return { ...board };
      })
      .on("delete_board", ({ boardId }: { boardId: string }) => {
        this.fail("delete_board");
        this.files.delete(boardId);
        this.list = this.list.filter((b) => b.id !== boardId);
        return null;
      })
      .on("set_board_placement", ({ boardId, parentId, sortKey, siblingKeys }: { boardId: string; parentId: string | null; sortKey: string; siblingKeys: Array<{ id: string; sortKey: string }> }) => {
        this.fail("set_board_placement");
        const keys = new Map(siblingKeys.map((s) => [s.id, s.sortKey]));
        this.list = this.list.map((b) => {
          if (b.id === boardId) return { ...b, parentId, sortKey };
          const key = keys.get(b.id);
          return key === undefined ? b : { ...b, sortKey: key };
        });
        return null;
      })
      .on("update_board_parent", ({ boardId, parentId }: { boardId: string; parentId: string | null }) => {
        this.fail("update_board_parent");
        this.list = this.list.map((b) => (b.id === boardId ? { ...b, parentId } : b));
        const file = this.files.get(boardId);
        if (file) this.files.set(boardId, { ...file, board: { ...file.board, parentId } });
        return null;
      });
  }

  add(board: Board, elements: BoardElementRecord[] = [], viewport: ViewportState = { zoom: 1, panX: 0, panY: 0 }): Board {
    this.list.push(board);
    this.files.set(board.id, { board, elements, viewport });
    return board;
  }

  /** Saves (whole or patch) sent so far, with what they carried. */
  saves() {
    return this.bridge.calls.filter((c) => c.cmd === "save_board" || c.cmd === "save_elements_patch");
  }

  /** Releases the oldest held save. */
  releaseSave(): void {
    this.heldSaves.shift()?.resolve();
  }

  private async waitForSave(): Promise<void> {
    if (!this.holdSaves) return;
    const gate = deferred<void>();
    this.heldSaves.push(gate);
    await gate.promise;
  }

  private fail(cmd: string): undefined {
    if (this.failing.has(cmd)) throw this.failing.get(cmd);
    if (this.failNext.has(cmd)) {
      const error = this.failNext.get(cmd);
      this.failNext.delete(cmd);
      throw error;
    }
    return undefined;
  }

  private upsertEntry(board: Board): void {
    const index = this.list.findIndex((b) => b.id === board.id);
    if (index < 0) this.list.push(board);
    else this.list[index] = { ...this.list[index], ...board };
  }
}

export function installFakeBoards(bridge: FakeBridge): FakeBoardDisk {
  return new FakeBoardDisk(bridge);
}
