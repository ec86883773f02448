import { PureRefParseError, PUREREF_MESSAGES } from "./errors";
import type { Affine, PureRefColor } from "./types";

/** Qt data streams write this length for a null string or byte array. */
const NULL_LENGTH = 0xffff_ffff;

export interface PathElement {
  type: number;
  x: number;
  y: number;
}

/** Big-endian reads over a PureRef file, failing with the user's message instead of reading past the end. */
export class PureRefReader {
  readonly bytes: Uint8Array;
  private readonly view: DataView;
  offset = 0;

  constructor(bytes: Uint8Array, offset = 0) {
    this.bytes = bytes;
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    this.offset = offset;
  }

  get length(): number {
    return this.bytes.byteLength;
  }

  get remaining(): number {
    return this.bytes.byteLength - this.offset;
  }

  need(n: number): number {
    if (!Number.isInteger(n) || n < 0 || this.offset + n > this.bytes.byteLength) {
      throw new PureRefParseError(PUREREF_MESSAGES.truncated);
    }
    const at = this.offset;
    this.offset += n;
    return at;
  }

  seek(position: number): void {
    if (!Number.isInteger(position) || position < 0 || position > this.bytes.byteLength) {
      throw new PureRefParseError(PUREREF_MESSAGES.outside);
    }
    this.offset = position;
  }

  skip(n: number): void {
    this.need(n);
  }

  u8(): number {
    return this.view.getUint8(this.need(1));
  }

  u16(): number {
    return this.view.getUint16(this.need(2));
  }

  u32(): number {
    return this.view.getUint32(this.need(4));
  }

  i32(): number {
    return this.view.getInt32(this.need(4));
  }

  /** Offsets and lengths past 2^53 are not exact, but they are checked against the file length anyway. */
  u64(): number {
    const at = this.need(8);
    return this.view.getUint32(at) * 0x1_0000_0000 + this.view.getUint32(at + 4);
  }

  f64(): number {
    return this.view.getFloat64(this.need(8));
  }

  peekU32(): number {
    const at = this.need(4);
    this.offset = at;
    return this.view.getUint32(at);
  }

  slice(n: number): Uint8Array {
    const at = this.need(n);
    return this.bytes.subarray(at, at + n);
  }

  qstring(): string | null {
    const length = this.u32();
    if (length === NULL_LENGTH) return null;
    if (length % 2 !== 0) throw new PureRefParseError(PUREREF_MESSAGES.badText);
    const at = this.need(length);
    const units = new Array<number>(length / 2);
    for (let i = 0; i < units.length; i++) units[i] = this.view.getUint16(at + 2 * i);
    let text = "";
    for (let i = 0; i < units.length; i += 0x4000) text += String.fromCharCode(...units.slice(i, i + 0x4000));
    return text;
  }

  byteArray(): Uint8Array | null {
    const length = this.u32();
    if (length === NULL_LENGTH) return null;
    return this.slice(length);
  }

  transform(): Affine {
    const m11 = this.f64();
    const m12 = this.f64();
    this.skip(8);
    const m21 = this.f64();
    const m22 = this.f64();
    this.skip(8);
    const dx = this.f64();
    const dy = this.f64();
    this.skip(8);
    return { m11, m12, m21, m22, dx, dy };
  }

  color(): PureRefColor {
    const colorModel = this.u8();
    const alpha = this.u16() / 65535;
    const c1 = this.u16();
    const c2 = this.u16();
    const c3 = this.u16();
    this.skip(2);
    if (colorModel === 2) return { ...hsvToRgb(c1 === 65535 ? 0 : c1, c2 / 65535, c3 / 65535), a: alpha };
    return { r: c1 / 65535, g: c2 / 65535, b: c3 / 65535, a: alpha };
  }

  painterPathElements(): PathElement[] {
    const count = this.u32();
    if (count > this.remaining / 20) throw new PureRefParseError(PUREREF_MESSAGES.truncated);
    const elements: PathElement[] = new Array(count);
    for (let i = 0; i < count; i++) {
      const type = this.i32();
      const x = this.f64();
      const y = this.f64();
      elements[i] = { type, x, y };
    }
    this.skip(8);
    return elements;
  }

  painterPath(): Array<{ x: number; y: number }> {
    return this.painterPathElements().map(({ x, y }) => ({ x, y }));
  }
}

/** Hue in hundredths of a degree, saturation and value 0..1. */
export function hsvToRgb(hue: number, s: number, v: number): { r: number; g: number; b: number } {
  const chroma = v * s;
  const sector = (hue / 100 / 60) % 6;
  const x = chroma * (1 - Math.abs((sector % 2) - 1));
  const m = v - chroma;
  const rgb: Array<[number, number, number]> = [
    [chroma, x, 0],
    [x, chroma, 0],
    [0, chroma, x],
    [0, x, chroma],
    [x, 0, chroma],
    [chroma, 0, x],
  ];
  const [r, g, b] = rgb[Math.min(5, Math.floor(sector))];
  return { r: r + m, g: g + m, b: b + m };
}
