// The cloud sync as the page runs it: when it syncs, what it shows while and
// after it does, and how the user settles conflicts.
export { useCloudSync } from "./useCloudSync";
export { SyncFooterStatus } from "./SyncFooterStatus";
export { FirstSyncOverlay } from "./FirstSyncOverlay";
