import type { ClipboardAdapter, DragDropAdapter, DragDropRecord, FileAdapter } from "../adapters/types";
import { isEditableTarget } from "../ui/editableTarget";
import { createBridgedLogger, type Logger } from "../logging/logger";
import { startBatch as startSonnerBatch, type BatchProgress } from "./batchProgress";
import { snapshotForBatchFit, type FitStore } from "./batchFit";
import { dropImagePosition, emptyDropNotice, invalidFileTypeNotice, splitImagesByName, type DropCanvasRect, type DropViewport, type NameSplit } from "./dropClassification";
import { createDropHandler, decodeNaturalSize, uploadImageFiles, VIEW_ONLY_NOTICE, type DropHandler, type FileImportDeps } from "./fileImport";
import type { ImageUploadService } from "./imageUpload";
import { computeInitialImageSize } from "./initialSize";
import { encodeRgbaAsPng, handlePaste, isModalDialogOpen } from "./pasteHandler";

// Every way an image reaches the open board from outside the page, installed
// while a board's canvas is shown: drops from the file manager (reported by
// the shell with paths), drops inside the page (files, links, text), pastes,
// the toolbar's file input and the native file dialogs.

export const MIDDLE_CLICK_PASTE_GUARD_MS = 500;

/** The open dialogs' image filter: the empty canvas and the empty-board prompt. */
export const PICKER_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"] as const;
/** A column's add menu lists them in the order of the name table. */
export const COLUMN_PICKER_EXTENSIONS = ["jpg", "jpeg", "png", "gif", "bmp", "webp", "svg"] as const;

export interface Point {
  x: number;
  y: number;
}

export interface IntakeNotices {
  warning(title: string, message: string): unknown;
  error(title: string, message: string): unknown;
}

export interface ImageIntakeDeps {
  upload: ImageUploadService;
  file: FileAdapter;
  clipboard: Pick<ClipboardAdapter, "readImage">;
  dragDrop: DragDropAdapter;
  /** `plugin:dialog|open` of the platform's dialog service. */
  openDialog(options: { title: string; multiple: boolean; filters: Array<{ name: string; extensions: string[] }> }): Promise<string | string[] | null>;
  store: {
    getState(): ReturnType<FitStore["getState"]> & { viewport: DropViewport & { canvasWidth: number; canvasHeight: number } };
  };
  isViewOnly(): boolean;
  isModalOpen(): boolean;
  /** The pointer router pans the canvas: a paste from a middle click is not one. */
  isPanning(): boolean;
  /** The element clipboard's text-to-element operation. */
  pasteText(text: string): void;
  importPureRef(bytes: Uint8Array, name: string): Promise<boolean>;
  /** The next creation position (shared with the keyboard shortcuts and toolbar buttons). */
  creationPosition(): Point;
  setDragging(dragging: boolean): void;
  notices: IntakeNotices;
  startBatch?: (total: number) => BatchProgress;
  naturalSize?: (blob: Blob) => Promise<{ width: number; height: number }>;
  /** The board canvas's rectangle in page pixels; the `board-canvas` element's when not given. */
  canvasRect?: () => DropCanvasRect;
  /** The initial image size setting, so a dropped picture is centred by the size it is given. */
  sizePreset?: () => unknown;
  now?: () => number;
  target?: Pick<Document, "addEventListener" | "removeEventListener">;
  logger?: Logger;
}

export interface ImageIntake {
  /** Files chosen in the webview's own chooser (the toolbar's file input). */
  uploadChosenFiles(files: readonly File[]): Promise<void>;
  /** Opens the native dialog and uploads what was chosen, each image at `position(i)` (null stops). */
  pickImages(position: (index: number) => Point | null, extensions?: readonly string[]): Promise<void>;
  /**
   * For Ctrl+V while the in-app clipboard holds elements: a picture on the
   * system clipboard (copied since) is pasted at the view's centre instead.
   * True when one was found and handed to the upload.
   */
  pastePlatformPicture(): Promise<boolean>;
  readonly dropHandler: DropHandler;
  dispose(): void;
}

function boardCanvasRect(): DropCanvasRect {
  const canvas = document.querySelector('[data-testid="board-canvas"]');
  if (canvas) {
    const r = canvas.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) return { left: r.left, top: r.top, width: r.width, height: r.height };
  }
  return { left: 0, top: 0, width: window.innerWidth, height: window.innerHeight };
}

