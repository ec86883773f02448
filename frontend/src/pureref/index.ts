export { parsePureRef, readPureRefVersion } from "./parse";
export { PureRefParseError, UnsupportedPureRefVersionError } from "./errors";
export { PureRefReader } from "./reader";
export { applyAffine, composeAffine, IDENTITY } from "./types";
export type * from "./types";
