import type { Element } from "../../model";

// Each command answers the new zIndex of every element it changes; selected
// ids are taken in the order in which they entered the selection.

export type ZChanges = Map<string, number>;

export function bringToFront(elements: readonly Element[], selected: Iterable<string>): ZChanges {
  const out: ZChanges = new Map();
  if (elements.length === 0) return out;
  const ids = new Set(elements.map((e) => e.id));
  let z = Math.max(0, ...elements.map((e) => e.zIndex));
  for (const id of selected) if (ids.has(id)) out.set(id, ++z);
  return out;
}

export function sendToBack(elements: readonly Element[], selected: Iterable<string>): ZChanges {
  const out: ZChanges = new Map();
  const ids = new Set(elements.map((e) => e.id));
  const chosen = [...selected].filter((id) => ids.has(id));
  if (chosen.length === 0) return out;
  let z = Math.min(...elements.map((e) => e.zIndex)) - chosen.length;
  for (const id of chosen) out.set(id, z++);
  return out;
}

function swapStep(elements: readonly Element[], selected: Iterable<string>, forward: boolean): ZChanges {
  const sel = new Set(selected);
  // Judged on the board before the command, so two selected elements may
  // swap with the same neighbour.
  const movers = elements.filter((e) => sel.has(e.id)).sort((a, b) => (forward ? b.zIndex - a.zIndex : a.zIndex - b.zIndex));
  const others = elements.filter((e) => !sel.has(e.id));
  const out: ZChanges = new Map();
  for (const m of movers) {
    let best: Element | null = null;
    for (const o of others) {
      if (forward ? o.zIndex > m.zIndex : o.zIndex < m.zIndex) {
        if (!best || (forward ? o.zIndex < best.zIndex : o.zIndex > best.zIndex)) best = o;
      }
    }
    if (!best) continue;
    out.set(m.id, best.zIndex);
    out.set(best.id, m.zIndex);
  }
  for (const e of elements) if (out.get(e.id) === e.zIndex) out.delete(e.id);
  return out;
}

export function bringForward(elements: readonly Element[], selected: Iterable<string>): ZChanges {
  return swapStep(elements, selected, true);
}

export function sendBackward(elements: readonly Element[], selected: Iterable<string>): ZChanges {
  return swapStep(elements, selected, false);
}
