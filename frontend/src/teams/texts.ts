import type { ErrorCopyRow } from "../errors/errorMessage";

// What the team features say.

export const ADD_TO_TEAM_COPY: readonly ErrorCopyRow[] = [
  { code: "ALREADY_SHARED", serverMessage: "Board is already shared with this team", copy: "This board is already on your team." },
  { code: "NOT_BOARD_OWNER", serverMessage: "You can only share boards you own", copy: "You can only add boards you own to your team." },
  { code: "BOARD_NOT_FOUND", serverMessage: "Board not found", copy: "This board is not in the cloud yet. Sync it before adding it to your team." },
];
export const ADD_TO_TEAM_DEFAULT = "Could not add this board to your team. Please try again.";

export const REMOVE_FROM_TEAM_COPY: readonly ErrorCopyRow[] = [
  { code: "BOARD_NOT_FOUND", serverMessage: "Board not found in this team", copy: "This board is not on your team any more." },
  { code: "ALREADY_DELETED", serverMessage: "Board is already in trash", copy: "This board is already in your team’s trash." },
  { code: "NOT_BOARD_OWNER", serverMessage: "You can only delete boards you own. Contact a team admin.", copy: "You can only remove boards you own. Ask a team admin to remove this one." },
];
export const REMOVE_FROM_TEAM_DEFAULT = "Could not remove this board from your team. Please try again.";

/** The notice after sign-out removed boards of other accounts from this device. */
export function purgeNotice(count: number, boardNames: readonly string[]): { title: string; message: string } {
  const title = count === 1 ? "1 shared board was removed from this device." : `${count} shared boards were removed from this device.`;
  const tail = "Boards shared with you are only available while you are signed in.";
  const names = boardNames.map((n) => n.trim()).filter((n) => n !== "");
  if (names.length === 0) return { title, message: tail };
  const shown = names.slice(0, 3).join(", ");
  const more = names.length > 3 ? ` and ${names.length - 3} more` : "";
  return { title, message: `${shown}${more}. ${tail}` };
}

export function pendingInvitesText(n: number): string {
  return `${n} pending ${n === 1 ? "invitation" : "invitations"}`;
}

/** A creation date as the team's settings show it: year, long month, day. */
export function createdDate(iso: string | null): string {
  if (!iso) return "";
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return "";
  return at.toLocaleDateString(undefined, { year: "numeric", month: "long", day: "numeric" });
}

export function shortDate(iso: string | null): string {
  if (!iso) return "";
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return "";
  return at.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}
