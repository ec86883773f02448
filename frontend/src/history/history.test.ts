import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore } from "zustand/vanilla";
import { applyElementUpdate, runRemoteReload, runSilentChange, type Element } from "../model";
import { createUndoHistory, type UndoHistory } from "./history";
import { HISTORY_FLUSH_EVENT, requestHistoryFlush, startHistoryRecorder, type RecordedBoardState } from "./recorder";
import { note } from "../canvas/test/fixtures";
import { deepEqual } from "./deepEqual";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A stand-in for the board store: the recorder only needs these three fields. */
function boardSource(elements: Element[]) {
  const store = createStore<RecordedBoardState>(() => ({ boardId: "b1", loadCounter: 1, elements }));
  const edit = (fn: (els: readonly Element[]) => Element[]) => store.setState({ elements: fn(store.getState().elements) });
  const move = (id: string, x: number) => edit((els) => els.map((e) => (e.id === id ? applyElementUpdate(e, { x }) : e)));
  return { store, edit, move };
}

function editor(elements: Element[]) {
  const src = boardSource(elements);
  const history = createUndoHistory();
  const target = new EventTarget();
  const stop = startHistoryRecorder(src.store, history, target);
  const apply = (els: readonly Element[]) => src.store.setState({ elements: els as Element[] });
  const x = (id = "n") => src.store.getState().elements.find((e) => e.id === id)?.x;
  return { ...src, history, target, stop, apply, x };
}

const settle = () => vi.advanceTimersByTime(1000);

describe("recording and stepping", () => {
  it("one step per pause: a drag of many updates undoes in one go", () => {
    const e = editor([note("n", 0, 0)]);
    for (let i = 1; i <= 20; i++) {
      e.move("n", i);
      vi.advanceTimersByTime(100);
    }
    settle();
    expect(e.history.store.getState().history).toHaveLength(2);
    e.history.undo(e.apply);
    expect(e.x()).toBe(0);
  });

  it("move, wait, move, undo twice returns to the start; a third undo does nothing", () => {
    const e = editor([note("n", 0, 0)]);
    e.move("n", 10);
    settle();
    e.move("n", 20);
    settle();
    expect(e.history.undo(e.apply)).toBe(true);
    settle();
    expect(e.x()).toBe(10);
    expect(e.history.undo(e.apply)).toBe(true);
    settle();
    expect(e.x()).toBe(0);
    expect(e.history.undo(e.apply)).toBe(false);
    expect(e.history.canUndo()).toBe(false);
    expect(e.history.canRedo()).toBe(true);
    e.history.redo(e.apply);
    expect(e.x()).toBe(10);
  });

  it("undo and redo never record themselves", () => {
    const e = editor([note("n", 0, 0)]);
    e.move("n", 10);
    settle();
    e.history.undo(e.apply);
    settle();
    expect(e.history.store.getState().history).toHaveLength(2);
    expect(e.history.canRedo()).toBe(true);
  });

  it("an edit inside the 600 ms guard is kept only when its snapshot fires after the guard", () => {
    const e = editor([note("n", 0, 0)]);
    e.move("n", 10);
    settle();
    e.history.undo(e.apply);
    vi.advanceTimersByTime(50);
    e.move("n", 5); // its snapshot fires at 550 ms: inside the guard, dropped
    settle();
    expect(e.history.store.getState().history.map((h) => h.elements[0].x)).toEqual([0, 10]);
    e.history.undo(e.apply);
    vi.advanceTimersByTime(300);
    e.move("n", 7); // its snapshot fires at 800 ms: after the guard, recorded
    settle();
    expect(e.history.store.getState().history.map((h) => h.elements[0].x)).toEqual([0, 7]);
  });

  it("a new edit after undo discards the redo branch", () => {
    const e = editor([note("n", 0, 0)]);
    e.move("n", 10);
    settle();
    e.move("n", 20);
    settle();
    e.history.undo(e.apply);
    settle();
    e.move("n", 99);
    settle();
    expect(e.history.canRedo()).toBe(false);
    expect(e.history.store.getState().history.map((h) => h.elements[0].x)).toEqual([0, 10, 99]);
  });

  it("keeps the last 50 states: after 60 edits the oldest reachable is the tenth edit", () => {
    const e = editor([note("n", 0, 0)]);
    for (let i = 1; i <= 60; i++) {
      e.move("n", i);
      settle();
    }
    const s = e.history.store.getState();
    expect(s.history).toHaveLength(50);
    expect(s.currentIndex).toBe(49);
    expect(s.history[0].elements[0].x).toBe(11);
  });

  it("entries share records with the board instead of copying them", () => {
    const e = editor([note("n", 0, 0), note("m", 0, 0)]);
    const m = e.store.getState().elements[1];
    e.move("n", 3);
    settle();
    const [first, second] = e.history.store.getState().history;
    expect(first.elements[1]).toBe(m);
    expect(second.elements[1]).toBe(m);
  });

  it("silent changes schedule nothing", () => {
    const e = editor([note("n", 0, 0)]);
    runSilentChange(() => e.edit((els) => els.map((el) => applyElementUpdate(el, { content: "optimised" }))));
    settle();
    expect(e.history.store.getState().history).toHaveLength(1);
  });

  it("a flush event closes the pending step at once", () => {
    const e = editor([note("n", 0, 0)]);
    e.move("n", 10);
    requestHistoryFlush(e.target);
    expect(e.history.store.getState().history).toHaveLength(2);
    vi.advanceTimersByTime(1000);
    expect(e.history.store.getState().history).toHaveLength(2);
    e.target.dispatchEvent(new Event(HISTORY_FLUSH_EVENT));
    expect(e.history.store.getState().history).toHaveLength(2);
  });

  it("loading a board (also the same one again) starts afresh", () => {
    const e = editor([note("n", 0, 0)]);
    e.move("n", 10);
    settle();
    e.store.setState({ boardId: "b2", loadCounter: 2, elements: [note("x", 0, 0)] });
    expect(e.history.canUndo()).toBe(false);
    e.store.setState({ boardId: "b2", loadCounter: 3, elements: [note("x", 0, 0)] });
    expect(e.history.store.getState().history).toHaveLength(1);
  });
});

