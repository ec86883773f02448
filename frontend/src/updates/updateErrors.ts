import { getErrorMessage, toPlainMessage } from "../errors/errorMessage";

/** A check failure that means the network could not be reached. */
export function isNetworkFailure(error: unknown): boolean {
  const text = toPlainMessage(error).toLowerCase();
  return text.startsWith("error sending request") || text.startsWith("error decoding response body");
}

/** A build without the updater service. */
export function isUpdaterMissing(error: unknown): boolean {
  const text = toPlainMessage(error).toLowerCase();
  return text.includes("plugin not found") && text.includes("updater");
}

const INSTALL_ERROR_TEXTS: Array<{ words: string[]; text: string }> = [
  { words: ["signature", "pubkey", "verify"], text: "Update verification failed. The update signature could not be verified." },
  { words: ["permission", "access denied", "elevated"], text: "Permission denied. Try running the app as administrator." },
  { words: ["network", "download", "fetch"], text: "Download failed. Please check your internet connection and try again." },
  { words: ["disk", "space", "storage"], text: "Not enough disk space. Please free up space and try again." },
];

/** The text the notice shows for a failed install. */
export function installErrorText(error: unknown): string {
  const isErrorValue = typeof error === "string" || error instanceof Error;
  if (!isErrorValue) return "Failed to install update";
  const message = getErrorMessage(error);
  const lower = message.toLowerCase();
  for (const row of INSTALL_ERROR_TEXTS) {
    if (row.words.some((word) => lower.includes(word))) return row.text;
  }
  return message;
}
