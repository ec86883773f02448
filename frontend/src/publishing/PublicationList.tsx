import { useCallback, useEffect, useState } from "react";
import { relativeTime } from "../cloudsync/statusTexts";
import { PUBLIC_SITE_BASE } from "../settings/cloudAddresses";
import { nativePublicationAdapter, type PublicationAdapter } from "./publicationAdapter";
import { toPublicationError } from "./publicationErrors";
import type { PublicationListRow } from "./publicationRecords";
import { UNPUBLISH_WARNING } from "./PublishPanel";
import { publicAddress } from "./slug";

export interface PublicationListProps {
  /** The team's publications (for its admins); without it, the user's own. */
  teamId?: string;
  publications?: PublicationAdapter;
}

function rowDetails(row: PublicationListRow, team: boolean): string {
  let text = row.boardName || "Untitled board";
  if (row.teamName) text += ` · ${row.teamName}`;
  if (team && row.publisherEmail) text += ` · ${row.publisherName || "Unknown"} (${row.publisherEmail})`;
  text += row.status === "published" ? ` · updated ${relativeTime(row.updatedAt)}` : ` · ${row.status} ${relativeTime(row.updatedAt)}`;
  return text;
}

/** "Your published boards", or a team's publications. */
export function PublicationList({ teamId, publications = nativePublicationAdapter }: PublicationListProps) {
  const team = teamId !== undefined;
  const [rows, setRows] = useState<PublicationListRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<PublicationListRow | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      setRows(team ? await publications.listTeamPublications(teamId!) : await publications.listMyPublications());
      setError(null);
    } catch (failure) {
      setError(toPublicationError(failure).message);
    } finally {
      setLoading(false);
    }
  }, [team, teamId, publications]);

  useEffect(() => {
    void load();
  }, [load]);

  const unpublish = async (row: PublicationListRow) => {
    setConfirming(null);
    let failure: string | null = null;
    try {
      await publications.unpublish(row.boardId);
    } catch (e) {
      failure = toPublicationError(e).message;
    }
    await load();
    if (failure) setError(failure);
  };

  return (
    <section className="space-y-2 text-sm" data-testid={team ? "team-publications" : "my-publications"}>
      <h3 className="font-semibold">{team ? "Team publications" : "Your published boards"}</h3>
      {!team && <p className="text-xs text-text-secondary">Boards you have given a permanent, public, read-only link.</p>}
      {error && (
        <p role="alert" className="text-error">
          {error}
        </p>
      )}
      {loading && rows.length === 0 ? (
        <p>Loading…</p>
      ) : (
        !error &&
        rows.length === 0 && <p>{team ? "Nobody on this team has published a board." : "You have not published any boards."}</p>
      )}
      <ul className="space-y-2">
        {rows.map((row) => (
          <li key={row.boardId} className="flex items-start gap-2" data-testid="publication-row">
            <div className="min-w-0 flex-1">
              <div className="break-all font-medium">{publicAddress(PUBLIC_SITE_BASE, row.slug) ?? row.slug}</div>
              <div className="text-xs text-text-secondary">{rowDetails(row, team)}</div>
            </div>
            {row.status === "published" && (
              <button type="button" className="btn btn-sm btn-ghost" onClick={() => setConfirming(row)}>
                Unpublish
              </button>
            )}
          </li>
        ))}
      </ul>
      {confirming && (
        <div role="alertdialog" aria-label="Unpublish" className="rounded-md border border-border p-2">
          <p className="font-medium">Unpublish {confirming.boardName || "this board"}?</p>
          <p className="text-xs">{UNPUBLISH_WARNING}</p>
          <div className="mt-2 flex justify-end gap-2">
            <button type="button" className="btn btn-sm btn-ghost" onClick={() => setConfirming(null)}>
              Cancel
            </button>
            <button type="button" className="btn btn-sm btn-danger" onClick={() => void unpublish(confirming)}>
              Unpublish
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
