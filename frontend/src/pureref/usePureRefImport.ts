import { useCallback, useRef, useState, useSyncExternalStore } from "react";
import { toast } from "sonner";
import { fileAdapter } from "../adapters/fileAdapter";
import { invoke } from "../bridge";
import { loadBoardData, refreshBoardList } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { createImageBackend, imageSaveHints } from "../images/imageBackend";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import { useSettingsStore } from "../settings/settingsStore";
import { StorageService } from "../storage/StorageService";
import type { Board } from "../storage/types";
import { PureRefParseError } from "./errors";
import { importPureRefBoard, importSummary, pureRefBoardName, type ImportDeps } from "./importBoard";
import { PureRefImportIncompleteError, PureRefImportRefusedError } from "./mapping";

const logger = createBridgedLogger({ module: "pureref" });
const FAILED_TITLE = "Couldn't import PureRef board";

// One import at a time in the whole page: the dialog and a drop share it.
let importing = false;
const listeners = new Set<() => void>();

function setImporting(value: boolean): void {
  importing = value;
  for (const listener of listeners) listener();
}

export function isPureRefImportRunning(): boolean {
  return importing;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

let toastCounter = 0;

function defaultDeps(): ImportDeps<Board> {
  return {
    createBoard: (name) => StorageService.createBoard(name),
    saveBoard: (board, elements) => StorageService.saveBoard({ board, elements: elements as never, viewport: { zoom: 1, panX: 0, panY: 0 } }),
    deleteBoard: (boardId) => StorageService.deleteBoard(boardId),
    imageBackend: createImageBackend(),
    saveHints: () => imageSaveHints(useSettingsStore.getState().settings.imageFormat),
    logError: (message, error) => logger.error(message, error),
  };
}

/** Imports one `.pur` file as a new board and tells the user how it went; true when a board was made. */
export async function importPureRefFile(bytes: Uint8Array, fileName: string, deps: Partial<ImportDeps<Board>> = {}): Promise<boolean> {
  if (importing) {
    notifications.error(FAILED_TITLE, "Another PureRef board is still importing. Try again when it has finished.");
    return false;
  }
  setImporting(true);
  const name = pureRefBoardName(fileName);
  const toastId = `pureref-import-${++toastCounter}`;
  toast.loading(`Importing “${name}”`, { id: toastId, duration: Number.POSITIVE_INFINITY });
  try {
    const result = await importPureRefBoard(bytes, fileName, {
      ...defaultDeps(),
      ...deps,
      onProgress: (stored, total) => toast.loading(`Importing “${name}”`, { id: toastId, description: `${stored} of ${total} images`, duration: Number.POSITIVE_INFINITY }),
    });
    try {
      await refreshBoardList("pureref-import");
      await loadBoardData(result.board.id);
      // A PureRef board lies wherever PureRef had it: open it fitted to its
      // content rather than at 100 % on a corner of it.
      const open = useBoardStore.getState();
      if (open.currentBoard?.id === result.board.id && open.elements.length > 0) open.resetViewport();
    } catch (error) {
      logger.error("[usePureRefImport] imported board could not be opened", error);
    }
    notifications.success(`Imported “${name}”`, importSummary(result));
    return true;
  } catch (error) {
    if (error instanceof PureRefParseError || error instanceof PureRefImportRefusedError || error instanceof PureRefImportIncompleteError) {
      notifications.error(FAILED_TITLE, error.message);
    } else {
      logger.error("[usePureRefImport] import failed", error);
      notifications.error(FAILED_TITLE, "The board could not be saved, so nothing was kept. Please try again.");
    }
    return false;
  } finally {
    toast.dismiss(toastId);
    setImporting(false);
  }
}

export function usePureRefImport() {
  const [isDialogOpen, setDialogOpen] = useState(false);
  const isImporting = useSyncExternalStore(subscribe, isPureRefImportRunning, isPureRefImportRunning);
  const picking = useRef(false);

  const openDialog = useCallback(() => setDialogOpen(true), []);
  const closeDialog = useCallback(() => setDialogOpen(false), []);
  const importFile = useCallback((bytes: Uint8Array, name: string) => importPureRefFile(bytes, name), []);

  const chooseFileAndImport = useCallback(async () => {
    if (picking.current || importing) return;
    picking.current = true;
    let path: string | null = null;
    let bytes: Uint8Array;
    try {
      const chosen = await invoke<string | string[] | null>("plugin:dialog|open", {
        options: { title: "Import PureRef Board", multiple: false, filters: [{ name: "PureRef board", extensions: ["pur"] }] },
      });
      path = Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
      if (path === null) return;
      bytes = await fileAdapter.readFile(path);
    } catch (error) {
      logger.warn("PureRef file could not be read", error);
      notifications.error(FAILED_TITLE, "The file could not be read.");
      return;
    } finally {
      picking.current = false;
    }
    setDialogOpen(false);
    await importPureRefFile(bytes, path);
  }, []);

  return { isDialogOpen, openDialog, closeDialog, isImporting, chooseFileAndImport, importFile };
}