describe("remote reload", () => {
  it("folds another user's changes into every state without undoing them", () => {
    const e = editor([note("mine", 0, 0), note("theirs", 0, 0)]);
    e.move("mine", 50);
    settle();
    const before = e.store.getState().elements;
    const theirsMoved = applyElementUpdate(before[1], { x: 300 });
    const added = note("new", 5, 5);
    runRemoteReload(() => e.store.setState({ loadCounter: 2, elements: [before[0], theirsMoved, added] }));
    e.history.undo(e.apply);
    const ids = e.store.getState().elements.map((el) => [el.id, el.x]);
    expect(ids).toEqual([
      ["mine", 0],
      ["theirs", 300],
      ["new", 5],
    ]);
  });

  it("drops elements the reload removed, keeps ones only history knows, and collapses equal states", () => {
    const h: UndoHistory = createUndoHistory();
    const a = note("a", 0, 0);
    const b = note("b", 0, 0);
    const gone = note("gone", 0, 0);
    h.pushState([a, b, gone]);
    h.pushState([a, gone]); // the user deleted b
    const after = [a];
    h.rebaseHistory([a, gone], after);
    const s = h.store.getState();
    expect(s.history.map((x) => x.elements.map((e) => e.id))).toEqual([["a", "b"], ["a"]]);
    expect(s.currentIndex).toBe(1);
    // Two states that became equal collapse into one.
    h.rebaseHistory([a], [a]);
    h.pushState([a, b]);
    h.rebaseHistory([a, b], [a]);
    expect(h.store.getState().history.map((x) => x.elements.map((e) => e.id))).toEqual([["a"]]);
    expect(h.store.getState().currentIndex).toBe(0);
  });

  it("takes the reloaded record over a silent rewrite of the same state", () => {
    const h = createUndoHistory();
    const a = note("a", 0, 0);
    h.pushState([a]);
    const silent = runSilentChange(() => applyElementUpdate(a, { content: "thumb" }));
    const reloaded = applyElementUpdate(silent, { content: "server" });
    h.rebaseHistory([silent], [reloaded]);
    expect(h.store.getState().history[0].elements[0]).toBe(reloaded);
  });

  it("an empty history becomes the reloaded list", () => {
    const h = createUndoHistory();
    const a = note("a", 0, 0);
    h.rebaseHistory([], [a]);
    expect(h.store.getState()).toMatchObject({ currentIndex: 0 });
    expect(h.store.getState().history[0].elements).toEqual([a]);
  });
});

describe("deepEqual", () => {
  it.each([
    [{ a: [1, { b: 2 }] }, { a: [1, { b: 2 }] }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [[1, 2], [1, 2, 3], false],
    [{ a: NaN }, { a: NaN }, true],
    [[1], { 0: 1 }, false],
  ])("%o vs %o is %s", (a, b, eq) => expect(deepEqual(a, b)).toBe(eq));
});
