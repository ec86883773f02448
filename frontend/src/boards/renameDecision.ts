import { validateBoardName } from "../storage/validation";

const INVISIBLE = /[\u200B\u200C\u200D\u2060\uFEFF\u00AD]/g;

export type RenameDecision =
  | { kind: "revert" }
  | { kind: "unchanged" }
  | { kind: "invalid"; message: string }
  | { kind: "commit"; name: string };

/** What a typed board name means, shared by the sidebar and the header title. */
export function decideRename(typed: string, oldName: string): RenameDecision {
  const name = typed.trim();
  if (name.replace(INVISIBLE, "") === "") return { kind: "revert" };
  if (name === oldName) return { kind: "unchanged" };
  const check = validateBoardName(name);
  if (!check.ok) return { kind: "invalid", message: check.message || "Invalid board name" };
  return { kind: "commit", name };
}
