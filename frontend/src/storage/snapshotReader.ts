import { z } from "zod";
import { invoke } from "../bridge";
import { isVersionHistoryUnavailableError } from "../errors/classify";
import type { Logger } from "../logging/logger";

// Earlier versions of a synced board, as the backend keeps them. Signed out
// or without a configured cloud there are simply none. The version history
// and the desktop storage adapter read them through the same reader.

const summary = z.object({
  id: z.string(),
  boardId: z.string(),
  createdAt: z.string(),
  expiresAt: z.string(),
  contentHash: z.string(),
  elementCount: z.number(),
  imageCount: z.number(),
});
const detail = z.object({ id: z.string(), boardId: z.string(), createdAt: z.string(), expiresAt: z.string(), payload: z.unknown() });

export type SnapshotSummary = z.infer<typeof summary>;
export type SnapshotDetail = z.infer<typeof detail>;

export interface SnapshotReader {
  list(boardId: string): Promise<SnapshotSummary[]>;
  detail(snapshotId: string): Promise<SnapshotDetail | null>;
}

function failureText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

export function createSnapshotReader(call: (cmd: "list_board_snapshots" | "get_board_snapshot", args: Record<string, string>) => Promise<unknown>, logger: Logger): SnapshotReader {
  return {
    async list(boardId) {
      let answer: unknown;
      try {
        answer = await call("list_board_snapshots", { boardId });
      } catch (error) {
        if (isVersionHistoryUnavailableError(error)) {
          logger.info("Version history unavailable: cloud sync is not configured or signed in");
          return [];
        }
        logger.error("Failed to list board snapshots", failureText(error));
        throw error;
      }
      return z.array(summary).parse(answer);
    },
    async detail(snapshotId) {
      let answer: unknown;
      try {
        answer = await call("get_board_snapshot", { snapshotId });
      } catch (error) {
        if (isVersionHistoryUnavailableError(error)) {
          logger.info("Version history unavailable: cloud sync is not configured or signed in");
          return null;
        }
        logger.error("Failed to get board snapshot", failureText(error));
        throw error;
      }
      if (answer === null || answer === undefined) return null;
      return detail.parse(answer);
    },
  };
}

/** Sends the two snapshot commands over the bridge. */
export function sendSnapshotCommand(cmd: "list_board_snapshots" | "get_board_snapshot", args: Record<string, string>): Promise<unknown> {
  return cmd === "list_board_snapshots" ? invoke(cmd, { boardId: args.boardId }) : invoke(cmd, { snapshotId: args.snapshotId });
}
