import { invoke } from "../bridge";

// The two native commands behind an export: the save dialog issues a path,
// and only a path it issued may be written, once.

export interface ExportCommands {
  /** The chosen path, or null when the user cancelled. */
  pickExportPath(defaultName: string, extension: string): Promise<string | null>;
  saveExportFile(path: string, bytes: Uint8Array): Promise<void>;
}

/** Standard Base64 of the text's UTF-8 bytes, as the "x-export-path" header carries it. */
export function base64OfUtf8(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export const exportCommands: ExportCommands = {
  async pickExportPath(defaultName, extension) {
    const path = await invoke<string | null>("pick_export_path", { defaultName, extension });
    return typeof path === "string" && path !== "" ? path : null;
  },
  async saveExportFile(path, bytes) {
    await invoke("save_export_file", bytes, { headers: { "x-export-path": base64OfUtf8(path) } });
  },
};
