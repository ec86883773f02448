import { Loader2 } from "lucide-react";
import { useEffect, useState } from "react";
import { openUrl } from "../adapters";
import { clipboardAdapter } from "../adapters/clipboardAdapter";
import { relativeTime } from "../cloudsync/statusTexts";
import { emitAppEvent } from "../events/appEventBus";
import { notifications } from "../notifications/notifications";
import { PUBLIC_SITE_BASE, SUPPORT_EMAIL } from "../settings/cloudAddresses";
import { panelState } from "./panelState";
import type { PublicationAdapter, RenditionsAdapter } from "./publicationAdapter";
import { SLUG_RULE_TEXT, slugErrorText } from "./publicationErrors";
import { useRepublishStore } from "./republishStore";
import { isValidSlug, proposeSlug, publicAddress } from "./slug";
import { usePublication } from "./usePublication";
import { lookUpTeamAgain, useTeamStore } from "../teams/teamStore";

export const MOVED_WARNING = "Changing the address moves the board: the old link will stop working and will show “no longer published”.";
export const UNPUBLISH_WARNING = "Anyone with the link will see “no longer published” within a minute.";
const OLD_ADDRESS_LIVE =
  "The board moved, but its previous address could not be taken down and is still being served. Changing the address again, or unpublishing, retries it.";

export interface PublishPanelProps {
  /** The board's cloud id; null for a board that was never synced. */
  boardId: string | null;
  boardName: string;
  synced: boolean;
  publications?: PublicationAdapter;
  renditions?: RenditionsAdapter;
}

