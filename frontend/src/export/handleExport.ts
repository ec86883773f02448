import { getErrorMessage } from "../errors/errorMessage";
import { emitAppEvent } from "../events/appEventBus";
import { createBridgedLogger, type Logger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import type { Element } from "../model";
import { blobBytes, exportAsImage, exportAsPdf, type EncodeOptions } from "./encode";
import { exportCommands, type ExportCommands } from "./exportCommands";
import { defaultExportFileName, fileNameOfPath } from "./fileName";
import { extensionOf, type ExportOptions } from "./options";
import type { RenderOptions } from "./renderBoard";

export const EXPORT_FAILED = "Export Failed";

export interface ExportNotices {
  success(title: string, message?: string): unknown;
  error(title: string, message?: string): unknown;
}

export interface ExportContext {
  elements: readonly Element[];
  boardName: string | null | undefined;
  /** Theme, image set, background: everything the render needs beyond the dialog's choices. */
  render: Omit<RenderOptions, "scale" | "padding" | "transparent" | "includeGrid">;
}

export interface ExportDeps {
  commands?: ExportCommands;
  notices?: ExportNotices;
  logger?: Logger;
  announce?: () => void;
  image?: (elements: readonly Element[], options: EncodeOptions) => Promise<Blob | null>;
  pdf?: (elements: readonly Element[], options: RenderOptions) => Promise<Blob | null>;
}

export type ExportOutcome =
  /** The user cancelled the save dialog: the dialog stays as it was. */
  | { kind: "cancelled" }
  | { kind: "saved"; fileName: string }
  | { kind: "empty" }
  /** Nothing was written; the reason is shown and the dialog stays open for another try. */
  | { kind: "failed"; reason: string };

/** Whether the export dialog stays open after this outcome. */
export function keepsDialogOpen(outcome: ExportOutcome): boolean {
  return outcome.kind === "cancelled" || outcome.kind === "failed";
}

const defaultLogger = createBridgedLogger({ module: "Export" });

/**
 * One export: ask where, render and encode, write. A failure anywhere after
 * the dialog issued a path (render, encode, a refused path, the write) is
 * told to the user with its reason; the export dialog stays open so the
 * next attempt asks for a path again, since a refused or used path cannot
 * be written twice.
 */
export async function handleExport(options: ExportOptions, context: ExportContext, deps: ExportDeps = {}): Promise<ExportOutcome> {
  const commands = deps.commands ?? exportCommands;
  const notices = deps.notices ?? notifications;
  const logger = deps.logger ?? defaultLogger;
  const extension = extensionOf(options.format);
  const defaultName = defaultExportFileName(context.boardName, extension);

  const fail = (stage: string, error: unknown): ExportOutcome => {
    const reason = getErrorMessage(error);
    logger.error(`Export failed while ${stage}`, reason);
    notices.error(EXPORT_FAILED, reason);
    return { kind: "failed", reason };
  };

  let path: string | null;
  try {
    path = await commands.pickExportPath(defaultName, extension);
  } catch (error) {
    return fail("choosing the file", error);
  }
  if (path === null) return { kind: "cancelled" };

  const renderOptions: EncodeOptions = {
    ...context.render,
    format: options.format,
    quality: options.quality,
    scale: options.scale,
    padding: options.padding,
    transparent: options.format === "jpeg" ? false : options.transparent,
    includeGrid: options.includeGrid,
  };
  let blob: Blob | null;
  try {
    blob =
      options.format === "pdf"
        ? await (deps.pdf ?? exportAsPdf)(context.elements, renderOptions)
        : await (deps.image ?? exportAsImage)(context.elements, renderOptions);
  } catch (error) {
    return fail("rendering", error);
  }
  if (!blob) {
    notices.error(EXPORT_FAILED, "No elements to export");
    return { kind: "empty" };
  }

  try {
    await commands.saveExportFile(path, await blobBytes(blob));
  } catch (error) {
    return fail("saving", error);
  }
  const fileName = fileNameOfPath(path, defaultName);
  notices.success("Export Complete", `Saved as ${fileName}`);
  (deps.announce ?? (() => emitAppEvent({ type: "export.done", kind: "export" })))();
  return { kind: "saved", fileName };
}
