import { invoke } from "../bridge";
import { toPlainMessage } from "../errors/errorMessage";
import { toBytes } from "./fileAdapter";
import type { ClipboardAdapter, ClipboardImage } from "./types";

// An empty clipboard, or one holding another format, is the normal case and
// not worth a console line.
const EXPECTED_READ_FAILURES = ["no image", "clipboard is empty", "not available", "format not available"];

function reportReadFailure(error: unknown): void {
  const text = toPlainMessage(error).toLowerCase();
  if (!EXPECTED_READ_FAILURES.some((phrase) => text.includes(phrase))) {
    console.error("Unexpected clipboard read error:", error);
  }
}

function resourceId(answer: unknown): number {
  if (typeof answer === "number") return answer;
  if (typeof answer === "object" && answer !== null && typeof (answer as { rid?: unknown }).rid === "number") {
    return (answer as { rid: number }).rid;
  }
  throw new Error("Clipboard image answer has no resource id");
}

export const clipboardAdapter: ClipboardAdapter = {
  async readImage(): Promise<ClipboardImage | null> {
    try {
      const rid = resourceId(await invoke("plugin:clipboard-manager|read_image"));
      const [size, rgba] = await Promise.all([
        invoke<{ width: number; height: number }>("plugin:image|size", { rid }),
        invoke("plugin:image|rgba", { rid }),
      ]);
      return { rgbaData: toBytes(rgba), width: size.width, height: size.height };
    } catch (error) {
      reportReadFailure(error);
      return null;
    }
  },

  async readText(): Promise<string | null> {
    try {
      const text = await invoke<unknown>("plugin:clipboard-manager|read_text");
      if (typeof text !== "string" || text.trim().length === 0) return null;
      return text;
    } catch (error) {
      reportReadFailure(error);
      return null;
    }
  },

  async writeText(text: string): Promise<void> {
    await invoke("plugin:clipboard-manager|write_text", { text });
  },
};
