import type { ExportCommands } from "../export/exportCommands";
import { EXPORT_TEXTS, failureText, type EdgeFunctionCall } from "./edgeFunctions";

// The export of all the account's data. The page cannot download a file by
// itself (the webview drops downloads nobody handles), so the export goes
// through the native save dialog and counts as done only once it is written.
// The file is chosen first: the backend allows one export a day, and one
// made for a dialog the user then cancels would use it up for nothing.

export function exportFileName(now: Date = new Date()): string {
  return `quenza-data-export-${now.toISOString().slice(0, 10)}.json`;
}

export type ExportOutcome = { kind: "saved"; path: string } | { kind: "cancelled" } | { kind: "failed"; message: string };

export async function exportMyData(call: EdgeFunctionCall, files: ExportCommands, now: Date = new Date()): Promise<ExportOutcome> {
  let path: string | null;
  try {
    path = await files.pickExportPath(exportFileName(now), "json");
  } catch (error) {
    return { kind: "failed", message: failureText(error, {}, "Export failed") };
  }
  if (path === null) return { kind: "cancelled" };
  let text: string;
  try {
    text = await call("export-my-data", "POST", "{}");
  } catch (error) {
    return { kind: "failed", message: failureText(error, EXPORT_TEXTS, "Export failed") };
  }
  try {
    await files.saveExportFile(path, new TextEncoder().encode(text));
  } catch (error) {
    return { kind: "failed", message: failureText(error, {}, "Export failed") };
  }
  return { kind: "saved", path };
}
