import { errorCode, toPlainMessage } from "../errors/errorMessage";
import type { AccessLevel } from "./readers";

// What the sharing dialog and the shared boards show, worked out apart from
// the dialog so each rule stands on its own.

export const ACCESS_LEVELS: readonly { value: AccessLevel; label: string }[] = [
  { value: "view", label: "Can view" },
  { value: "edit", label: "Can edit" },
];

export const LINK_LIFETIMES: readonly { seconds: number; label: string }[] = [
  { seconds: 3600, label: "1 hour" },
  { seconds: 86400, label: "1 day" },
  { seconds: 604800, label: "7 days" },
  { seconds: 1209600, label: "14 days (max)" },
];
export const DEFAULT_LINK_LIFETIME = 604800;
export const MIN_LINK_PASSWORD = 8;

/** The web edition's address built into the page, for when the native side cannot name it. */
export const BUILT_IN_SHARE_BASE: string = (import.meta.env.VITE_QUENZA_FRONTEND_URL as string | undefined) ?? "";

/** The address of a share link: the base without trailing slashes, "/shared/" and the token. */
export function shareLinkAddress(base: string, token: string): string {
  return `${base.replace(/\/+$/, "")}/shared/${token}`;
}

/**
 * The whole address of a listed link, the one its copy button copies: on the
 * share base when the page knows one, else on the address the service
 * answered when a link was made (the service knows where its web edition is).
 */
export function linkAddressFor(base: string, token: string, answered: ReadonlyMap<string, string>): string {
  if (base.trim()) return shareLinkAddress(base, token);
  const own = answered.get(token);
  if (own) return own;
  for (const [other, url] of answered) {
    const suffix = `/shared/${other}`;
    if (url.endsWith(suffix) && /^https?:\/\//.test(url)) return shareLinkAddress(url.slice(0, -suffix.length), token);
  }
  return shareLinkAddress(base, token);
}

/** How long a link has left: "Never", "Expired", or minutes, hours or days, rounded. */
export function remainingTime(expiresAt: string | null, now: number): string {
  if (expiresAt === null) return "Never";
  const at = Date.parse(expiresAt);
  if (Number.isNaN(at)) return "Never";
  const left = at - now;
  if (left <= 0) return "Expired";
  const minutes = left / 60_000;
  if (minutes < 60) return `${Math.round(minutes)}m left`;
  const hours = minutes / 60;
  if (hours < 24) return `${Math.round(hours)}h left`;
  return `${Math.round(hours / 24)}d left`;
}

export function linkUsesText(useCount: number, maxUses: number | null): string {
  return maxUses === null ? "" : ` • ${useCount}/${maxUses} uses`;
}

/** Why sharing with a person failed, in the user's words. */
export function shareFailureText(error: unknown): string {
  const text = toPlainMessage(error);
  const rateLimited = "Too many shares created. Try again in a little while.";
  if (errorCode(error) === "RATE_LIMITED" || text.includes(rateLimited)) return rateLimited;
  if (text.includes("not found")) return "User not found. They need a Quenza account.";
  return "Failed to share";
}

/** How a failure to open a shared board is told. */
export function sharedBoardFailure(error: unknown): { title: string; message: string } {
  const text = toPlainMessage(error);
  if (text.includes("not found") || text.includes("access revoked")) return { title: "Board unavailable", message: "This board is no longer available." };
  return { title: "Failed to load board", message: "Could not load the shared board. Please try again." };
}
