// A test seam: rules that delay, drop or fail requests whose path matches.
// Only an instance started with faults (or with test hooks on) has any.
import type { FaultRule } from "../config/settings.ts";

export type FaultVerdict =
  | { action: "none" }
  | ({ after: boolean } & ({ action: "delay"; ms: number } | { action: "reset" } | { action: "status"; status: number; body: string }));

export class FaultInjector {
  private rules: (FaultRule & { re: RegExp; used: number })[] = [];

  constructor(rules: FaultRule[]) {
    this.set(rules);
  }

  set(rules: FaultRule[]): void {
    this.rules = rules.map((r) => ({ ...r, re: new RegExp(r.path), used: 0 }));
  }

  /** The first live rule for this request, counted as used. */
  match(method: string, path: string): FaultVerdict {
    for (const r of this.rules) {
      if (r.method && r.method.toUpperCase() !== method.toUpperCase()) continue;
      if (!r.re.test(path)) continue;
      if (r.times !== undefined && r.used >= r.times) continue;
      r.used++;
      const after = r.after === true;
      if (r.action === "delay") return { action: "delay", ms: r.delayMs ?? 1000, after };
      if (r.action === "reset") return { action: "reset", after };
      return { action: "status", status: r.status ?? 500, body: r.body ?? JSON.stringify({ message: "Injected failure" }), after };
    }
    return { action: "none" };
  }
}

export function parseFaultRules(value: unknown): FaultRule[] {
  if (!Array.isArray(value)) throw new Error("fault rules must be a JSON array");
  return value.map((r) => {
    if (typeof r !== "object" || r === null || typeof r.path !== "string" || !["delay", "reset", "status"].includes(r.action)) {
      throw new Error("each fault rule needs a path (regular expression) and an action (delay, reset or status)");
    }
    if (r.after !== undefined && typeof r.after !== "boolean") throw new Error("a fault rule's after must be true or false");
    new RegExp(r.path);
    return r as FaultRule;
  });
}
