import type { SyncResult } from "../sync/syncResult";

// Whether a sync's outcome says the cloud could not be reached (rather than
// that it answered and refused something). The native side marks failed
// requests with the code "NETWORK_TIMEOUT"; a failure with no code (the
// pull inside a full sync, a command that failed as a whole) is known by the
// text the cloud client gives every transport failure.

const NETWORK_TEXT = /network error|request timeout|could(?:n't| not) connect|connection refused|timed out/i;
const BUSY_TEXT = /already being synced|sync already in progress/i;

export function isNetworkFailureText(text: string): boolean {
  return NETWORK_TEXT.test(text);
}

/** A sync the native side refused because another sync of that board, or a full sync, was running. */
export function isBusyText(text: string): boolean {
  return BUSY_TEXT.test(text);
}

export function resultMissedCloud(result: SyncResult): boolean {
  if (result.error !== undefined && isNetworkFailureText(result.error)) return true;
  return result.errors.some((e) => e.code === "NETWORK_TIMEOUT" || (e.code === undefined && isNetworkFailureText(e.message)));
}

/** A result that reached the cloud and left nothing unsent. */
export function resultAllSent(result: SyncResult): boolean {
  return result.success && result.errors.length === 0;
}