export function installImageIntake(deps: ImageIntakeDeps): ImageIntake {
  const logger = deps.logger ?? createBridgedLogger({ module: "imageIntake" });
  const startBatch = deps.startBatch ?? startSonnerBatch;
  const now = deps.now ?? (() => performance.now());
  const target = deps.target ?? document;
  const naturalSize = deps.naturalSize ?? decodeNaturalSize;
  const canvasRect = deps.canvasRect ?? boardCanvasRect;
  const placedSize = (natural: { width: number; height: number }) =>
    computeInitialImageSize(natural.width, natural.height, deps.sizePreset?.() ?? "medium", deps.store.getState().viewport);
  const viewport = () => {
    const { zoom, panX, panY } = deps.store.getState().viewport;
    return { zoom, panX, panY };
  };
  const fileDeps: FileImportDeps = {
    readFile: (path) => deps.file.readFile(path),
    upload: deps.upload,
    isViewOnly: deps.isViewOnly,
    notices: deps.notices,
    startBatch,
    snapshotForBatchFit: () => snapshotForBatchFit(deps.store),
    logger,
  };
  const dropHandler = createDropHandler({
    ...fileDeps,
    viewport,
    canvasRect,
    naturalSize,
    placedSize,
    importPureRef: deps.importPureRef,
  });

  const unsubscribeDrops = deps.dragDrop.subscribe((event: DragDropRecord) => {
    if (event.type === "enter" || event.type === "over") {
      deps.setDragging(true);
      return;
    }
    deps.setDragging(false);
    if (event.type === "drop") void dropHandler.drop(event.paths, event.position);
  });

  // Middle-button presses paste X11's primary selection in some places; the
  // board never wants that, and a paste right after one is its echo.
  let lastMiddleClick = -Infinity;
  const onMouseButton = (event: MouseEvent) => {
    if (event.button !== 1) return;
    lastMiddleClick = now();
    event.preventDefault();
  };
  const onPaste = (event: ClipboardEvent) => {
    // A paste into a text field is that field's.
    if (isEditableTarget(event.target)) return;
    if (deps.isPanning() || now() - lastMiddleClick < MIDDLE_CLICK_PASTE_GUARD_MS) {
      event.preventDefault();
      return;
    }
    void handlePaste(event as ClipboardEvent & { clipboardData: DataTransfer | null }, {
      upload: deps.upload,
      isViewOnly: deps.isViewOnly,
      isModalOpen: () => deps.isModalOpen() || isModalDialogOpen(),
      readPlatformImage: () => deps.clipboard.readImage(),
      encodeRgbaAsPng,
      pasteText: (text) => {
        if (!deps.isViewOnly()) deps.pasteText(text);
      },
      pan: () => {
        const v = viewport();
        return { x: v.panX, y: v.panY };
      },
      viewportCentre: () => {
        const v = viewport();
        return { x: v.panX, y: v.panY };
      },
      notices: deps.notices,
      startBatch,
      logger,
    }).catch((error) => logger.error("Paste could not be handled", String(error)));
  };
  // WebKit lets a page without a text field take a paste only when its
  // "beforepaste" is cancelled; the board is such a page.
  const onBeforePaste = (event: Event) => {
    if (!isEditableTarget(event.target)) event.preventDefault();
  };

  // Drags that start in another program but carry no file list (text, a
  // web page's link) stay with the page. Drags that start in the page (a
  // sidebar row, a link) are the page's own and never land on the board.
  let dragFromPage = false;
  const onDragStart = () => {
    dragFromPage = true;
  };
  const onDragEnd = () => {
    dragFromPage = false;
  };
  const onDragOver = (event: DragEvent) => {
    if (dragFromPage || event.defaultPrevented || !event.dataTransfer) return;
    const types = Array.from(event.dataTransfer.types ?? []);
    if (types.includes("Files") || types.includes("text/uri-list") || types.includes("text/plain")) {
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
    }
  };
  const onDrop = (event: DragEvent) => {
    const data = event.dataTransfer;
    if (dragFromPage || event.defaultPrevented || !data || isEditableTarget(event.target)) return;
    event.preventDefault();
    deps.setDragging(false);
    void dropPageData(data, { x: event.clientX, y: event.clientY }).catch((error) => logger.error("Drop could not be handled", String(error)));
  };

  // One batch of image files, uploaded one after another, each where `place`
  // puts it; the batch's summary and the view's fit follow the last.
  const uploadBatch = async (
    split: NameSplit<{ path: string; name: string; file: File }>,
    what: "Dropped" | "Chosen",
    place: (file: File, index: number) => Point | Promise<Point>,
  ) => {
    const batch = startBatch(split.images.length);
    const fit = snapshotForBatchFit(deps.store);
    let added = 0;
    for (let i = 0; i < split.images.length; i++) {
      const file = split.images[i].file;
      try {
        const p = await place(file, i);
        await deps.upload.uploadImage(file, p.x, p.y, (reason) => batch.noteFailureReason(reason));
        added++;
        batch.succeeded();
      } catch (error) {
        logger.warn(`${what} image could not be added`, String(error));
        batch.failed();
      }
    }
    batch.finish({ rejectedCount: split.rejectedCount, rejectedExtensions: split.rejectedExtensions });
    fit(added);
  };

  const dropPageData = async (data: DataTransfer, at: Point) => {
    const files = Array.from(data.files ?? []);
    if (files.length > 0) {
      const pureRef = files.filter((f) => /\.pur$/i.test(f.name));
      const split = splitImagesByName(files.filter((f) => !/\.pur$/i.test(f.name)).map((f) => ({ path: f.name, name: f.name, file: f })));
      if (split.images.length > 0 && deps.isViewOnly()) deps.notices.warning(VIEW_ONLY_NOTICE.title, VIEW_ONLY_NOTICE.message);
      else if (split.images.length > 0) {
        await uploadBatch(split, "Dropped", async (file, i) => dropImagePosition(i, placedSize(await naturalSize(file)), at, canvasRect(), viewport()));
      } else if (split.rejectedCount > 0) {
        const notice = invalidFileTypeNotice(split.rejectedExtensions, "Dropped");
        deps.notices.warning(notice.title, notice.message);
      }
      for (const file of pureRef) await deps.importPureRef(new Uint8Array(await file.arrayBuffer()), file.name);
      return;
    }
    const links = (data.getData("text/uri-list") || "")
      .split(/\r?\n/)
      .map((l) => l.trim())
      .filter((l) => l !== "" && !l.startsWith("#"));
    const text = data.getData("text/plain") || "";
    if (links.length > 0 || /^\s*(https?|ftps?|data):/i.test(text)) {
      const notice = emptyDropNotice({ images: [], rejectedCount: 0, rejectedExtensions: [], pureRef: [], remoteCount: 1, fileLinkCount: 0 });
      if (notice) deps.notices.warning(notice.title, notice.message);
      return;
    }
    if (text.trim() !== "" && !deps.isViewOnly()) deps.pasteText(text);
  };

  target.addEventListener("paste", onPaste as EventListener);
  target.addEventListener("beforepaste", onBeforePaste);
  target.addEventListener("mousedown", onMouseButton as EventListener, true);
  target.addEventListener("mouseup", onMouseButton as EventListener, true);
  target.addEventListener("auxclick", onMouseButton as EventListener, true);
  target.addEventListener("dragstart", onDragStart, true);
  target.addEventListener("dragend", onDragEnd, true);
  target.addEventListener("dragover", onDragOver as EventListener);
  target.addEventListener("drop", onDrop as EventListener);

  let picking = false;

  return {
    dropHandler,
    async pastePlatformPicture() {
      if (deps.isViewOnly()) return false;
      const image = await deps.clipboard.readImage();
      if (!image) return false;
      const { panX, panY } = viewport();
      try {
        await deps.upload.uploadImage(await encodeRgbaAsPng(image), panX, panY);
      } catch (error) {
        logger.warn("Pasted image could not be added", String(error));
        deps.notices.error("Paste Failed", "Failed to paste image from clipboard. Please try again.");
      }
      return true;
    },
    async uploadChosenFiles(files) {
      if (deps.isViewOnly()) {
        deps.notices.warning(VIEW_ONLY_NOTICE.title, VIEW_ONLY_NOTICE.message);
        return;
      }
      const split = splitImagesByName(files.map((f) => ({ path: f.name, name: f.name, file: f })));
      await uploadBatch(split, "Chosen", () => deps.creationPosition());
    },
    async pickImages(position, extensions = PICKER_EXTENSIONS) {
      // A second request while the dialog is open changes nothing.
      if (picking) return;
      if (deps.isViewOnly()) {
        deps.notices.warning(VIEW_ONLY_NOTICE.title, VIEW_ONLY_NOTICE.message);
        return;
      }
      picking = true;
      let chosen: string | string[] | null;
      try {
        chosen = await deps.openDialog({ title: "Add Images", multiple: true, filters: [{ name: "Images", extensions: [...extensions] }] });
      } catch (error) {
        logger.error("The file dialog could not be opened", String(error));
        return;
      } finally {
        picking = false;
      }
      const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
      if (paths.length === 0) return;
      await uploadImageFiles(paths, (index) => position(index), fileDeps, { batchFit: true });
    },
    dispose() {
      unsubscribeDrops();
      target.removeEventListener("paste", onPaste as EventListener);
      target.removeEventListener("beforepaste", onBeforePaste);
      target.removeEventListener("mousedown", onMouseButton as EventListener, true);
      target.removeEventListener("mouseup", onMouseButton as EventListener, true);
      target.removeEventListener("auxclick", onMouseButton as EventListener, true);
      target.removeEventListener("dragstart", onDragStart, true);
      target.removeEventListener("dragend", onDragEnd, true);
      target.removeEventListener("dragover", onDragOver as EventListener);
      target.removeEventListener("drop", onDrop as EventListener);
      deps.setDragging(false);
    },
  };
}
