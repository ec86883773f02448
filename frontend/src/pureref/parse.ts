import { PureRefParseError, PUREREF_MESSAGES, UnsupportedPureRefVersionError } from "./errors";
import { parsePureRef110 } from "./format110";
import { PureRefReader } from "./reader";
import type { PureRefParse } from "./types";

/** The file-format string every PureRef board starts with ("1.10", "2.1", ...). */
export function readPureRefVersion(reader: PureRefReader): string {
  let version: string | null;
  try {
    version = reader.qstring();
  } catch {
    throw new PureRefParseError(PUREREF_MESSAGES.notPureRef);
  }
  if (version === null || version.length === 0 || version.length > 16 || !/^[0-9.]+$/.test(version)) {
    throw new PureRefParseError(PUREREF_MESSAGES.notPureRef);
  }
  return version;
}

/** Reads a `.pur` file of format 1.10 or 2.x; SQLite is loaded only for the latter. */
export async function parsePureRef(bytes: Uint8Array): Promise<PureRefParse> {
  const reader = new PureRefReader(bytes);
  const version = readPureRefVersion(reader);
  if (version === "1.10") return parsePureRef110(reader, version);
  if (/^2\.\d+$/.test(version)) {
    const { parsePureRef2 } = await import("./format2");
    return parsePureRef2(bytes, reader, version);
  }
  throw new UnsupportedPureRefVersionError(version);
}
