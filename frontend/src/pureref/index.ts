// Reading PureRef boards (.pur, formats 1.10 and 2.x) and importing them as new boards.
export { parsePureRef, readPureRefVersion } from "./parse";
export { PureRefParseError, UnsupportedPureRefVersionError } from "./errors";
export { PureRefReader } from "./reader";
export { applyAffine, composeAffine, IDENTITY } from "./types";
export type * from "./types";
export { mapPureRefBoard, decomposeTransform, PureRefImportRefusedError, PureRefImportIncompleteError, type ImportReport } from "./mapping";
export { importPureRefBoard, pureRefBoardName, importSummary, importReportLines } from "./importBoard";
export { usePureRefImport, importPureRefFile, isPureRefImportRunning } from "./usePureRefImport";
export { ImportPureRefDialog } from "./ImportPureRefDialog";
