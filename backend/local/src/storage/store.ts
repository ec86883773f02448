// Objects and multipart uploads kept in a folder, an index in memory. Each
// object is one metadata file and the data files it names, read in order: one
// for a single PUT, one per part for a completed multipart upload, whose parts
// are linked into place rather than copied, so completing costs no rewrite.
// A data file's name is new for every version of its object: the metadata
// file is written last and is what commits a version. Everything here is the
// server's user's alone (folders 0700, files 0600): other local users must
// not read the pictures.
import { createHash, randomUUID } from "node:crypto";
import {
  chmodSync, closeSync, copyFileSync, existsSync, linkSync, mkdirSync, openSync, readdirSync, readFileSync, readSync, renameSync, rmSync, statSync, writeFileSync,
} from "node:fs";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";

export interface ObjectMeta {
  bucket: string;
  key: string;
  contentType: string;
  etag: string;
  size: number;
  lastModified: string;
}

/** One file of an object's data: its name in the objects folder and its length. */
interface DataFile {
  file: string;
  size: number;
}

interface StoredObject {
  meta: ObjectMeta;
  data: DataFile[];
}

export class StoreError extends Error {
  constructor(readonly status: number, readonly code: string, message: string) {
    super(message);
  }
}

export const MIN_PART_BYTES = 5 * 1024 * 1024;

function fileId(bucket: string, key: string): string {
  return createHash("sha256").update(`${bucket}\u0000${key}`).digest("hex");
}

const FILE_MODE = 0o600;
const DIR_MODE = 0o700;

/** Folders and files written by older versions were open to every local user. */
function makePrivate(dir: string): void {
  chmodSync(dir, DIR_MODE);
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) makePrivate(path);
    else if (entry.isFile()) chmodSync(path, FILE_MODE);
  }
}

function writeAtomic(path: string, data: Uint8Array | string): void {
  const tmp = `${path}.${randomUUID()}.tmp`;
  writeFileSync(tmp, data, { mode: FILE_MODE });
  renameSync(tmp, path);
}

function newVersion(): string {
  return randomUUID().replace(/-/g, "");
}

const normaliseEtag = (e: string) => e.replace(/^"|"$/g, "");

export class ObjectStore {
  private readonly objects = new Map<string, StoredObject>();
  private readonly objectsDir: string;
  private readonly uploadsDir: string;

  constructor(dir: string) {
    this.objectsDir = join(dir, "objects");
    this.uploadsDir = join(dir, "uploads");
    mkdirSync(this.objectsDir, { recursive: true, mode: DIR_MODE });
    mkdirSync(this.uploadsDir, { recursive: true, mode: DIR_MODE });
    makePrivate(dir);
    const names = readdirSync(this.objectsDir);
    for (const name of names) {
      if (!name.endsWith(".json")) continue;
      const id = name.slice(0, -".json".length);
      const saved = JSON.parse(readFileSync(join(this.objectsDir, name), "utf8")) as ObjectMeta & { data?: DataFile[] };
      const { data, ...meta } = saved;
      // Folders written before objects named their data files hold one file per object.
      this.objects.set(id, { meta, data: data ?? [{ file: `${id}.bin`, size: meta.size }] });
    }
    // Data no metadata names is what a write cut short left behind.
    const kept = new Set([...this.objects.values()].flatMap((o) => o.data.map((d) => d.file)));
    for (const name of names) {
      if ((name.endsWith(".bin") || name.endsWith(".tmp")) && !kept.has(name)) rmSync(join(this.objectsDir, name), { force: true });
    }
  }

  /** Makes `data` (files already in the objects folder) the object's content, and drops what it replaces. */
  private commit(id: string, meta: ObjectMeta, data: DataFile[]): ObjectMeta {
    writeAtomic(join(this.objectsDir, `${id}.json`), JSON.stringify({ ...meta, data }));
    const previous = this.objects.get(id);
    this.objects.set(id, { meta, data });
    if (previous) this.removeData(previous.data);
    return meta;
  }

  private removeData(data: DataFile[]): void {
    for (const d of data) rmSync(join(this.objectsDir, d.file), { force: true });
  }

  put(bucket: string, key: string, body: Uint8Array, contentType: string, etag?: string): ObjectMeta {
    const id = fileId(bucket, key);
    const meta: ObjectMeta = {
      bucket, key, contentType, size: body.byteLength,
      etag: etag ?? `"${createHash("md5").update(body).digest("hex")}"`,
      lastModified: new Date().toUTCString(),
    };
    const file = `${id}.${newVersion()}.bin`;
    writeFileSync(join(this.objectsDir, file), body, { mode: FILE_MODE });
    return this.commit(id, meta, [{ file, size: body.byteLength }]);
  }

  head(bucket: string, key: string): ObjectMeta | undefined {
    return this.objects.get(fileId(bucket, key))?.meta;
  }

  /** The object's bytes from `start` to `end` inclusive (the whole object without them); only those are read. */
  read(bucket: string, key: string, start = 0, end?: number): { meta: ObjectMeta; body: Buffer } {
    const stored = this.objects.get(fileId(bucket, key));
    if (!stored) throw new StoreError(404, "NoSuchKey", "The specified key does not exist.");
    const last = Math.min(end ?? stored.meta.size - 1, stored.meta.size - 1);
    const body = Buffer.allocUnsafe(Math.max(0, last - start + 1));
    let filled = 0;
    let fileStart = 0;
    for (const d of stored.data) {
      const from = Math.max(start, fileStart);
      const to = Math.min(last, fileStart + d.size - 1);
      if (from <= to) {
        const fd = openSync(join(this.objectsDir, d.file), "r");
        try {
          let at = from - fileStart;
          const stop = to - fileStart + 1;
          while (at < stop) {
            const n = readSync(fd, body, filled, stop - at, at);
            if (n === 0) throw new Error(`the data of ${bucket}/${key} is shorter than its metadata says`);
            filled += n;
            at += n;
          }
        } finally {
          closeSync(fd);
        }
      }
      fileStart += d.size;
      if (fileStart > last) break;
    }
    return { meta: stored.meta, body };
  }

