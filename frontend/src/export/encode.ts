import type { Element } from "../model";
import { DEFAULT_JPEG_QUALITY, PDF_POINTS_PER_PIXEL, type ExportFormat } from "./options";
import { renderBoardToCanvas, type ExportCanvas, type RenderOptions } from "./renderBoard";

export interface EncodeOptions extends RenderOptions {
  format: ExportFormat;
  quality?: number;
}

export function canvasToBlob(canvas: ExportCanvas, type: string, quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) => {
    try {
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("Failed to create blob from canvas"))), type, quality);
    } catch (error) {
      reject(error instanceof Error ? error : new Error("Failed to create blob from canvas"));
    }
  });
}

export function jpegQuality(quality: number | undefined): number {
  if (quality === undefined || !Number.isFinite(quality)) return DEFAULT_JPEG_QUALITY;
  return Math.min(1, Math.max(0, quality));
}

async function renderOrFail(elements: readonly Element[], options: RenderOptions): Promise<ExportCanvas> {
  const canvas = await renderBoardToCanvas(elements, options);
  if (!canvas) throw new Error("Failed to render board to canvas");
  return canvas;
}

/** The board as one PNG or JPEG picture; nothing for an empty board. */
export async function exportAsImage(elements: readonly Element[], options: EncodeOptions): Promise<Blob | null> {
  if (elements.length === 0) return null;
  const canvas = await renderOrFail(elements, options);
  if (options.format === "jpeg") return canvasToBlob(canvas, "image/jpeg", jpegQuality(options.quality));
  return canvasToBlob(canvas, "image/png");
}

/** The PDF page for a picture: 0.75 points per pixel, so the page prints at the size the screen shows. */
export function pdfPageSize(pixelWidth: number, pixelHeight: number): [number, number] {
  return [pixelWidth * PDF_POINTS_PER_PIXEL, pixelHeight * PDF_POINTS_PER_PIXEL];
}

/** A one-page PDF holding the board's PNG picture across the whole page. */
export async function pngToPdf(png: Uint8Array, pixelWidth: number, pixelHeight: number): Promise<Blob> {
  // pdf-lib is large and only PDF export needs it.
  const { PDFDocument } = await import("pdf-lib");
  const doc = await PDFDocument.create();
  const [width, height] = pdfPageSize(pixelWidth, pixelHeight);
  const page = doc.addPage([width, height]);
  const image = await doc.embedPng(png);
  page.drawImage(image, { x: 0, y: 0, width, height });
  const bytes = await doc.save();
  return new Blob([bytes as BlobPart], { type: "application/pdf" });
}

export async function blobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === "function") return new Uint8Array(await blob.arrayBuffer());
  return new Uint8Array(await new Response(blob).arrayBuffer());
}

export async function exportAsPdf(elements: readonly Element[], options: RenderOptions): Promise<Blob | null> {
  if (elements.length === 0) return null;
  const canvas = await renderOrFail(elements, options);
  const png = await blobBytes(await canvasToBlob(canvas, "image/png"));
  return pngToPdf(png, canvas.width, canvas.height);
}
