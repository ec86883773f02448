import { invoke } from "../bridge";
import { createBridgedLogger } from "../logging/logger";
import { openCheckedUrl } from "./openUrl";
import type { UrlAdapter } from "./types";

const logger = createBridgedLogger({ module: "DesktopUrlAdapter" });

export class DesktopUrlAdapter implements UrlAdapter {
  async openUrl(url: string): Promise<void> {
    await openCheckedUrl(url, (checked) => invoke("plugin:opener|open_url", { url: checked }), logger);
  }
}
