import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ContextMenu } from "./ContextMenu";

type Step = ["pointerdown" | "mousedown", "inside" | "outside", number] | ["click", number] | ["pointerup"];

function open() {
  const log: string[] = [];
  const view = render(<ContextMenu items={[{ label: "Add Note", action: () => log.push("chosen") }]} at={{ x: 10, y: 10 }} onClose={() => log.push("closed")} />);
  const run = (steps: Step[]) => {
    const item = screen.getByRole("menuitem");
    for (const st of steps) {
      if (st[0] === "click") fireEvent.click(item, { detail: st[1] });
      else if (st[0] === "pointerup") fireEvent.pointerUp(item, { button: 2, pointerType: "mouse" });
      else {
        const target = st[1] === "inside" ? item : document.body;
        if (st[0] === "pointerdown") fireEvent.pointerDown(target, { button: st[2] });
        else fireEvent.mouseDown(target, { button: st[2] });
      }
    }
    return log;
  };
  return { run, view };
}

describe("the context menu's presses", () => {
  it.each<[string, Step[], string[]]>([
    ["a press and click on an item chooses it", [["pointerdown", "inside", 0], ["click", 1]], ["chosen", "closed"]],
    ["a click with no press inside first is the opening release and chooses nothing", [["click", 1]], []],
    ["the opening release landing on an item chooses nothing", [["pointerup"], ["click", 1]], []],
    ["a press that comes only as a mousedown (another button held) still counts", [["mousedown", "inside", 0], ["click", 1]], ["chosen", "closed"]],
    ["the opening right press's own mousedown neither counts nor closes", [["mousedown", "inside", 2], ["mousedown", "outside", 2], ["click", 1]], []],
    ["a left press outside closes it, also as a bare mousedown", [["mousedown", "outside", 0]], ["closed"]],
    ["keyboard activation chooses without a press", [["click", 0]], ["chosen", "closed"]],
  ])("%s", (_name, steps, expected) => {
    const { run, view } = open();
    expect(run(steps)).toEqual(expected);
    view.unmount();
  });
});
