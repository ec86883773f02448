import { Cloud, Folder, LoaderCircle, TriangleAlert } from "lucide-react";
import type { SyncConflict } from "../sync/syncResult";
import { Modal } from "../ui/Modal";
import type { ResolutionStrategy } from "./syncCommands";
import { conflictDescription, relativeTime } from "./statusTexts";

interface Choice {
  label: string;
  strategy: ResolutionStrategy;
  tone: "primary" | "danger" | "secondary";
}

export function choicesFor(type: string): Choice[] {
  if (type === "deleted_locally") {
    return [
      { label: "Confirm Deletion", strategy: "keep_local", tone: "danger" },
      { label: "Restore from Cloud", strategy: "keep_remote", tone: "primary" },
    ];
  }
  if (type === "deleted_remotely") {
    return [
      { label: "Keep Local", strategy: "keep_local", tone: "primary" },
      { label: "Accept Deletion", strategy: "keep_remote", tone: "danger" },
    ];
  }
  return [
    { label: "Keep Local", strategy: "keep_local", tone: "secondary" },
    { label: "Keep Cloud", strategy: "keep_remote", tone: "secondary" },
    { label: "Keep Both", strategy: "keep_both", tone: "primary" },
  ];
}

function VersionPanel({ title, icon, modifiedAt, version, deleted, testId }: { title: string; icon: React.ReactNode; modifiedAt?: string; version: number; deleted: boolean; testId: string }) {
  return (
    <div data-testid={testId} className="flex-1 rounded-md border border-border p-3 text-sm" style={{ opacity: deleted ? 0.5 : 1 }}>
      <div className="mb-2 flex items-center gap-2 font-medium">
        {icon}
        {title}
      </div>
      {deleted ? (
        <div className="text-text-secondary">Deleted</div>
      ) : (
        <>
          <div className="text-text-secondary">Modified: {relativeTime(modifiedAt)}</div>
          {version >= 0 && <div className="text-text-secondary">Version: v{version}</div>}
        </>
      )}
    </div>
  );
}

/** The local and the cloud version of a board side by side, and the ways to settle which one stays. */
export function ConflictResolverDialog({ conflict, resolving, onResolve, onClose }: { conflict: SyncConflict; resolving: boolean; onResolve(strategy: ResolutionStrategy): void; onClose(): void }) {
  return (
    <Modal title="Sync Conflict Detected" testId="conflict-resolver" onClose={onClose} size="md">
      <div className="flex flex-col gap-3">
        <div className="flex items-center gap-2 font-medium">
          <TriangleAlert aria-hidden size={16} style={{ color: "var(--warning)" }} />
          <span data-testid="conflict-board-name">{conflict.boardName || "Unnamed Board"}</span>
        </div>
        <p data-testid="conflict-description" className="text-sm">
          {conflictDescription(conflict.type, conflict.boardName)}
        </p>
        <div className="flex gap-3">
          <VersionPanel
            testId="conflict-local"
            title="Local Version"
            icon={<Folder aria-hidden size={14} />}
            modifiedAt={conflict.localModifiedAt}
            version={conflict.localVersion}
            deleted={conflict.type === "deleted_locally"}
          />
          <VersionPanel
            testId="conflict-cloud"
            title="Cloud Version"
            icon={<Cloud aria-hidden size={14} />}
            modifiedAt={conflict.remoteModifiedAt}
            version={conflict.remoteVersion}
            deleted={conflict.type === "deleted_remotely"}
          />
        </div>
        <p className="text-xs text-text-secondary">
          <strong>Keep Both</strong> creates a copy so you don't lose any work. You can merge the boards later.
        </p>
        <div className="flex justify-end gap-2">
          {choicesFor(conflict.type).map((choice) => (
            <button
              key={choice.strategy}
              type="button"
              data-testid={`resolve-${choice.strategy}`}
              className={`btn btn-sm btn-${choice.tone}`}
              disabled={resolving}
              onClick={() => onResolve(choice.strategy)}
            >
              {resolving ? (
                <>
                  <LoaderCircle aria-hidden size={12} className="animate-spin" /> Resolving...
                </>
              ) : (
                choice.label
              )}
            </button>
          ))}
        </div>
      </div>
    </Modal>
  );
}
