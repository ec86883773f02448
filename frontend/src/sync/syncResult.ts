import { z } from "zod";

// What the native sync commands answer, read strictly enough that a wrong
// answer is a clear error and loosely enough that a missing list or count
// reads as empty or 0, as the native side leaves empty lists out.

const list = <T extends z.ZodType>(item: T) =>
  z
    .array(item)
    .nullish()
    .transform((v) => v ?? []);
const count = z
  .number()
  .nonnegative()
  .nullish()
  .transform((v) => v ?? 0);
const flag = z
  .boolean()
  .nullish()
  .transform((v) => v ?? false);
const optionalText = z
  .string()
  .nullish()
  .transform((v) => v ?? undefined);
const version = z
  .number()
  .nullish()
  .transform((v) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.trunc(v) : -1));

export const KNOWN_CONFLICT_TYPES = ["both_modified", "deleted_remotely", "deleted_locally", "version_mismatch"] as const;

export const syncConflictSchema = z.object({
  boardId: z.string().min(1),
  /** Any other value than the four known kinds is shown as a generic conflict. */
  type: z.string().catch("conflict"),
  boardName: z
    .string()
    .nullish()
    .transform((v) => v ?? ""),
  /** -1 when unknown. */
  localVersion: version,
  remoteVersion: version,
  localModifiedAt: optionalText,
  remoteModifiedAt: optionalText,
  detectedAt: optionalText,
  resolution: optionalText,
  conflictCopyId: optionalText,
});
export type SyncConflict = z.output<typeof syncConflictSchema>;

const syncErrorSchema = z.looseObject({
  message: z.string(),
  code: optionalText,
  itemId: optionalText,
});

const boardRefSchema = z.looseObject({
  boardId: z
    .string()
    .nullish()
    .transform((v) => v ?? ""),
  boardName: z
    .string()
    .nullish()
    .transform((v) => v ?? ""),
});

const orphanSchema = boardRefSchema.extend({ quarantinedFile: optionalText });

const quarantinedFileSchema = boardRefSchema.extend({ quarantinedFile: z.string() });

export const REJECTED_IMAGE_CAUSES = ["oversize", "fileTooLarge", "unsupportedType", "unreadable", "cloudRefused"] as const;

const rejectedImageSchema = boardRefSchema.extend({
  fileName: z.string(),
  reason: z.string(),
  cause: z.string(),
  blocksSync: flag,
});

export const syncResultSchema = z.object({
  success: z.boolean(),
  syncedAt: optionalText,
  itemsSynced: count,
  conflicts: list(syncConflictSchema),
  errors: list(syncErrorSchema),
  deferred: count,
  boardsDeleted: count,
  boardsAutoDeleted: count,
  /** Absent (rather than empty) when the native side sent only the count. */
  autoDeletedBoards: z
    .array(orphanSchema)
    .nullish()
    .transform((v) => v ?? undefined),
  orphanedBoards: list(orphanSchema),
  autoDeleteOrphanedBoardsEnabled: flag,
  orphanCheckSkipped: flag,
  revokedBoards: list(boardRefSchema),
  quarantinedBoardFiles: list(quarantinedFileSchema),
  boardsWithStalledUpdates: list(boardRefSchema),
  oversizedBoardFiles: list(boardRefSchema),
  rejectedImages: list(rejectedImageSchema),
  /** Only the page's own failure results carry this: the text of the failed call. */
  error: optionalText,
});
export type SyncResult = z.output<typeof syncResultSchema>;
export type RejectedImage = SyncResult["rejectedImages"][number];
export type OrphanedBoard = SyncResult["orphanedBoards"][number];

export class UnreadableSyncAnswer extends Error {
  constructor(what: string, detail: string) {
    super(`The ${what} answer could not be read: ${detail}`);
    this.name = "UnreadableSyncAnswer";
  }
}

function issuesText(error: z.ZodError): string {
  return error.issues
    .slice(0, 3)
    .map((i) => (i.path.length ? `${i.path.join(".")}: ${i.message}` : i.message))
    .join("; ");
}

/** Reads a sync command's answer; throws `UnreadableSyncAnswer` naming the command when it does not fit. */
export function readSyncResult(value: unknown, command = "sync"): SyncResult {
  const parsed = syncResultSchema.safeParse(value);
  if (!parsed.success) throw new UnreadableSyncAnswer(command, issuesText(parsed.error));
  return parsed.data;
}

/** The result a failed sync call completes with: nothing synced, the failure's text as the error. */
export function failureResult(error: string): SyncResult {
  return readSyncResult({ success: false, conflicts: [], error });
}

/** A result failed when it says so or lists errors. */
export function resultFailed(result: SyncResult): boolean {
  return !result.success || result.errors.length > 0;
}

export const syncProgressSchema = z.object({
  phase: z.enum(["download", "upload", "complete"]),
  current: count,
  total: count,
  currentItem: optionalText,
});
export type SyncProgressEvent = z.output<typeof syncProgressSchema>;

/** A "sync-progress" payload, or null when it does not fit. */
export function readSyncProgress(value: unknown): SyncProgressEvent | null {
  const parsed = syncProgressSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

export const SYNC_CONFLICTS_EVENT = "sync-conflicts";

const syncConflictsEventSchema = z.object({ conflicts: z.array(syncConflictSchema) });

/** The conflicts of a "sync-conflicts" payload (a sync whose answer no page call reads), or null when it does not fit. */
export function readSyncConflictsEvent(value: unknown): SyncConflict[] | null {
  const parsed = syncConflictsEventSchema.safeParse(value);
  return parsed.success ? parsed.data.conflicts : null;
}
