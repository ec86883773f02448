import { createBridgedLogger } from "../logging/logger";
import { createSnapshotReader, sendSnapshotCommand, type SnapshotReader } from "../storage/snapshotReader";

export { createSnapshotReader, type SnapshotDetail, type SnapshotReader, type SnapshotSummary } from "../storage/snapshotReader";

export const nativeSnapshotReader: SnapshotReader = createSnapshotReader(sendSnapshotCommand, createBridgedLogger({ module: "VersionHistory" }));
