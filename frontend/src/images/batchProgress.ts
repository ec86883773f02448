import { toast } from "sonner";
import type { FailureReason } from "./imageTypes";

// Every import of several images shares one progress toast and ends with one
// summary that replaces it, whatever the images came from.

export interface BatchSkips {
  rejectedCount?: number;
  rejectedExtensions?: readonly string[];
  remoteCount?: number;
  fileLinkCount?: number;
}

export type SummaryType = "success" | "warning" | "error";

export interface BatchSummary {
  type: SummaryType;
  title: string;
  message: string;
}

const images = (n: number) => (n === 1 ? "image" : "images");

export function skipNotes(skips: BatchSkips): string[] {
  const notes: string[] = [];
  const rejected = skips.rejectedCount ?? 0;
  if (rejected > 0) notes.push(`${rejected} skipped (${[...new Set(skips.rejectedExtensions ?? [])].join(", ")}).`);
  if ((skips.remoteCount ?? 0) > 0) notes.push(`${skips.remoteCount} skipped (dragged from a browser).`);
  if ((skips.fileLinkCount ?? 0) > 0) notes.push(`${skips.fileLinkCount} skipped (dropped as a link, not a file).`);
  return notes;
}

const NAMES_SHOWN = 8;

/** "Not added: a.png, b.jpg and 3 more." for the failures that name their file. */
export function notAddedNote(reasons: readonly FailureReason[]): string | null {
  const names = reasons.map((r) => r.fileName).filter((n): n is string => typeof n === "string" && n !== "");
  if (names.length === 0) return null;
  const shown = names.slice(0, NAMES_SHOWN).join(", ");
  const more = names.length - NAMES_SHOWN;
  return `Not added: ${shown}${more > 0 ? ` and ${more} more` : ""}.`;
}

/** The toast that ends a batch, or null when nothing was tried and nothing skipped. */
export function batchSummary(total: number, succeeded: number, failed: number, reasons: readonly FailureReason[], skips: BatchSkips = {}): BatchSummary | null {
  const notAdded = failed > 0 && !(failed === 1 && reasons.length === 1 && succeeded === 0) ? notAddedNote(reasons) : null;
  const notes = [...(notAdded ? [notAdded] : []), ...skipNotes(skips)];
  const withNotes = (message: string) => [message, ...notes].join(" ");
  if (total === 0) return notes.length === 0 ? null : { type: "warning", title: "Nothing Imported", message: notes.join(" ") };
  const summaries = [...new Set(reasons.map((r) => r.summary))];
  const suffix =
    reasons.length === 0 ? "" : `: ${summaries.join("; ")}${reasons.length < failed ? ` (${reasons.length} of ${failed})` : ""}`;
  if (succeeded === 0) {
    if (failed === 1 && reasons.length === 1) return { type: "error", title: reasons[0].title, message: withNotes(reasons[0].message) };
    const message = reasons.length === 0 ? `Failed to upload ${failed} ${images(failed)}. Please try again.` : `Failed to upload ${failed} ${images(failed)}${suffix}.`;
    return { type: "error", title: "Upload Failed", message: withNotes(message) };
  }
  if (failed > 0) {
    return {
      type: "warning",
      title: "Import Complete",
      message: withNotes(`${succeeded} of ${total} ${images(total)} imported successfully. ${failed} failed${suffix}.`),
    };
  }
  return { type: "success", title: "Import Complete", message: withNotes(`${succeeded} ${images(succeeded)} imported successfully.`) };
}

export function progressPercent(done: number, total: number): number {
  return total === 0 ? 100 : Math.min(100, Math.round((done / total) * 100));
}

export interface BatchToasts {
  loading(id: string, title: string, label: string, percent: number): void;
  summary(id: string, summary: BatchSummary, duration: number): void;
  dismiss(id: string): void;
}

export const sonnerBatchToasts: BatchToasts = {
  loading(id, title, label, percent) {
    toast.loading(title, { id, description: `${label} (${percent}%)`, duration: Number.POSITIVE_INFINITY });
  },
  summary(id, summary, duration) {
    toast[summary.type](summary.title, { id, description: summary.message, duration });
  },
  dismiss(id) {
    toast.dismiss(id);
  },
};

export interface BatchProgress {
  succeeded(): void;
  failed(): void;
  noteFailureReason(reason: FailureReason): void;
  finish(skips?: BatchSkips): void;
  dismiss(): void;
}

export const SUMMARY_DURATION_MS = 5000;

let batchCounter = 0;

export function startBatch(total: number, toasts: BatchToasts | null = sonnerBatchToasts): BatchProgress {
  if (typeof total !== "number" || !Number.isFinite(total) || total < 0) {
    throw new Error(`batch total must be a non-negative number, got ${total}`);
  }
  let succeeded = 0;
  let failed = 0;
  let finished = false;
  const reasons: FailureReason[] = [];
  const id = total >= 2 ? `batch-import-${++batchCounter}` : null;
  const refresh = () => {
    if (id === null || toasts === null || finished) return;
    const done = succeeded + failed;
    toasts.loading(id, "Upload in progress", `${done} of ${total} ${images(total)}`, progressPercent(done, total));
  };
  refresh();
  return {
    succeeded() {
      succeeded++;
      refresh();
    },
    failed() {
      failed++;
      refresh();
    },
    noteFailureReason(reason) {
      reasons.push(reason);
    },
    finish(skips = {}) {
      if (finished) return;
      finished = true;
      const summary = batchSummary(total, succeeded, failed, reasons, skips);
      if (toasts === null) return;
      const toastId = id ?? `batch-import-${++batchCounter}`;
      if (summary) toasts.summary(toastId, summary, SUMMARY_DURATION_MS);
      else if (id !== null) toasts.dismiss(id);
    },
    dismiss() {
      if (finished) return;
      finished = true;
      if (id !== null && toasts !== null) toasts.dismiss(id);
    },
  };
}

/** For callers without notifications: counts nothing and shows nothing. */
export const NO_BATCH: BatchProgress = {
  succeeded() {},
  failed() {},
  noteFailureReason() {},
  finish() {},
  dismiss() {},
};
