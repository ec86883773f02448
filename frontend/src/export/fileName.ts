// File names offered to the save dialog and announced afterwards.

const UNSAFE = /[<>:"/\\|?*]/g;

/** The board's name made safe for a file name, with the format's extension. */
export function defaultExportFileName(boardName: string | null | undefined, extension: string): string {
  const base = (boardName || "Untitled Board").replace(UNSAFE, "_").trim() || "board";
  return `${base}.${extension}`;
}

/** The last segment of a chosen path, or the fallback when there is none. */
export function fileNameOfPath(path: string, fallback: string): string {
  const last = path.split(/[/\\]/).pop();
  return last ? last : fallback;
}
