import type { ExportOutcome } from "./dataExport";

/** What the user is told after an export: success only once the file is written. */
export function dataExportMessages(outcome: ExportOutcome): { success?: string; info?: string; error?: string } {
  switch (outcome.kind) {
    case "saved":
      return { success: `Data export saved to ${outcome.path}` };
    case "cancelled":
      return { info: "Data export not saved" };
    case "failed":
      return { error: outcome.message };
  }
}
