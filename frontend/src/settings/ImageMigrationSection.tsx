import { useEffect, useState } from "react";
import { eventsAdapter } from "../adapters/eventsAdapter";
import type { EventsAdapter } from "../adapters/types";
import { invoke } from "../bridge";
import { getErrorMessage } from "../errors/errorMessage";

// Thumbnails for images stored before thumbnails existed. The native side
// does the work and reports through "image-migration-progress"; this section
// only starts it and shows what it hears.

export const MIGRATION_PROGRESS_EVENT = "image-migration-progress";

export interface MigrationProgress {
  phase: "scanning" | "processing" | "complete" | "error";
  processed: number;
  total: number;
  current_image?: string | null;
  error?: string | null;
}

export interface MigrationResult {
  thumbnails_generated: number;
  skipped: number;
  errors: number;
  error_messages: string[];
}

export interface MigrationState {
  running: boolean;
  progress: MigrationProgress | null;
  result: MigrationResult | null;
  failure: string | null;
}

export const IDLE_MIGRATION: MigrationState = { running: false, progress: null, result: null, failure: null };

/** The section's state after one progress event. */
export function applyProgress(state: MigrationState, progress: MigrationProgress): MigrationState {
  switch (progress.phase) {
    case "complete":
      return { ...state, progress, running: false };
    case "error":
      return { ...state, progress, running: false, failure: progress.error || "Unknown error occurred" };
    default:
      // A run started before the section was opened is still a run.
      return { ...state, progress, running: true };
  }
}

/** The status line while a run reports progress. */
export function progressText(progress: MigrationProgress): string | null {
  if (progress.phase === "scanning") return "Scanning boards...";
  if (progress.phase === "processing") return `Processing ${progress.processed} of ${progress.total} images...`;
  return null;
}

export function progressPercent(progress: MigrationProgress): number | null {
  if (progress.phase !== "processing" || !(progress.total > 0)) return null;
  return Math.round((progress.processed / progress.total) * 100);
}

function isProgress(value: unknown): value is MigrationProgress {
  return typeof value === "object" && value !== null && typeof (value as { phase?: unknown }).phase === "string";
}

export function ImageMigrationSection({
  events = eventsAdapter,
  migrate = () => invoke<MigrationResult>("migrate_images"),
}: {
  events?: EventsAdapter;
  migrate?: () => Promise<MigrationResult>;
}) {
  const [state, setState] = useState<MigrationState>(IDLE_MIGRATION);

  useEffect(
    () =>
      events.listen<unknown>(MIGRATION_PROGRESS_EVENT, (payload) => {
        if (isProgress(payload)) setState((s) => applyProgress(s, payload));
      }),
    [events],
  );

  const start = () => {
    setState({ running: true, progress: null, result: null, failure: null });
    migrate().then(
      // The answer comes when the work is done, so it ends the run even if the last event was missed.
      (result) => setState((s) => ({ ...s, result, running: false })),
      (error) => setState((s) => ({ ...s, running: false, failure: getErrorMessage(error) })),
    );
  };

  const { running, progress, result, failure } = state;
  const text = progress ? progressText(progress) : null;
  const percent = progress ? progressPercent(progress) : null;

  return (
    <section data-testid="image-migration">
      <h3 className="font-semibold">Optimize Existing Images</h3>
      {running && progress && text ? (
        <div role="status" className="mt-1 text-xs">
          <span className="inline-flex items-center gap-2">
            <span aria-hidden className="inline-block h-3 w-3 animate-spin rounded-full border-2 border-primary border-t-transparent" />
            <span data-testid="image-migration-progress">{text}</span>
          </span>
          {percent !== null && (
            <div className="mt-1 h-1.5 w-full rounded-full bg-surface-secondary" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
              <div className="h-1.5 rounded-full bg-primary" style={{ width: `${percent}%` }} />
            </div>
          )}
        </div>
      ) : failure ? (
        <div role="alert" className="mt-1 text-xs">
          <p className="font-medium text-error">Migration Failed</p>
          <p data-testid="image-migration-failure">{failure}</p>
          <button type="button" className="btn btn-xs btn-ghost mt-1" onClick={() => setState(IDLE_MIGRATION)}>
            Try Again
          </button>
        </div>
      ) : result && !running ? (
        <div role="status" className="mt-1 text-xs">
          <p className="font-medium">Migration Complete</p>
          <p>{result.thumbnails_generated > 0 ? `${result.thumbnails_generated} thumbnails generated` : "All images already optimized!"}</p>
          {result.errors > 0 && <p className="text-error">{result.errors} errors occurred</p>}
          <button type="button" className="btn btn-xs btn-ghost mt-1" onClick={() => setState((s) => ({ ...s, result: null }))}>
            Dismiss
          </button>
        </div>
      ) : (
        <>
          <p className="mb-2 text-xs text-text-secondary">
            Generate thumbnails for existing images to enable progressive loading. Images will load faster when you have many on the canvas.
          </p>
          <button type="button" className="btn btn-sm btn-ghost" data-testid="image-migration-start" disabled={running} onClick={start}>
            Optimize Images
          </button>
        </>
      )}
    </section>
  );
}
