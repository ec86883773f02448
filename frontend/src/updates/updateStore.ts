import { create } from "zustand";
import { getErrorMessage } from "../errors/errorMessage";
import { createBridgedLogger } from "../logging/logger";
import { installErrorText, isNetworkFailure, isUpdaterMissing } from "./updateErrors";
import { updaterCommands, type UpdaterCommands } from "./updaterCommands";

const logger = createBridgedLogger({ module: "Updater" });

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  body: string | null;
  date: string | null;
  /** False when the system's package manager owns this copy. */
  installable: boolean;
}

export interface UpdateState {
  available: boolean;
  checking: boolean;
  downloading: boolean;
  installing: boolean;
  error: string | null;
  offline: boolean;
  updateInfo: UpdateInfo | null;
  downloadProgress: number;
}

export type CheckSource = "auto" | "manual";
export type CheckOutcome = "update-available" | "up-to-date" | "offline" | "error";

const INITIAL: UpdateState = {
  available: false,
  checking: false,
  downloading: false,
  installing: false,
  error: null,
  offline: false,
  updateInfo: null,
  downloadProgress: 0,
};

export const useUpdateStore = create<UpdateState>(() => ({ ...INITIAL }));

function store(changes: Partial<UpdateState>): void {
  useUpdateStore.setState({ ...useUpdateStore.getState(), ...changes }, true);
}

// Page-wide: the start-up check runs once, checks are numbered so a late
// answer never overwrites a newer one, and at most one "online" listener
// waits to check again after a network failure.
let commands: UpdaterCommands = updaterCommands;
let startupCheckDone = false;
let generation = 0;
let onlineListener: (() => void) | null = null;

function removeOnlineListener(): void {
  if (onlineListener) {
    window.removeEventListener("online", onlineListener);
    onlineListener = null;
  }
}

function addOnlineListener(): void {
  if (onlineListener) return;
  onlineListener = () => {
    removeOnlineListener();
    logger.info("Connectivity returned; re-running the update check");
    void checkForUpdates("auto");
  };
  window.addEventListener("online", onlineListener);
}

export async function checkForUpdates(source: CheckSource = "manual"): Promise<CheckOutcome> {
  logger.info("Starting update check", { source });
  const mine = ++generation;
  const superseded = () => {
    if (mine === generation) return false;
    logger.debug("Discarding a superseded update check result", { source, generation: mine });
    return true;
  };
  store({ checking: true, error: null, offline: false });
  try {
    const update = await commands.check();
    if (update) {
      if (superseded()) return "update-available";
      removeOnlineListener();
      logger.info("Update available", {
        version: update.version,
        currentVersion: update.currentVersion,
        notes: (update.body ?? "").slice(0, 100),
        date: update.date,
      });
      store({
        available: true,
        checking: false,
        updateInfo: {
          version: update.version,
          currentVersion: update.currentVersion,
          body: update.body ?? null,
          date: update.date ?? null,
          installable: update.installable !== false,
        },
      });
      return "update-available";
    }
    if (superseded()) return "up-to-date";
    removeOnlineListener();
    logger.info("No update available (already on latest version)");
    store({ available: false, checking: false, updateInfo: null });
    return "up-to-date";
  } catch (error) {
    if (isUpdaterMissing(error)) {
      if (superseded()) return "up-to-date";
      logger.info("Updater plugin not registered (mobile build); treating as up-to-date");
      removeOnlineListener();
      store({ available: false, checking: false, updateInfo: null });
      return "up-to-date";
    }
    const network = isNetworkFailure(error);
    if (superseded()) return network ? "offline" : "error";
    if (network) logger.warn("Update check could not reach the network", { source, error });
    else logger.error("Failed to check for updates", error);
    if (source === "auto") {
      store({ checking: false });
    } else {
      store({
        checking: false,
        error: network ? null : getErrorMessage(error, "Failed to check for updates"),
        offline: network,
      });
    }
    if (network) addOnlineListener();
    else removeOnlineListener();
    return network ? "offline" : "error";
  }
}

export async function installUpdate(): Promise<void> {
  if (!useUpdateStore.getState().updateInfo) {
    logger.warn("installUpdate called but no updateInfo available");
    return;
  }
  logger.info("Starting update download and install");
  store({ downloading: true, error: null, downloadProgress: 0 });
  try {
    const update = await commands.check();
    if (!update) {
      const error = new Error("Update no longer available");
      logger.error("Update no longer available");
      throw error;
    }
    let total = 0;
    let downloaded = 0;
    await commands.downloadAndInstall(update.rid, (event) => {
      switch (event.event) {
        case "Started":
          total = event.data.contentLength ?? 0;
          downloaded = 0;
          store({ downloading: true, downloadProgress: 0 });
          break;
        case "Progress":
          downloaded += event.data.chunkLength;
          store({ downloadProgress: total > 0 ? (downloaded / total) * 100 : 0 });
          break;
        case "Finished":
          logger.info("Download finished, starting installation");
          store({ downloading: false, installing: true });
          break;
      }
    });
    logger.info("Relaunching app to apply update");
    await commands.restart();
  } catch (error) {
    logger.error("Failed to install update", error);
    store({ downloading: false, installing: false, error: installErrorText(error) });
  }
}

export function dismissUpdate(): void {
  store({ available: false, updateInfo: null, error: null, offline: false });
}

/** The first use of the updater on a page starts the start-up check. */
export function runStartupCheckOnce(): void {
  if (startupCheckDone) return;
  startupCheckDone = true;
  logger.info("Auto-checking for updates on app launch");
  void checkForUpdates("auto");
}

/** Tests: a fresh page with these native commands. */
export function resetUpdaterForTests(fake: UpdaterCommands = updaterCommands): void {
  commands = fake;
  startupCheckDone = false;
  generation = 0;
  removeOnlineListener();
  useUpdateStore.setState({ ...INITIAL }, true);
}