  delete(bucket: string, key: string): void {
    const id = fileId(bucket, key);
    const stored = this.objects.get(id);
    if (!stored) return;
    this.objects.delete(id);
    rmSync(join(this.objectsDir, `${id}.json`), { force: true });
    this.removeData(stored.data);
  }

  list(bucket: string, prefix: string): ObjectMeta[] {
    return [...this.objects.values()]
      .map((o) => o.meta)
      .filter((m) => m.bucket === bucket && m.key.startsWith(prefix))
      .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  }

  createUpload(bucket: string, key: string, contentType: string): string {
    const uploadId = newVersion();
    const dir = join(this.uploadsDir, uploadId);
    mkdirSync(dir, { mode: DIR_MODE });
    writeFileSync(join(dir, "upload.json"), JSON.stringify({ bucket, key, contentType }), { mode: FILE_MODE });
    return uploadId;
  }

  private upload(bucket: string, key: string, uploadId: string): { dir: string; contentType: string } {
    const dir = /^[0-9a-f]{32}$/.test(uploadId) ? join(this.uploadsDir, uploadId) : "";
    const noUpload = new StoreError(404, "NoSuchUpload", "The specified upload does not exist. The upload ID may be invalid, or the upload may have been aborted or completed.");
    if (!dir || !existsSync(join(dir, "upload.json"))) throw noUpload;
    const info = JSON.parse(readFileSync(join(dir, "upload.json"), "utf8"));
    if (info.bucket !== bucket || info.key !== key) throw noUpload;
    return { dir, contentType: info.contentType };
  }

  async putPart(bucket: string, key: string, uploadId: string, partNumber: number, body: Uint8Array): Promise<string> {
    const { dir } = this.upload(bucket, key, uploadId);
    // The bytes go to disk on the I/O threads while their MD5 is taken here.
    const tmp = join(dir, `part-${partNumber}.bin.${randomUUID()}.tmp`);
    const written = writeFile(tmp, body, { mode: FILE_MODE });
    const etag = `"${createHash("md5").update(body).digest("hex")}"`;
    try {
      await written;
      // Completed or aborted meanwhile: the part has nowhere to go.
      this.upload(bucket, key, uploadId);
    } catch (e) {
      rmSync(tmp, { force: true });
      if ((e as NodeJS.ErrnoException).code === "ENOENT") this.upload(bucket, key, uploadId);
      throw e;
    }
    renameSync(tmp, join(dir, `part-${partNumber}.bin`));
    writeAtomic(join(dir, `part-${partNumber}.etag`), etag);
    return etag;
  }

  complete(bucket: string, key: string, uploadId: string, parts: { partNumber: number; etag: string }[]): ObjectMeta {
    const { dir, contentType } = this.upload(bucket, key, uploadId);
    if (parts.length === 0) throw new StoreError(400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
    const md5s: Buffer[] = [];
    const sizes: number[] = [];
    let last = 0;
    for (const [i, part] of parts.entries()) {
      if (part.partNumber <= last) throw new StoreError(400, "InvalidPartOrder", "The list of parts was not in ascending order. The parts list must be specified in order by part number.");
      last = part.partNumber;
      const etagFile = join(dir, `part-${part.partNumber}.etag`);
      // A part's ETag is the MD5 of its bytes, taken when it arrived.
      const stored = existsSync(etagFile) ? normaliseEtag(readFileSync(etagFile, "utf8")) : "";
      if (!stored || stored !== normaliseEtag(part.etag)) {
        throw new StoreError(400, "InvalidPart", "One or more of the specified parts could not be found.  The part may not have been uploaded, or the specified entity tag may not match the part's entity tag.");
      }
      const size = statSync(join(dir, `part-${part.partNumber}.bin`)).size;
      if (i < parts.length - 1 && size < MIN_PART_BYTES) {
        throw new StoreError(400, "EntityTooSmall", "Your proposed upload is smaller than the minimum allowed object size.");
      }
      md5s.push(Buffer.from(stored, "hex"));
      sizes.push(size);
    }
    const id = fileId(bucket, key);
    const version = newVersion();
    const data: DataFile[] = [];
    try {
      for (const [i, part] of parts.entries()) {
        const file = `${id}.${version}.${i + 1}.bin`;
        const from = join(dir, `part-${part.partNumber}.bin`);
        const to = join(this.objectsDir, file);
        try {
          linkSync(from, to);
        } catch {
          copyFileSync(from, to);
        }
        data.push({ file, size: sizes[i] });
      }
    } catch (e) {
      this.removeData(data);
      throw e;
    }
    const meta: ObjectMeta = {
      bucket, key, contentType,
      size: sizes.reduce((a, b) => a + b, 0),
      etag: `"${createHash("md5").update(Buffer.concat(md5s)).digest("hex")}-${parts.length}"`,
      lastModified: new Date().toUTCString(),
    };
    this.commit(id, meta, data);
    rmSync(dir, { recursive: true, force: true });
    return meta;
  }

  abort(bucket: string, key: string, uploadId: string): void {
    const { dir } = this.upload(bucket, key, uploadId);
    rmSync(dir, { recursive: true, force: true });
  }
}
