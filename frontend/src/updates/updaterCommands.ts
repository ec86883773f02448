import { Channel, invoke } from "../bridge";

/** What "plugin:updater|check" answers for a newer release. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
  /** False when this copy cannot replace itself (installed by the system). */
  installable?: boolean;
  installBlocker?: string;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** The native updater and process services, one bridge call each. */
export const updaterCommands = {
  async check(): Promise<UpdateMetadata | null> {
    return (await invoke<UpdateMetadata | null>("plugin:updater|check")) ?? null;
  },

  async downloadAndInstall(rid: number, onEvent: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    try {
      await invoke("plugin:updater|download_and_install", { onEvent: channel, rid });
    } finally {
      channel.close();
    }
  },

  async restart(): Promise<void> {
    await invoke("plugin:process|restart");
  },
};

export type UpdaterCommands = typeof updaterCommands;
