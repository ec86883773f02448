import { invoke } from "../bridge";
import { createBridgedLogger, type Logger } from "../logging/logger";
import { toPublicationError } from "./publicationErrors";
import {
  readPublicationList,
  readPublishOutcome,
  readPublishState,
  readRegenerateOutcome,
  readRenditions,
  type PublicationListRow,
  type PublishOutcome,
  type PublishState,
  type RegenerateOutcome,
  type RenditionsSummary,
} from "./publicationRecords";

// The door to the native publication commands. Every failure, of the command
// or of reading its answer, comes out as a PublicationError.

export interface PublicationAdapter {
  getBoardPublishState(boardId: string): Promise<PublishState>;
  publish(boardId: string, slug: string): Promise<PublishOutcome>;
  rename(boardId: string, slug: string): Promise<PublishOutcome>;
  regenerate(boardId: string): Promise<RegenerateOutcome>;
  unpublish(boardId: string): Promise<void>;
  listMyPublications(): Promise<PublicationListRow[]>;
  listTeamPublications(teamId: string): Promise<PublicationListRow[]>;
}

async function call<T>(run: () => Promise<unknown>, read: (answer: unknown) => T): Promise<T> {
  let answer: unknown;
  try {
    answer = await run();
  } catch (error) {
    throw toPublicationError(error);
  }
  try {
    return read(answer);
  } catch {
    throw toPublicationError("The publish service sent an answer this version cannot read.");
  }
}

export const nativePublicationAdapter: PublicationAdapter = {
  getBoardPublishState: (boardId) => call(() => invoke("get_board_publish_state", { boardId }), (a) => readPublishState(boardId, a)),
  publish: (boardId, slug) => call(() => invoke("publish_board", { boardId, slug }), readPublishOutcome),
  rename: (boardId, slug) => call(() => invoke("rename_published_board", { boardId, slug }), readPublishOutcome),
  regenerate: (boardId) => call(() => invoke("regenerate_published_board", { boardId }), readRegenerateOutcome),
  unpublish: (boardId) => call(() => invoke("unpublish_board", { boardId }), () => undefined),
  listMyPublications: () => call(() => invoke("list_my_publications"), readPublicationList),
  listTeamPublications: (teamId) => call(() => invoke("list_team_publications", { teamId }), readPublicationList),
};

export interface RenditionsAdapter {
  /** Never fails: trouble counts as nothing considered. */
  prepareBoard(boardId: string, onProgress?: (p: { done: number; total: number }) => void): Promise<RenditionsSummary>;
}

const NOTHING: RenditionsSummary = { considered: 0, prepared: 0, failed: 0 };

export function createRenditionsAdapter(prepare: (boardId: string) => Promise<unknown>, logger: Logger): RenditionsAdapter {
  return {
    async prepareBoard(boardId, onProgress) {
      let summary = NOTHING;
      try {
        const read = readRenditions(await prepare(boardId));
        if (read) summary = read;
        else logger.warn("publication rendition preparation returned an unexpected shape");
      } catch (error) {
        logger.warn("publication rendition preparation failed", String(error));
      }
      onProgress?.({ done: summary.considered, total: summary.considered });
      return summary;
    },
  };
}

export const nativeRenditionsAdapter: RenditionsAdapter = createRenditionsAdapter(
  (boardId) => invoke("prepare_publication_renditions", { boardId }),
  createBridgedLogger({ module: "PublicationRenditions" }),
);
