import { invoke } from "../bridge";
import { createBridgedLogger, type Logger } from "../logging/logger";

export const ALLOWED_URL_PROTOCOLS = ["http:", "https:", "mailto:"] as const;

/** Throws the user-facing message for a URL the desktop must not hand to the opener. */
export function assertOpenableUrl(url: unknown): asserts url is string {
  if (typeof url !== "string" || url.length === 0) {
    throw new Error("Invalid URL: URL must be a non-empty string");
  }
  let protocol: string;
  try {
    protocol = new URL(url).protocol;
  } catch {
    protocol = "";
  }
  if (!(ALLOWED_URL_PROTOCOLS as readonly string[]).includes(protocol)) {
    throw new Error(`Invalid URL protocol: Only ${ALLOWED_URL_PROTOCOLS.join(", ")} are allowed`);
  }
}

/** Checks the URL, then opens it in the user's browser; opener failures are logged and rethrown with context. */
export async function openCheckedUrl(url: string, open: (url: string) => Promise<unknown>, logger: Logger): Promise<void> {
  assertOpenableUrl(url);
  try {
    await open(url);
  } catch (error) {
    logger.error("Failed to open URL", error);
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : "Unknown error";
    throw new Error(`Failed to open URL: ${message}`);
  }
}

const logger = createBridgedLogger({ module: "OpenUrl" });

export async function openUrl(url: string): Promise<void> {
  await openCheckedUrl(url, (checked) => invoke("plugin:opener|open_url", { url: checked }), logger);
}
