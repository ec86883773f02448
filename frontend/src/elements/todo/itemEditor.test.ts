import { describe, expect, it } from "vitest";
import type { TodoItem } from "../../model/todo";
import { accessibleItemLabel, arrowTarget, indentItem, keepsTodo, mergeBackward, splitItem, typeInItem } from "./itemEditor";
import { mergeEditedItems } from "./TodoEditor";

const list = (...texts: string[]): TodoItem[] => texts.map((text, i) => ({ id: `i${i}`, text, completed: false }));
const at = (start: number, end = start) => ({ start, end });
const texts = (items: readonly TodoItem[]) => items.map((i) => i.text);

describe("Enter splits an item at the caret", () => {
  it.each([
    ["at the end: a new empty item below", list("milk", "eggs"), 0, at(4), ["milk", "", "eggs"]],
    ["in the middle: the rest moves down", list("milkeggs"), 0, at(4), ["milk", "eggs"]],
    ["over a selection: the selection goes", list("milk and eggs"), 0, at(4, 8), ["milk", " eggs"]],
    ["at the start: an empty item stays above", list("milk"), 0, at(0), ["", "milk"]],
  ])("%s", (_, items, index, caret, expected) => {
    const step = splitItem(items, index, caret, "new")!;
    expect(texts(step.items)).toEqual(expected);
    expect([step.focus, step.caret, step.items[index + 1].id]).toEqual([index + 1, 0, "new"]);
  });

  it("keeps the indent, leaves other items the same objects, and stops at 500 items", () => {
    const items = [{ id: "a", text: "x", completed: true, indent: 2 }, { id: "b", text: "y", completed: false }];
    const step = splitItem(items, 0, at(1), "new")!;
    expect(step.items[1]).toEqual({ id: "new", text: "", completed: false, indent: 2 });
    expect(step.items[0]).toBe(items[0]);
    expect(step.items[2]).toBe(items[1]);
    const full = list(...Array.from({ length: 500 }, () => "x"));
    expect(splitItem(full, 10, at(1))).toBeNull();
    expect(splitItem(list(...Array.from({ length: 499 }, () => "x")), 0, at(1))!.items).toHaveLength(500);
  });
});

describe("Backspace at the start of an item", () => {
  it.each([
    ["an empty item goes and the previous one takes the focus at its end", list("one", "", "three"), 1, at(0), ["one", "three"], 0, 3],
    ["an empty first item goes and the first takes the focus", list("", "two"), 0, at(0), ["two"], 0, 0],
    ["a filled item joins the previous one at the join", list("one", "two"), 1, at(0), ["onetwo"], 0, 3],
  ])("%s", (_, items, index, caret, expected, focus, caretAt) => {
    const step = mergeBackward(items, index, caret)!;
    expect([texts(step.items), step.focus, step.caret]).toEqual([expected, focus, caretAt]);
  });

  it.each([
    ["the only item stays, empty or not", list(""), 0, at(0)],
    ["a filled first item has nothing to join", list("one", "two"), 0, at(0)],
    ["a caret inside the text is ordinary deleting", list("one", "two"), 1, at(1)],
    ["a selection from the start is ordinary deleting", list("one", "two"), 1, at(0, 2)],
  ])("does nothing: %s", (_, items, index, caret) => {
    expect(mergeBackward(items, index, caret)).toBeNull();
  });

  it("clamps a merged text to 1,000 characters and keeps the previous item's tick", () => {
    const items = [{ id: "a", text: "a".repeat(800), completed: true }, { id: "b", text: "b".repeat(800), completed: false }];
    const step = mergeBackward(items, 1, at(0))!;
    expect([step.items[0].text.length, step.items[0].completed, step.caret]).toEqual([1000, true, 800]);
  });
});

describe("indenting, typing and moving between items", () => {
  it.each([
    [undefined, 1, 1],
    [2, 1, 3],
    [3, 1, null],
    [0, -1, null],
    [1, -1, 0],
  ])("indent %s by %i gives %s", (indent, by, expected) => {
    const items = [{ id: "a", text: "", completed: false, ...(indent === undefined ? {} : { indent }) }, { id: "b", text: "", completed: false }];
    const next = indentItem(items, 0, by as 1 | -1);
    expect(next === null ? null : next[0].indent).toBe(expected);
    if (next) expect(next[1]).toBe(items[1]);
  });

  it("clamps typed text and keeps the list when nothing changed", () => {
    const items = list("a", "b");
    expect(typeInItem(items, 0, "a")).toBe(items);
    const typed = typeInItem(items, 1, "😀".repeat(1200));
    expect([...typed[1].text].length).toBe(1000);
    expect(typed[0]).toBe(items[0]);
  });

  it.each([
    ["ArrowDown", 0, at(3), 1],
    ["ArrowDown", 0, at(2), null],
    ["ArrowDown", 1, at(3), null],
    ["ArrowUp", 1, at(0), 0],
    ["ArrowUp", 1, at(1), null],
    ["ArrowUp", 0, at(0), null],
  ] as const)("%s from item %i at %o goes to %s", (key, index, caret, expected) => {
    expect(arrowTarget(list("one", "two"), index, key, caret)).toBe(expected);
  });
});

describe("saving the item editor", () => {
  it.each([
    [list("", "  "), undefined, false],
    [list("", "x"), undefined, true],
    [list(" "), "Title", true],
    [list(" "), "   ", false],
  ])("items %j with title %j keep the to-do: %s", (items, title, kept) => {
    expect(keepsTodo(items, title)).toBe(kept);
  });

  it("writes the typed texts over the to-do without losing ticks made meanwhile", () => {
    const current = [{ id: "a", text: "old", completed: true }, { id: "b", text: "same", completed: false }];
    const copy = [{ id: "a", text: "new", completed: false }, { id: "b", text: "same", completed: false }, { id: "c", text: "added", completed: false }];
    const merged = mergeEditedItems(current, copy);
    expect(merged.map((i) => [i.text, i.completed])).toEqual([["new", true], ["same", false], ["added", false]]);
    expect(merged[1]).toBe(current[1]);
  });

  it.each([
    [{ id: "a", text: "", completed: false }, 0, "Todo item 1"],
    [{ id: "a", text: "", completed: true }, 1, "Todo item 2 (completed)"],
    [{ id: "a", text: "", completed: true, indent: 2 }, 2, "Todo item 3 (completed) (indented level 2)"],
  ])("labels %o as %s", (item, index, label) => {
    expect(accessibleItemLabel(item, index as number)).toBe(label);
  });
});
