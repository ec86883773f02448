// The `Prefer` header as PostgREST reads it.
export interface Preferences {
  count?: "exact" | "planned" | "estimated";
  return: "minimal" | "representation" | "headers-only";
  resolution?: "merge-duplicates" | "ignore-duplicates";
  missingDefault: boolean;
  applied: string[];
}

export function parsePrefer(header: string | null): Preferences {
  const p: Preferences = { return: "minimal", missingDefault: false, applied: [] };
  if (!header) return p;
  for (const raw of header.split(",")) {
    const item = raw.trim();
    const [k, v] = item.split("=").map((s) => s.trim());
    if (k === "count" && (v === "exact" || v === "planned" || v === "estimated")) {
      p.count = v;
      p.applied.push(item);
    } else if (k === "return" && (v === "minimal" || v === "representation" || v === "headers-only")) {
      p.return = v;
      p.applied.push(item);
    } else if (k === "resolution" && (v === "merge-duplicates" || v === "ignore-duplicates")) {
      p.resolution = v;
      p.applied.push(item);
    } else if (k === "missing" && v === "default") {
      p.missingDefault = true;
      p.applied.push(item);
    }
  }
  return p;
}
