import { describe, expect, it } from "vitest";
import { StateNode } from "./stateNode";

// A small tree that records what enters and exits: root → a (a1, a2), b.
function tree() {
  const log: string[] = [];
  class Logged extends StateNode<string> {
    onEnter(info?: unknown) {
      log.push(`enter ${this.id}${info === undefined ? "" : ` ${String(info)}`}`);
    }
    onExit() {
      log.push(`exit ${this.id}`);
    }
    onEvent(event: string) {
      log.push(`${this.id} got ${event}`);
      return event === `stop at ${this.id}`;
    }
  }
  const a1 = new Logged("a1");
  const a2 = new Logged("a2");
  const a = new Logged("a", [a1, a2]);
  const b = new Logged("b");
  const root = new Logged("root", [a, b]);
  return { root, a, a1, a2, b, log };
}

describe("a tree of states", () => {
  it("starts on the first child all the way down and names the active path", () => {
    const t = tree();
    expect(t.root.path()).toBe("a.a1");
    expect(t.a1.isActive()).toBe(true);
    expect(t.a2.isActive()).toBe(false);
  });

  it("exits the old path from the leaf up and enters the new one from the top down, passing the info along", () => {
    const t = tree();
    t.a.transition("a2");
    t.root.transition("b", "now");
    expect(t.log).toEqual(["exit a1", "enter a2", "exit a2", "exit a", "enter b now"]);
    expect(t.root.path()).toBe("b");
    // Coming back starts a again from its first child.
    t.root.transition("a");
    expect(t.root.path()).toBe("a.a1");
  });

  it("enters the active child afresh on a transition to itself", () => {
    const t = tree();
    t.a.transition("a1", 2);
    expect(t.log).toEqual(["exit a1", "enter a1 2"]);
  });

  it("sends an event down the active path until a node keeps it", () => {
    const t = tree();
    t.root.send("tick");
    t.root.send("stop at a");
    expect(t.log).toEqual(["root got tick", "a got tick", "a1 got tick", "root got stop at a", "a got stop at a"]);
  });

  it("refuses a state it does not have", () => {
    const t = tree();
    expect(() => t.a.transition("b")).toThrow("a has no state b");
    expect(t.root.path()).toBe("a.a1");
  });
});
