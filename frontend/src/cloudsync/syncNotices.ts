import { dropSaveBaseline } from "../boards/boardSave";
import { useBoardStore } from "../boards/boardStore";
import { notify, type Notification } from "../notifications/notifications";
import { useOrphanedBoardsStore } from "../sync/orphanedBoardsStore";
import type { OrphanedBoard, RejectedImage, SyncResult } from "../sync/syncResult";

// What a sync result turns into on screen: notices about boards deleted in
// the cloud, removed access, unreadable, oversized or stalled board files and
// refused images, and closing the open board when it is gone. Each trigger
// runs its own share of these steps, always in this order.

export type NoticeStep =
  | "orphans"
  | "orphanCheckSkipped"
  | "pushedDeletions"
  | "closeIfRevoked"
  | "closeIfAutoDeleted"
  | "revoked"
  | "quarantined"
  | "stalled"
  | "oversized"
  | "rejectedImages";

export const NOTICE_ORDER: readonly NoticeStep[] = [
  "orphans",
  "orphanCheckSkipped",
  "pushedDeletions",
  "closeIfRevoked",
  "closeIfAutoDeleted",
  "revoked",
  "quarantined",
  "stalled",
  "oversized",
  "rejectedImages",
];

export const ALL_NOTICES: ReadonlySet<NoticeStep> = new Set(NOTICE_ORDER);
export const PULL_NOTICES: ReadonlySet<NoticeStep> = new Set(["closeIfRevoked", "closeIfAutoDeleted", "revoked", "quarantined", "stalled", "oversized"]);
/**
 * A pull the realtime channel asked for (a board gone, access changed, what
 * was missed while it was away) stands in for the sync a click would run:
 * the boards deleted in the cloud are marked and told as well.
 */
export const LIVE_PULL_NOTICES: ReadonlySet<NoticeStep> = new Set(["orphans", ...PULL_NOTICES]);
export const SIGN_IN_NOTICES: ReadonlySet<NoticeStep> = new Set(["closeIfRevoked", "revoked", "quarantined", "stalled", "oversized", "rejectedImages"]);
export const REJECTED_IMAGE_NOTICES: ReadonlySet<NoticeStep> = new Set(["rejectedImages"]);

// Shown once per run of the application.
let orphanCheckWarningShown = false;
const oversizedWarned = new Set<string>();

