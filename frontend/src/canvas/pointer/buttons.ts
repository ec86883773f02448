// Presses and releases as the pointer's `buttons` say, not only as the
// pointerdown and pointerup events say.
//
// A pointer that already has a button down reports a further press as a
// pointermove whose `buttons` gained a bit, and a release that leaves another
// button down as a pointermove whose `buttons` lost one. WebKitGTK also loses
// the release of the right click that opens a context menu: from then on the
// page believes the right button is held, and every left click arrives as
// such a move. Reading the bits keeps those clicks clicks.

export type PointerPhase = "down" | "move" | "up" | "cancel";

export interface RawPointer {
  pointerId: number;
  button: number;
  buttons: number;
}

/** One step for the canvas to route: a press or release of `button`, or a plain move. */
export interface PointerStep {
  phase: PointerPhase;
  button: number;
}

// `buttons` bits in the order of `button` numbers: left, middle, right, back, forward.
const BITS: readonly [button: number, bit: number][] = [
  [0, 1],
  [1, 4],
  [2, 2],
  [3, 8],
  [4, 16],
];

export function buttonBit(button: number): number {
  return BITS.find(([b]) => b === button)?.[1] ?? 0;
}

export class PointerButtons {
  private readonly held = new Map<number, number>();

  /** What one raw event means, in order: releases before presses, then the move itself. */
  next(phase: PointerPhase, ev: RawPointer): PointerStep[] {
    const before = this.held.get(ev.pointerId);
    switch (phase) {
      case "down":
        this.held.set(ev.pointerId, ev.buttons | buttonBit(ev.button));
        return [{ phase: "down", button: ev.button }];
      case "up":
      case "cancel": {
        this.held.set(ev.pointerId, ev.buttons);
        if (ev.buttons === 0) this.held.delete(ev.pointerId);
        // A release already taken from a move's bits is not released twice.
        const bit = buttonBit(ev.button);
        if (phase === "up" && before !== undefined && bit !== 0 && (before & bit) === 0) return [];
        return [{ phase, button: ev.button }];
      }
      case "move": {
        this.held.set(ev.pointerId, ev.buttons);
        // A pointer first seen moving (it came in from elsewhere) sets the baseline and presses nothing.
        if (before === undefined) return [{ phase: "move", button: -1 }];
        const steps: PointerStep[] = [];
        for (const [button, bit] of BITS) if (before & bit && !(ev.buttons & bit)) steps.push({ phase: "up", button });
        for (const [button, bit] of BITS) if (!(before & bit) && ev.buttons & bit) steps.push({ phase: "down", button });
        // A move that names a button held before and still held is that button pressed again:
        // its release was lost in between (a second right click after the first one's).
        const again = buttonBit(ev.button);
        if (again !== 0 && before & again && ev.buttons & again) steps.push({ phase: "down", button: ev.button });
        steps.push({ phase: "move", button: -1 });
        return steps;
      }
    }
  }

  /** The pointer left: what it holds when it comes back is learnt again. */
  forget(pointerId: number): void {
    this.held.delete(pointerId);
  }
}
