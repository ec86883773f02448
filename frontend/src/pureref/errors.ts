export const PUREREF_MESSAGES = {
  truncated: "This PureRef file is damaged or incomplete: it ends before the board does.",
  outside: "This PureRef file is damaged: it points outside itself.",
  badText: "This PureRef file is damaged: a piece of text is malformed.",
  notPureRef: "This file is not a PureRef board.",
  imageWithoutSize: "This PureRef file is damaged: an embedded image has no size.",
  nestedTooDeeply: "This PureRef file is damaged: its items nest too deeply.",
  noItemType: "This PureRef file is damaged: an item has no readable type.",
  overrun: "This PureRef file is damaged: an item overruns its record.",
  imageNested: "This PureRef file is damaged: an image is nested in an item.",
  unreadableBoard: "This PureRef file is damaged: its board could not be read.",
  sqlJsUnavailable:
    "Quenza could not load the part it needs to read PureRef 2 boards, so nothing was imported. Check your connection and try again.",
  unknownItem: (name: string) => `This PureRef board contains an item Quenza does not recognise ("${name}").`,
} as const;

/** A damaged or unreadable board; its message is meant for the user. */
export class PureRefParseError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "PureRefParseError";
  }
}

export class UnsupportedPureRefVersionError extends PureRefParseError {
  readonly version: string;

  constructor(version: string) {
    super(
      `This board was saved by a PureRef version Quenza cannot read yet (file format "${version}"). Boards saved by PureRef 1.10, 1.11 and 2.1 can be imported.`,
    );
    this.name = "UnsupportedPureRefVersionError";
    this.version = version;
  }
}
