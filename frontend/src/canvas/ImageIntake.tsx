import { useEffect, useRef, useState } from "react";
import { useAdapters } from "../adapters";
import { useIsCoarsePointer } from "../platform/platform";
import { isModalOpen } from "../ui/dialogStore";
import { useBoardStore } from "../boards/boardStore";
import { invoke } from "../bridge";
import { getCreationPosition } from "./editorActions";
import { pasteTextAsElement, setClipboardDeps } from "../elements/clipboard/clipboard";
import { notifications } from "../notifications/notifications";
import { importPureRefFile } from "../pureref/usePureRefImport";
import { useSettingsStore } from "../settings/settingsStore";
import { createImageBackend, imageSaveHints } from "../images/imageBackend";
import { COLUMN_PICKER_EXTENSIONS, installImageIntake, type ImageIntake as Intake, type Point } from "../images/imageIntake";
import { createImageUploadService } from "../images/imageUpload";

/** Sent by the add-image shortcut (and the toolbar's image tool): opens the file input. */
export const IMAGE_UPLOAD_EVENT = "quenza:trigger-image-upload";

let active: Intake | null = null;

/** A double-click on empty canvas: every chosen image goes to that board point. */
export function pickImagesAt(at: Point): void {
  void active?.pickImages(() => at);
}

const board = () => useBoardStore.getState();
const isViewOnly = () => board().sharedBoardAccess?.readOnly === true;

export interface ImageIntakeProps {
  isPanning?: () => boolean;
}

/**
 * Drops, pastes, the toolbar's file input and the file dialogs for the open
 * board's canvas, with the drop overlay and the empty-board prompt.
 */
export function ImageIntake({ isPanning }: ImageIntakeProps) {
  const adapters = useAdapters();
  const hasBoard = useBoardStore((s) => s.currentBoard !== null);
  const viewOnly = useBoardStore((s) => s.sharedBoardAccess?.readOnly === true);
  // A board whose only elements could not be shown is not empty: its notice says so.
  const empty = useBoardStore(
    (s) => s.currentBoard !== null && !s.isLoading && s.elements.length === 0 && s.uploadingImages.size === 0 && s.keptAsideElements.length === 0,
  );
  const coarse = useIsCoarsePointer();
  const [dragging, setDragging] = useState(false);
  const [intake, setIntake] = useState<Intake | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const panning = useRef(isPanning);
  panning.current = isPanning;

  // One upload service per canvas, not per board.
  const [upload] = useState(() =>
    createImageUploadService({
      backend: createImageBackend(adapters.imageStorage),
      store: useBoardStore,
      notices: notifications,
      saveHints: () => imageSaveHints(useSettingsStore.getState().settings.imageFormat),
      sizePreset: () => useSettingsStore.getState().settings.initialImageSize,
    }),
  );
  useEffect(() => () => upload.dispose(), [upload]);

  useEffect(() => {
    if (!hasBoard) return;
    const installed = installImageIntake({
      upload,
      file: adapters.file,
      clipboard: adapters.clipboard,
      dragDrop: adapters.dragDrop,
      openDialog: (options) => invoke<string | string[] | null>("plugin:dialog|open", { options }),
      store: useBoardStore,
      isViewOnly,
      isModalOpen,
      isPanning: () => panning.current?.() ?? false,
      pasteText: (text) => pasteTextAsElement(text),
      importPureRef: (bytes, name) => importPureRefFile(bytes, name),
      creationPosition: () => getCreationPosition(),
      setDragging,
      notices: notifications,
      sizePreset: () => useSettingsStore.getState().settings.initialImageSize,
    });
    active = installed;
    setIntake(installed);
    setClipboardDeps({ pastePicture: () => installed.pastePlatformPicture() });
    return () => {
      setClipboardDeps({ pastePicture: undefined });
      installed.dispose();
      if (active === installed) active = null;
      setIntake(null);
    };
  }, [hasBoard, upload, adapters]);

  const disabled = !hasBoard || viewOnly;
  useEffect(() => {
    const onTrigger = (event: Event) => {
      if (disabled) return;
      // A column's add menu names where its images go: they come through
      // the native dialog, all at that point.
      const at = (event as CustomEvent<{ position?: Point } | null>).detail?.position;
      if (at && Number.isFinite(at.x) && Number.isFinite(at.y)) {
        void active?.pickImages(() => ({ x: at.x, y: at.y }), COLUMN_PICKER_EXTENSIONS);
        return;
      }
      input.current?.click();
    };
    document.addEventListener(IMAGE_UPLOAD_EVENT, onTrigger);
    return () => document.removeEventListener(IMAGE_UPLOAD_EVENT, onTrigger);
  }, [disabled]);

  const onChosen = (e: React.ChangeEvent<HTMLInputElement>) => {
    const el = e.currentTarget;
    const files = Array.from(el.files ?? []);
    const done = () => {
      el.value = "";
    };
    if (!intake || files.length === 0) return done();
    void intake.uploadChosenFiles(files).finally(done);
  };

  const pickFromPrompt = () => {
    const { panX, panY } = board().viewport;
    void intake?.pickImages(() => ({ x: panX, y: panY }));
  };

  return (
    <>
      <input
        ref={input}
        type="file"
        accept="image/*"
        multiple
        hidden
        aria-label="Upload images"
        data-testid="image-file-input"
        disabled={disabled}
        onChange={onChosen}
      />
      {empty && (
        // Low on the canvas and transparent to the pointer but for its button,
        // so the first element can be made anywhere on the empty board.
        <div data-testid="empty-board-prompt" style={{ position: "absolute", left: 0, right: 0, bottom: 72, display: "flex", justifyContent: "center", pointerEvents: "none" }}>
          <div data-keep-clear className="rounded-lg border border-border bg-surface px-6 py-4 text-center shadow-md">
            <p className="font-semibold">Nothing on this board yet</p>
            {viewOnly ? (
              <p className="text-sm">You have view-only access to this board.</p>
            ) : (
              <>
                <p className="text-sm">{coarse ? "Use the Image button in the toolbar." : "Drop images here, or paste with Ctrl+V."}</p>
                <button type="button" className="btn btn-sm btn-primary mt-3" data-testid="empty-board-choose-files" style={{ pointerEvents: "auto" }} onClick={pickFromPrompt}>
                  Choose files
                </button>
              </>
            )}
          </div>
        </div>
      )}
      {dragging && (
        <div
          data-testid="drop-overlay"
          style={{
            position: "fixed",
            inset: 0,
            zIndex: 50,
            pointerEvents: "none",
            border: "3px dashed var(--primary)",
            background: "var(--selection-bg)",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          <div className="rounded-lg bg-surface px-6 py-4 text-lg font-semibold shadow-md">Drop images here</div>
        </div>
      )}
    </>
  );
}
