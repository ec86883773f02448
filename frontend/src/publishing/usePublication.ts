import { useCallback, useEffect, useRef, useState } from "react";
import { createBridgedLogger } from "../logging/logger";
import { onAccessChanged } from "../sync/accessChanges";
import { nativePublicationAdapter, nativeRenditionsAdapter, type PublicationAdapter, type RenditionsAdapter } from "./publicationAdapter";
import { PublicationError, toPublicationError } from "./publicationErrors";
import type { PublishOutcome, PublishState } from "./publicationRecords";

// One open publishing panel: the board's publish state and the actions on
// it. Every action re-reads the state afterwards, also after a failure.

const logger = createBridgedLogger({ module: "Publishing" });

export interface PublicationApi {
  state: PublishState | null;
  readError: PublicationError | null;
  lastError: PublicationError | null;
  busy: boolean;
  progress: { done: number; total: number } | null;
  renditionNotice: string | null;
  reload(): Promise<void>;
  publish(slug: string): Promise<PublishOutcome | null>;
  rename(slug: string): Promise<PublishOutcome | null>;
  unpublish(): Promise<boolean>;
  clearLastError(): void;
}

export function renditionNoticeText(failed: number): string {
  return `${failed} ${failed === 1 ? "image" : "images"} could not be prepared at full quality and will be published from their thumbnails. Publishing again will retry them.`;
}

export function usePublication(
  boardId: string | null,
  synced: boolean,
  publications: PublicationAdapter = nativePublicationAdapter,
  renditions: RenditionsAdapter = nativeRenditionsAdapter,
): PublicationApi {
  const [state, setState] = useState<PublishState | null>(null);
  const [readError, setReadError] = useState<PublicationError | null>(null);
  const [lastError, setLastError] = useState<PublicationError | null>(null);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [renditionNotice, setRenditionNotice] = useState<string | null>(null);
  const reads = useRef(0);

  const reload = useCallback(async () => {
    if (!boardId || !synced) return;
    const mine = ++reads.current;
    try {
      const read = await publications.getBoardPublishState(boardId);
      if (mine !== reads.current) return;
      setState(read);
      setReadError(null);
    } catch (error) {
      if (mine !== reads.current) return;
      logger.warn("usePublication: could not read the publish state", String(error));
      setReadError(toPublicationError(error));
    }
  }, [boardId, synced, publications]);

  useEffect(() => {
    setState(null);
    setReadError(null);
    setLastError(null);
    void reload();
    // The board joining or leaving a team arrives as a change of access.
    return onAccessChanged((kind) => {
      if (kind === "access") void reload();
    });
  }, [reload]);

  const action = useCallback(
    async <T,>(run: (id: string) => Promise<T>): Promise<T | null> => {
      if (!boardId) return null;
      setBusy(true);
      setLastError(null);
      setRenditionNotice(null);
      try {
        return await run(boardId);
      } catch (error) {
        setLastError(toPublicationError(error));
        return null;
      } finally {
        await reload();
        setBusy(false);
      }
    },
    [boardId, reload],
  );

  const prepare = useCallback(
    async (id: string) => {
      try {
        const summary = await renditions.prepareBoard(id, (p) => setProgress(p));
        if (summary.failed > 0) setRenditionNotice(renditionNoticeText(summary.failed));
      } catch (error) {
        logger.warn("usePublication: could not prepare the publication renditions", String(error));
      } finally {
        setProgress(null);
      }
    },
    [renditions],
  );

  return {
    state,
    readError,
    lastError,
    busy,
    progress,
    renditionNotice,
    reload,
    publish: (slug) =>
      action(async (id) => {
        setProgress({ done: 0, total: 0 });
        await prepare(id);
        return publications.publish(id, slug);
      }),
    rename: (slug) =>
      action(async (id) => {
        setProgress({ done: 0, total: 0 });
        await prepare(id);
        return publications.rename(id, slug);
      }),
    unpublish: async () => (await action(async (id) => (await publications.unpublish(id), true))) === true,
    clearLastError: () => setLastError(null),
  };
}
