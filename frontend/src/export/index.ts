// Board export: the open board as one PNG or JPEG picture, or a one-page PDF,
// written only where the native save dialog allowed.
export { ExportDialog } from "./ExportDialog";
export { ExportModal, exportDimensionsText, type ExportModalProps } from "./ExportModal";
export { canExport, openExportDialog, useExportRequests } from "./openExport";
export { handleExport, keepsDialogOpen, EXPORT_FAILED, type ExportOutcome } from "./handleExport";
export { renderBoardToCanvas, type ExportCanvas, type ExportImageSet, type RenderOptions } from "./renderBoard";
export { exportAsImage, exportAsPdf, pdfPageSize } from "./encode";
export { exportBounds, exportPixelSize } from "./bounds";
export { useExportImages, exportImageSources, loadExportImages } from "./useExportImages";
export { DEFAULT_EXPORT_OPTIONS, EXPORT_FORMATS, extensionOf, type ExportFormat, type ExportOptions } from "./options";