export function resetNoticeMemoryForTests(): void {
  orphanCheckWarningShown = false;
  oversizedWarned.clear();
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The first three names joined, with " and {k} more" for the rest. */
export function namesText(names: readonly string[]): string {
  const shown = names.slice(0, 3).join(", ");
  return names.length > 3 ? `${shown} and ${names.length - 3} more` : shown;
}

function quotedFilesText(files: readonly string[]): string {
  const shown = files
    .slice(0, 3)
    .map((f) => `"${f}"`)
    .join(", ");
  return files.length > 3 ? `${shown} and ${files.length - 3} more` : shown;
}

function orphanNotice(orphans: readonly OrphanedBoard[], autoDeleteEnabled: boolean): Notification {
  const one = orphans.length === 1;
  const it = one ? "it" : "them";
  const advice = autoDeleteEnabled
    ? `Auto-delete kept ${it}: changes here were never uploaded to the cloud, or the board is no longer syncing.`
    : `Turn on auto-delete in Settings → Sync to remove ${it} automatically.`;
  const files = orphans.map((o) => o.quarantinedFile).filter((f): f is string => typeof f === "string" && f.length > 0);
  const copies = files.length ? ` Saved copies of unreadable board files were kept: ${quotedFilesText(files)}.` : "";
  if (one) {
    return { type: "warning", title: `Board "${orphans[0].boardName}" was deleted in the cloud.`, message: `This board still exists locally. ${advice}${copies}`, duration: 10_000 };
  }
  return {
    type: "warning",
    title: `${orphans.length} boards were deleted in the cloud.`,
    message: `${namesText(orphans.map((o) => o.boardName))}. These boards still exist locally. ${advice}${copies}`,
    duration: 10_000,
  };
}

const IMAGE_FIXES: Record<string, string> = {
  oversize: "Resizing it to 10,000 pixels or less on each side will fix it.",
  fileTooLarge: "Saving it as a smaller file, or at a lower quality, will fix it.",
  unsupportedType: "Re-saving it as a JPEG, PNG, WebP or GIF will fix it.",
  unreadable: "Re-exporting it from the program that made it, or replacing it with another copy, will fix it.",
  cloudRefused: "Re-saving it as a JPEG or PNG, at a smaller size, will fix it.",
};

export function rejectedImageNotice(image: RejectedImage): Notification {
  const consequence = image.blocksSync
    ? "but this board cannot finish syncing while it uses that image."
    : "and the rest of this board synced normally -- only that image is missing from the cloud.";
  const fix = IMAGE_FIXES[image.cause];
  return {
    type: "warning",
    title: `An image on "${image.boardName}" cannot be uploaded.`,
    message: `"${image.fileName}" ${image.reason}. Nothing was deleted and the file is still on this computer, ${consequence}${fix ? ` ${fix}` : ""}`,
    duration: 15_000,
  };
}

function closeOpenBoardIfAmong(boards: readonly { boardId: string }[] | undefined): void {
  const open = useBoardStore.getState().currentBoard;
  if (!open || !boards?.some((b) => b.boardId === open.id)) return;
  useBoardStore.getState().clearBoard();
  dropSaveBaseline(open.id);
}

const STEPS: Record<NoticeStep, (r: SyncResult) => void> = {
  orphans(r) {
    const orphans = useOrphanedBoardsStore.getState();
    if (r.orphanedBoards.length) orphans.setOrphanedBoardIds(r.orphanedBoards.map((o) => o.boardId));
    else orphans.clear();
    const removed = r.autoDeletedBoards?.length ?? r.boardsAutoDeleted;
    if (removed > 0) {
      notify({
        type: "success",
        title: `Removed ${removed} ${plural(removed, "board", "boards")} deleted in the cloud.`,
        message: r.autoDeletedBoards ? namesText(r.autoDeletedBoards.map((b) => b.boardName)) : "",
        duration: 5_000,
      });
    }
    if (r.orphanedBoards.length) notify(orphanNotice(r.orphanedBoards, r.autoDeleteOrphanedBoardsEnabled));
  },
  orphanCheckSkipped(r) {
    if (!r.orphanCheckSkipped || orphanCheckWarningShown) return;
    orphanCheckWarningShown = true;
    notify({
      type: "warning",
      title: "Could not check for boards deleted in the cloud.",
      message:
        "Your boards still synced. This check needs a complete answer from the server and did not get one on this network, so nothing was removed from this computer.",
      duration: 8_000,
    });
  },
  pushedDeletions(r) {
    if (r.boardsDeleted > 0) {
      notify({ type: "info", title: `Pushed ${r.boardsDeleted} board ${plural(r.boardsDeleted, "deletion", "deletions")} to cloud.`, duration: 4_000 });
    }
  },
  closeIfRevoked(r) {
    closeOpenBoardIfAmong(r.revokedBoards);
  },
  closeIfAutoDeleted(r) {
    closeOpenBoardIfAmong(r.autoDeletedBoards);
  },
  revoked(r) {
    const n = r.revokedBoards.length;
    if (!n) return;
    const tail = "They are only available while you have access to them.";
    const names = r.revokedBoards.map((b) => b.boardName).filter((name) => name.trim().length > 0);
    notify({
      type: "info",
      title: n === 1 ? "1 shared board was removed from this device." : `${n} shared boards were removed from this device.`,
      message: names.length ? `${namesText(names)}. ${tail}` : tail,
      duration: 8_000,
    });
  },
  quarantined(r) {
    for (const q of r.quarantinedBoardFiles) {
      notify({
        type: "warning",
        title: `Board "${q.boardName}" could not be read on this computer.`,
        message: `Quenza will use the cloud copy if there is one, so any changes in that file that were never uploaded will not be synced. Nothing was deleted: the file was kept as "${q.quarantinedFile}" in your boards folder, so you can recover them by hand.`,
        duration: 15_000,
      });
    }
  },
  stalled(r) {
    const stalled = r.boardsWithStalledUpdates;
    if (!stalled.length) return;
    notify({
      type: "warning",
      title: stalled.length === 1 ? `Board "${stalled[0].boardName}" is not up to date.` : `${stalled.length} boards are not up to date.`,
      message: `${namesText(stalled.map((b) => b.boardName))}. Their files on this computer could not be updated, possibly because another program has them open. Your other boards synced normally, and these will be retried automatically.`,
      duration: 10_000,
    });
  },
  oversized(r) {
    for (const b of r.oversizedBoardFiles) {
      if (oversizedWarned.has(b.boardId)) continue;
      oversizedWarned.add(b.boardId);
      notify({
        type: "warning",
        title: `Board "${b.boardName}" is too large for Quenza to open or sync.`,
        message:
          "Its file on this computer is above the size this app can load, so this board cannot be opened and will not sync. The file is intact in your boards folder and nothing was changed or removed.",
        duration: 15_000,
      });
    }
  },
  rejectedImages(r) {
    for (const image of r.rejectedImages) notify(rejectedImageNotice(image));
  },
};

/** Runs the given steps for a result, in their fixed order. */
export function showSyncNotices(result: SyncResult, steps: ReadonlySet<NoticeStep>): void {
  for (const step of NOTICE_ORDER) {
    if (steps.has(step)) STEPS[step](result);
  }
}
