// Objects and multipart uploads kept in a folder: one data file and one
// metadata file per object, an index in memory.
import { createHash, randomUUID } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export interface ObjectMeta {
  bucket: string;
  key: string;
  contentType: string;
  etag: string;
  size: number;
  lastModified: string;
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

function writeAtomic(path: string, data: Uint8Array | string): void {
  const tmp = `${path}.${randomUUID()}.tmp`;
  writeFileSync(tmp, data);
  renameSync(tmp, path);
}

export class ObjectStore {
  private readonly objects = new Map<string, ObjectMeta>();
  private readonly objectsDir: string;
  private readonly uploadsDir: string;

  constructor(dir: string) {
    this.objectsDir = join(dir, "objects");
    this.uploadsDir = join(dir, "uploads");
    mkdirSync(this.objectsDir, { recursive: true });
    mkdirSync(this.uploadsDir, { recursive: true });
    for (const name of readdirSync(this.objectsDir)) {
      if (!name.endsWith(".json")) continue;
      const meta = JSON.parse(readFileSync(join(this.objectsDir, name), "utf8")) as ObjectMeta;
      this.objects.set(fileId(meta.bucket, meta.key), meta);
    }
  }

  put(bucket: string, key: string, body: Uint8Array, contentType: string, etag?: string): ObjectMeta {
    const id = fileId(bucket, key);
    const meta: ObjectMeta = {
      bucket, key, contentType, size: body.byteLength,
      etag: etag ?? `"${createHash("md5").update(body).digest("hex")}"`,
      lastModified: new Date().toUTCString(),
    };
    writeAtomic(join(this.objectsDir, `${id}.bin`), body);
    writeAtomic(join(this.objectsDir, `${id}.json`), JSON.stringify(meta));
    this.objects.set(id, meta);
    return meta;
  }

  head(bucket: string, key: string): ObjectMeta | undefined {
    return this.objects.get(fileId(bucket, key));
  }

  read(bucket: string, key: string): { meta: ObjectMeta; body: Buffer } {
    const meta = this.head(bucket, key);
    if (!meta) throw new StoreError(404, "NoSuchKey", "The specified key does not exist.");
    return { meta, body: readFileSync(join(this.objectsDir, `${fileId(bucket, key)}.bin`)) };
  }

  delete(bucket: string, key: string): void {
    const id = fileId(bucket, key);
    if (!this.objects.delete(id)) return;
    rmSync(join(this.objectsDir, `${id}.json`), { force: true });
    rmSync(join(this.objectsDir, `${id}.bin`), { force: true });
  }

  list(bucket: string, prefix: string): ObjectMeta[] {
    return [...this.objects.values()].filter((m) => m.bucket === bucket && m.key.startsWith(prefix)).sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  }

  createUpload(bucket: string, key: string, contentType: string): string {
    const uploadId = randomUUID().replace(/-/g, "");
    const dir = join(this.uploadsDir, uploadId);
    mkdirSync(dir);
    writeFileSync(join(dir, "upload.json"), JSON.stringify({ bucket, key, contentType }));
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

  putPart(bucket: string, key: string, uploadId: string, partNumber: number, body: Uint8Array): string {
    const { dir } = this.upload(bucket, key, uploadId);
    const etag = `"${createHash("md5").update(body).digest("hex")}"`;
    writeAtomic(join(dir, `part-${partNumber}.bin`), body);
    writeAtomic(join(dir, `part-${partNumber}.etag`), etag);
    return etag;
  }

  complete(bucket: string, key: string, uploadId: string, parts: { partNumber: number; etag: string }[]): ObjectMeta {
    const { dir, contentType } = this.upload(bucket, key, uploadId);
    if (parts.length === 0) throw new StoreError(400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
    const chunks: Buffer[] = [];
    const md5s: Buffer[] = [];
    let last = 0;
    for (const [i, part] of parts.entries()) {
      if (part.partNumber <= last) throw new StoreError(400, "InvalidPartOrder", "The list of parts was not in ascending order. The parts list must be specified in order by part number.");
      last = part.partNumber;
      const etagFile = join(dir, `part-${part.partNumber}.etag`);
      const normalise = (e: string) => e.replace(/^"|"$/g, "");
      if (!existsSync(etagFile) || normalise(readFileSync(etagFile, "utf8")) !== normalise(part.etag)) {
        throw new StoreError(400, "InvalidPart", "One or more of the specified parts could not be found.  The part may not have been uploaded, or the specified entity tag may not match the part's entity tag.");
      }
      const body = readFileSync(join(dir, `part-${part.partNumber}.bin`));
      if (i < parts.length - 1 && body.byteLength < MIN_PART_BYTES) {
        throw new StoreError(400, "EntityTooSmall", "Your proposed upload is smaller than the minimum allowed object size.");
      }
      chunks.push(body);
      md5s.push(createHash("md5").update(body).digest());
    }
    const etag = `"${createHash("md5").update(Buffer.concat(md5s)).digest("hex")}-${parts.length}"`;
    const meta = this.put(bucket, key, Buffer.concat(chunks), contentType, etag);
    rmSync(dir, { recursive: true, force: true });
    return meta;
  }

  abort(bucket: string, key: string, uploadId: string): void {
    const { dir } = this.upload(bucket, key, uploadId);
    rmSync(dir, { recursive: true, force: true });
  }
}
