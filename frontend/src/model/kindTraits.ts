/**
 * What the generic canvas may ask of a kind instead of its type. Each kind
 * states its own beside its schema; `traitsOf` reads them.
 */
export interface KindTraits {
  /** Turned by the rotation handle, and offered the turn and mirror entries. */
  readonly turns: boolean;
  /**
   * "casts": casts a shadow on what lies under it and takes one from above;
   * "receives": only takes one; "none": neither.
   */
  readonly shadow: "casts" | "receives" | "none";
  /**
   * Has a box of its own that is moved, resized, arranged and outlined. A
   * kind without one (a connector) takes its place from what it joins.
   */
  readonly ownBox: boolean;
}

export const BOXED_KIND: KindTraits = { turns: false, shadow: "casts", ownBox: true };