/** The board's public, read-only address: publish, move, copy, unpublish. */
export function PublishPanel({ boardId, boardName, synced, publications, renditions }: PublishPanelProps) {
  const pub = usePublication(boardId, synced, publications, renditions);
  const view = panelState(synced, pub.state, pub.readError, pub.lastError);
  const publication = pub.state?.publication ?? null;
  const isPublished = publication?.status === "published";
  const republish = useRepublishStore((s) => (boardId ? s.statuses[boardId] : undefined));
  const [slug, setSlug] = useState(() => proposeSlug(boardName));
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [oldAddressLive, setOldAddressLive] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const userTeam = useTeamStore((s) => s.team?.name ?? (s.teamId ? "" : null));

  // Which team the user is in decides what the no-team face suggests; a team
  // made for them since sign-in counts too.
  useEffect(() => {
    if (synced) void lookUpTeamAgain();
  }, [synced]);

  // The field follows the published address whenever the state brings one.
  const publishedSlug = publication?.slug ?? null;
  useEffect(() => {
    if (publishedSlug) setSlug(publishedSlug);
  }, [publishedSlug]);

  if (view === "not-publishable") return null;

  const slugError = fieldError ?? slugErrorText(pub.lastError);
  const otherError = view === "ready" && pub.lastError && !slugErrorText(pub.lastError) ? pub.lastError.message : null;

  const checkSlug = (): boolean => {
    if (isValidSlug(slug)) return true;
    setFieldError(SLUG_RULE_TEXT);
    return false;
  };

  const publish = async () => {
    if (!checkSlug()) return;
    setOldAddressLive(false);
    const outcome = await pub.publish(slug);
    if (!outcome) return;
    setOldAddressLive(outcome.oldAddressStillLive);
    emitAppEvent({ type: "export.done", kind: "publish" });
    notifications.success("Board published");
  };

  const rename = async () => {
    if (!checkSlug()) return;
    setOldAddressLive(false);
    const outcome = await pub.rename(slug);
    if (!outcome) return;
    setOldAddressLive(outcome.oldAddressStillLive);
    notifications.success(`Moved to /b/${outcome.slug}`);
  };

  const unpublish = async () => {
    setConfirming(false);
    if (await pub.unpublish()) notifications.success("Board unpublished");
  };

  const shownSlug = publishedSlug ?? slug;
  // Only a publication has an address to copy or open; before one exists the
  // field says what it would be.
  const address = isPublished ? publicAddress(PUBLIC_SITE_BASE, shownSlug) : null;
  const addressPrefix = `${PUBLIC_SITE_BASE.replace(/\/+$/, "")}/b/`;
  const showField = (view === "ready" || view === "too-large" || isPublished) && view !== "suspended";
  const switchDisabled = pub.busy || view === "local-only" || view === "loading" || view === "suspended" || view === "unavailable";
  const progressText = pub.progress && pub.progress.total > 0 ? `Preparing images ${pub.progress.done}/${pub.progress.total}…` : null;

  let status: string | null = null;
  if (isPublished) {
    status =
      republish?.phase === "pending" || republish?.phase === "updating"
        ? "Published · updating…"
        : `Published · updated ${relativeTime(publication?.updatedAt)}`;
  }

  return (
    <section className="space-y-2 text-sm" data-testid="publish-panel" data-state={view}>
      <h3 className="font-semibold">Publish</h3>
      <p className="text-xs text-text-secondary">
        {view === "unavailable"
          ? "One permanent, public, read-only link to this board."
          : "One permanent, public, read-only link to this board. Separate from share links, which keep working as they are."}
      </p>
      {view === "unavailable" ? (
        <div role="alert" className="text-error">
          Couldn't load publishing state for this board.{" "}
          <button type="button" className="btn btn-sm btn-secondary" onClick={() => void pub.reload()}>
            Try again
          </button>
        </div>
      ) : (
        <>
          {view !== "no-team" && (
            <label className="flex items-center gap-2">
              <input
                type="checkbox"
                role="switch"
                data-testid="publish-switch"
                checked={isPublished}
                disabled={switchDisabled}
                onChange={(e) => (e.target.checked ? void publish() : setConfirming(true))}
              />
              Published
              {pub.busy && (
                <span className="inline-flex items-center">
                  <Loader2 size={14} aria-hidden className="animate-spin" />
                  <span className="sr-only">{progressText ?? "Publishing…"}</span>
                </span>
              )}
            </label>
          )}
          {confirming && (
            <div role="alertdialog" aria-label="Unpublish this board?" className="rounded-md border border-border p-2" data-testid="unpublish-confirm">
              <p className="font-medium">Unpublish this board?</p>
              <p className="text-xs">{UNPUBLISH_WARNING}</p>
              <div className="mt-2 flex justify-end gap-2">
                <button type="button" className="btn btn-sm btn-ghost" onClick={() => setConfirming(false)}>
                  Cancel
                </button>
                <button type="button" className="btn btn-sm btn-danger" data-testid="unpublish-confirm-button" onClick={() => void unpublish()}>
                  Unpublish
                </button>
              </div>
            </div>
          )}
          {pub.state?.teamName && <p className="text-xs text-text-secondary">Published under your team {pub.state.teamName}.</p>}
          {view === "suspended" && <p className="text-error">Suspended by Quenza — contact {SUPPORT_EMAIL}</p>}
          {view !== "suspended" && status && <p data-testid="publish-status">{status}</p>}
          {showField && (
            <div className="space-y-1">
              <label className="block text-xs font-medium" htmlFor="publish-slug">
                Address
              </label>
              <div className="flex items-center gap-1">
              <span className="shrink-0 text-xs text-text-secondary" data-testid="publish-address-prefix">{addressPrefix}</span>
              <input
                id="publish-slug"
                data-testid="publish-slug"
                className="block min-w-0 flex-1 rounded-md border border-input bg-surface px-2 py-1"
                value={slug}
                aria-invalid={slugError ? true : undefined}
                onChange={(e) => {
                  setSlug(e.target.value);
                  setFieldError(null);
                  if (slugErrorText(pub.lastError)) pub.clearLastError();
                }}
              />
              </div>
              {slugError && (
                <p role="alert" className="text-xs text-error" data-testid="publish-slug-error">
                  {slugError}
                </p>
              )}
              {isPublished && publishedSlug !== slug && (
                <>
                  <button type="button" className="btn btn-sm btn-secondary" disabled={pub.busy} data-testid="publish-save-address" onClick={() => void rename()}>
                    Save address
                  </button>
                  {!slugError && <p className="text-xs text-warning">{MOVED_WARNING}</p>}
                </>
              )}
              {address && (
                <div className="flex items-center gap-2">
                  <code className="break-all text-xs" data-testid="publish-address">
                    {address}
                  </code>
                  <button
                    type="button"
                    className="btn btn-sm btn-ghost"
                    onClick={() =>
                      clipboardAdapter.writeText(address).then(
                        () => setCopied("Link copied"),
                        () => setCopied("Could not copy the link"),
                      )
                    }
                  >
                    {copied ?? "Copy link"}
                  </button>
                  <button type="button" className="btn btn-sm btn-ghost" onClick={() => void openUrl(address).catch(() => undefined)}>
                    Open
                  </button>
                </div>
              )}
              {oldAddressLive && <p className="text-xs text-warning">{OLD_ADDRESS_LIVE}</p>}
            </div>
          )}
          {view === "local-only" && <p>Sync this board to publish it.</p>}
          {view === "no-team" && (
            <p data-testid="publish-no-team">
              {userTeam === null
                ? "Share this board with a team first: a board is published under its team, and publishing never picks a team by itself."
                : `Add this board to your team${userTeam ? ` ${userTeam}` : ""} first, with “Add to Team” in the board’s menu: a board is published under its team, and publishing never picks a team by itself.`}
            </p>
          )}
          {view === "too-large" && <p className="text-error">{pub.lastError?.message}</p>}
          {progressText ? <p className="text-xs">{progressText}</p> : pub.renditionNotice && <p className="text-xs text-warning" data-testid="publish-rendition-notice">{pub.renditionNotice}</p>}
          {otherError && (
            <p role="alert" className="text-error" data-testid="publish-error">
              {otherError}
            </p>
          )}
        </>
      )}
    </section>
  );
}
