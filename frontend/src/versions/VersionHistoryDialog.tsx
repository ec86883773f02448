import { useCallback, useEffect, useRef, useState } from "react";
import { getErrorMessage } from "../errors/errorMessage";
import { openUrl } from "../adapters/openUrl";
import { Modal } from "../ui/Modal";
import { countsLine, layoutCaption, summariseLayout, viewBox, type LayoutBox, type LayoutSummary } from "./layoutSummary";
import { nativeSnapshotReader, type SnapshotReader, type SnapshotSummary } from "./snapshots";

const NOTE = "Version history is kept in the cloud, so it covers the synced copy of this board.";

/**
 * The way back to an older version goes through the web edition, so the
 * sentence says where it is; without a configured address it would send the
 * user nowhere, and is left out.
 */
function RestoreHint({ webAddress }: { webAddress: string }) {
  const address = webAddress.trim().replace(/\/+$/, "");
  if (!address) return null;
  return (
    <span data-testid="version-history-web-app">
      {" "}To put an older version back, open this board in the Quenza web app at{" "}
      <button type="button" className="text-primary underline" onClick={() => void openUrl(address).catch(() => undefined)}>
        {address}
      </button>{" "}
      — restoring from the desktop app could be undone by the next sync.
    </span>
  );
}

function createdText(iso: string): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return iso;
  return at.toLocaleString(undefined, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

function dateText(iso: string): string {
  const at = new Date(iso);
  return Number.isNaN(at.getTime()) ? iso : at.toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

function boxFill(kind: LayoutBox["kind"]): { fill: string; opacity?: number } {
  switch (kind) {
    case "image":
      return { fill: "var(--primary)", opacity: 0.35 };
    case "note":
    case "todo":
      return { fill: "var(--surface-secondary)" };
    case "column":
    case "guide":
      return { fill: "none" };
    default:
      return { fill: "var(--border-medium)" };
  }
}

function LayoutDrawing({ summary }: { summary: LayoutSummary }) {
  const [x, y, w, h] = viewBox(summary.bounds!);
  return (
    <svg role="img" aria-label={layoutCaption(summary)} data-testid="version-layout" viewBox={`${x} ${y} ${w} ${h}`} preserveAspectRatio="xMidYMid meet" style={{ display: "block", width: "100%", height: "8rem" }}>
      {summary.boxes.map((b, i) => {
        const { fill, opacity } = boxFill(b.kind);
        return (
          <rect
            key={i}
            data-kind={b.kind}
            x={b.x}
            y={b.y}
            width={b.width}
            height={b.height}
            fill={fill}
            fillOpacity={opacity}
            stroke="var(--border-medium)"
            vectorEffect="non-scaling-stroke"
            transform={b.rotation ? `rotate(${b.rotation} ${b.x + b.width / 2} ${b.y + b.height / 2})` : undefined}
          />
        );
      })}
    </svg>
  );
}

type PreviewState = { kind: "loading" } | { kind: "failed" } | { kind: "ready"; summary: LayoutSummary };

function VersionPreview({ snapshotId, reader }: { snapshotId: string; reader: SnapshotReader }) {
  const [state, setState] = useState<PreviewState>({ kind: "loading" });
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    setState({ kind: "loading" });
    reader.detail(snapshotId).then(
      (detail) => {
        if (!live) return;
        const summary = detail ? summariseLayout(detail.payload) : null;
        setState(summary ? { kind: "ready", summary } : { kind: "failed" });
      },
      () => live && setState({ kind: "failed" }),
    );
    return () => {
      live = false;
    };
  }, [snapshotId, reader, attempt]);
  if (state.kind === "loading") return <p className="text-xs">Loading preview…</p>;
  if (state.kind === "failed")
    return (
      <p className="text-xs" data-testid="version-preview-failed">
        Preview not available right now.{" "}
        <button type="button" className="btn btn-sm btn-ghost" onClick={() => setAttempt((a) => a + 1)}>
          Try again
        </button>
      </p>
    );
  const { summary } = state;
  if (summary.total === 0) return <p className="text-xs">This version is an empty board.</p>;
  return (
    <div className="space-y-1" data-testid="version-preview">
      {summary.bounds ? <LayoutDrawing summary={summary} /> : <p className="text-xs">Nothing in this version can be drawn as a layout.</p>}
      <p className="text-xs" data-testid="version-counts">
        {countsLine(summary.countsByType)}
      </p>
    </div>
  );
}

export interface VersionHistoryDialogProps {
  /** The board's cloud id. */
  boardId: string;
  boardName: string;
  onClose(): void;
  /** The web edition's base address, where older versions are put back; empty when none is configured. */
  webAddress?: string;
  reader?: SnapshotReader;
}

/** The earlier versions of a synced board, each with a preview of its layout. */
export function VersionHistoryDialog({ boardId, boardName, onClose, webAddress = "", reader = nativeSnapshotReader }: VersionHistoryDialogProps) {
  const [rows, setRows] = useState<SnapshotSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const loads = useRef(0);

  const load = useCallback(async () => {
    const mine = ++loads.current;
    setLoading(true);
    try {
      const list = await reader.list(boardId);
      if (mine !== loads.current) return;
      setRows(list);
      setError(null);
      setSelected((s) => (s && list.some((r) => r.id === s) ? s : null));
    } catch (failure) {
      if (mine !== loads.current) return;
      setRows([]);
      setSelected(null);
      setError(getErrorMessage(failure, "Could not load version history") || "Could not load version history");
    } finally {
      if (mine === loads.current) {
        setLoading(false);
        setLoaded(true);
      }
    }
  }, [boardId, reader]);

  useEffect(() => {
    void load();
  }, [load]);

  return (
    <Modal
      title={boardName ? `History of ${boardName}` : "Version history"}
      testId="version-history-dialog"
      onClose={onClose}
      footer={
        <button type="button" className="btn btn-sm btn-secondary" onClick={onClose}>
          Close
        </button>
      }
    >
      <p className="mb-3 text-xs text-text-secondary" data-testid="version-history-note">
        {NOTE}
        <RestoreHint webAddress={webAddress} />
      </p>
      {error && (
        <div role="alert" className="mb-2 text-sm text-error">
          {error}{" "}
          <button type="button" className="btn btn-sm btn-secondary" onClick={() => void load()}>
            Try again
          </button>
        </div>
      )}
      {loading && rows.length === 0 && <p className="text-sm">Loading version history…</p>}
      {loaded && !loading && rows.length === 0 && !error && (
        <p className="text-sm" data-testid="version-history-empty">
          There are no earlier versions of this board yet. A version of a synced board is saved at most once a day.
        </p>
      )}
      <ul className="space-y-2">
        {rows.map((row) => {
          const open = row.id === selected;
          return (
            <li key={row.id} data-testid="version-row" aria-current={open ? "true" : undefined} className={`rounded-md border p-2 text-sm ${open ? "border-primary bg-surface-secondary" : "border-border"}`}>
              <div className="flex items-center gap-2">
                <div className="min-w-0 flex-1">
                  <div className="font-medium">{createdText(row.createdAt)}</div>
                  <div className="text-xs text-text-secondary">
                    {plural(row.elementCount, "item", "items")} · {plural(row.imageCount, "image", "images")} · available until {dateText(row.expiresAt)}
                  </div>
                </div>
                <button type="button" className="btn btn-sm btn-ghost" onClick={() => setSelected(open ? null : row.id)}>
                  {open ? "Hide preview" : "Preview"}
                </button>
              </div>
              {open && <VersionPreview snapshotId={row.id} reader={reader} />}
            </li>
          );
        })}
      </ul>
    </Modal>
  );
}
