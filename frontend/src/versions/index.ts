export { VersionHistoryDialog } from "./VersionHistoryDialog";
export type { SnapshotReader } from "./snapshots";
