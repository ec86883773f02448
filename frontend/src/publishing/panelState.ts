import type { PublicationError } from "./publicationErrors";
import type { PublishState } from "./publicationRecords";

export type PanelState = "local-only" | "not-publishable" | "unavailable" | "loading" | "suspended" | "no-team" | "too-large" | "ready";

/** Which face the publishing panel shows, checked in this order. */
export function panelState(synced: boolean, state: PublishState | null, readError: PublicationError | null, lastError: PublicationError | null): PanelState {
  if (!synced) return "local-only";
  if (!state && readError && (readError.sqlstate === "42501" || readError.sqlstate === "P0002" || readError.code === "BOARD_NOT_FOUND")) return "not-publishable";
  if (!state && readError) return "unavailable";
  if (!state) return "loading";
  if (state.publication?.status === "suspended" || lastError?.code === "PUBLICATION_SUSPENDED") return "suspended";
  // A board publishes under its team: with none, say so before the user tries,
  // unless it still has a live publication to take down.
  if (lastError?.code === "PUBLISH_BOARD_HAS_NO_TEAM" || (!state.teamId && state.publication?.status !== "published")) return "no-team";
  if (lastError?.code === "PUBLICATION_TOO_LARGE") return "too-large";
  return "ready";
}
