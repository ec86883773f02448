import type { ExportCommands } from "../export/exportCommands";
import { EXPORT_TEXTS, failureText, type EdgeFunctionCall } from "./edgeFunctions";

// The export of all the account's data. The page cannot download a file by
// itself (the webview drops downloads nobody handles), so the export goes
// through the native save dialog and counts as done only once it is written.

export function exportFileName(now: Date = new Date()): string {
  return `quenza-data-export-${now.toISOString().slice(0, 10)}.json`;
}

export type ExportOutcome = { kind: "saved"; path: string } | { kind: "cancelled" } | { kind: "failed"; message: string };

export async function exportMyData(call: EdgeFunctionCall, files: ExportCommands, now: Date = new Date()): Promise<ExportOutcome> {
  let text: string;
  try {
    text = await call("export-my-data", "POST", "{}");
  } catch (error) {
    return { kind: "failed", message: failureText(error, EXPORT_TEXTS, "Export failed") };
  }
  try {
    const path = await files.pickExportPath(exportFileName(now), "json");
    if (path === null) return { kind: "cancelled" };
    await files.saveExportFile(path, new TextEncoder().encode(text));
    return { kind: "saved", path };
  } catch (error) {
    return { kind: "failed", message: failureText(error, {}, "Export failed") };
  }
}
