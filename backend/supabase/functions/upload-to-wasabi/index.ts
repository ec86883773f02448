// upload-to-wasabi: images of boards in the object store.
//   presign   { board_id, content_type, size_bytes } -> { path, upload_url?, upload_id?, part_urls, part_sizes }
//   complete  { board_id, path, content_type, filename, width, height, upload_id?, parts? } -> { path }
//   presign_batch  { board_id, images: [presign's keys] } -> { uploads: [presign's answer, or a refusal] }
//   complete_batch { board_id, images: [complete's keys] } -> { results: [complete's answer, or a refusal] }
//     (a refusal is { status, error, code? }: what the single mode would have answered)
//   abort     { board_id, path, upload_id } -> { success }
//   adopt     { board_id, path } -> { path }: a copy in this board's folder
//   attach_publication_renditions { board_id, path, medium, large } -> { publication_medium_path, publication_large_path }
//   attach_thumbnail { board_id, path, thumbnail, thumbnail_content_type } -> { thumbnail_path }
import { callerClient, rpc, type Db } from "../_shared/db.ts";
import { BadRequest, fail, json, optionalInteger, optionalString, readJsonObject, requiredString, serve, startInEdgeRuntime } from "../_shared/http.ts";
import {
  SINGLE_UPLOAD_LIMIT,
  abortMultipart,
  completeMultipart,
  copy,
  firstBytes,
  head,
  partSizes,
  presignPart,
  presignPut,
  put,
  remove,
  sniffImageType,
  startMultipart,
} from "../_shared/storage.ts";

const URL_SECONDS = 900;
const MEDIUM_CAP = 1572864;
const LARGE_CAP = 4194304;
const THUMBNAIL_CAP = 1048576;
// Pictures one batch call may carry, and how many of them are worked on at once.
const BATCH_LIMIT = 50;
const BATCH_PARALLEL = 8;

function storeStatus(e: unknown): number | undefined {
  return (e as { $metadata?: { httpStatusCode?: number } }).$metadata?.httpStatusCode;
}

function decodeBase64(text: string, what: string): Uint8Array {
  const clean = text.replace(/\s+/g, "");
  if (clean.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(clean)) throw new BadRequest(`${what} is not valid Base64`);
  const bin = atob(clean);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** A derived object next to the image: same folder, the image's name, a suffix. */
function derivedPath(path: string, suffix: string): string {
  const slash = path.lastIndexOf("/");
  const name = path.slice(slash + 1).replace(/\.[^.]*$/, "");
  return `${path.slice(0, slash + 1)}${name}.${suffix}.webp`;
}

async function presign(db: Db, body: Record<string, unknown>): Promise<Response> {
  const contentType = requiredString(body, "content_type");
  const size = optionalInteger(body, "size_bytes");
  if (size === undefined) throw new BadRequest("size_bytes is required");
  const boardId = requiredString(body, "board_id");
  const planned = await rpc<{ path: string }>(db, "image_upload_path", {
    p_board_id: boardId,
    p_content_type: contentType,
    p_size_bytes: size,
  });
  if (!planned.ok) return planned.response;
  const path = planned.data.path;
  if (size < SINGLE_UPLOAD_LIMIT) {
    return json(200, { path, upload_url: await presignPut(path, contentType, URL_SECONDS), upload_id: null, part_urls: [], part_sizes: [] });
  }
  const uploadId = await startMultipart(path, contentType);
  const started = await rpc(db, "image_upload_started", { p_board_id: boardId, p_path: path, p_upload_id: uploadId });
  if (!started.ok) {
    await abortMultipart(path, uploadId).catch(() => undefined);
    return started.response;
  }
  const sizes = partSizes(size);
  const urls = await Promise.all(sizes.map((_, i) => presignPart(path, uploadId, i + 1, URL_SECONDS)));
  return json(200, { path, upload_url: null, upload_id: uploadId, part_urls: urls, part_sizes: sizes });
}

function partsOf(body: Record<string, unknown>): { part_number: number; etag: string }[] {
  const parts = body.parts;
  if (!Array.isArray(parts) || parts.length === 0 || parts.length > 10000) throw new BadRequest("parts must list the uploaded parts");
  return parts.map((p, i) => {
    const part = (p ?? {}) as Record<string, unknown>;
    if (part.part_number !== i + 1 || typeof part.etag !== "string" || part.etag === "") throw new BadRequest("parts must be numbered from 1 in order, each with its etag");
    return { part_number: i + 1, etag: part.etag };
  });
}

async function complete(db: Db, body: Record<string, unknown>): Promise<Response> {
  const boardId = requiredString(body, "board_id");
  const path = requiredString(body, "path");
  const contentType = requiredString(body, "content_type");
  const uploadId = optionalString(body, "upload_id");
  // Only an upload the caller started and has not completed: the path of a
  // stored picture is refused here, before anything in the store is touched.
  const pending = { p_board_id: boardId, p_path: path, p_upload_id: uploadId ?? null };
  const checked = await rpc(db, "image_upload_check", pending);
  if (!checked.ok) return checked.response;
  if (uploadId) {
    try {
      await completeMultipart(path, uploadId, partsOf(body));
    } catch (e) {
      if (e instanceof BadRequest) throw e;
      const status = storeStatus(e);
      if (status === 404) return fail(404, "The upload was not found", "UPLOAD_NOT_FOUND");
      if (status && status < 500) return fail(400, "The parts do not make up the upload", "UPLOAD_INCOMPLETE");
      throw e;
    }
  }
  const stored = await head(path);
  if (!stored) return fail(404, "The uploaded image was not found", "UPLOAD_NOT_FOUND");
  const actual = sniffImageType(await firstBytes(path, 16));
  if (actual !== contentType || stored.size > 52428800) {
    // These bytes are the pending upload's own, never a recorded picture's.
    await remove(path).catch(() => undefined);
    await rpc(db, "image_upload_forget", pending);
    return fail(400, "The uploaded file is not an image of the declared type", "image_unsupported");
  }
  const recorded = await rpc<{ path: string }>(db, "image_record", {
    p_board_id: boardId,
    p_path: path,
    p_content_type: contentType,
    p_size_bytes: stored.size,
    p_filename: optionalString(body, "filename") ?? null,
    p_width: optionalInteger(body, "width") ?? null,
    p_height: optionalInteger(body, "height") ?? null,
  });
  if (!recorded.ok) return recorded.response;
  return json(200, { path: recorded.data.path });
}

async function abort(db: Db, body: Record<string, unknown>): Promise<Response> {
  const path = requiredString(body, "path");
  const uploadId = requiredString(body, "upload_id");
  const pending = { p_board_id: requiredString(body, "board_id"), p_path: path, p_upload_id: uploadId };
  // Ending the caller's own pending upload is also the check that it is theirs.
  const forgotten = await rpc(db, "image_upload_forget", pending);
  if (!forgotten.ok) return forgotten.response;
  await abortMultipart(path, uploadId).catch(() => undefined);
  return json(200, { success: true });
}

interface AdoptPlan {
  path: string;
  same_board: boolean;
  content_type?: string;
  size_bytes?: number;
  filename?: string | null;
  width?: number | null;
  height?: number | null;
}

async function adopt(db: Db, body: Record<string, unknown>): Promise<Response> {
  const boardId = requiredString(body, "board_id");
  const source = requiredString(body, "path");
  const plan = await rpc<AdoptPlan>(db, "image_adopt_plan", { p_board_id: boardId, p_source_path: source });
  if (!plan.ok) return plan.response;
  if (plan.data.same_board) return json(200, { path: plan.data.path });
  try {
    await copy(source, plan.data.path);
  } catch (e) {
    const status = storeStatus(e);
    if (status === 404) return fail(404, "Source image not found", "SOURCE_NOT_FOUND");
    throw e;
  }
  const recorded = await rpc<{ path: string }>(db, "image_record", {
    p_board_id: boardId,
    p_path: plan.data.path,
    p_content_type: plan.data.content_type,
    p_size_bytes: plan.data.size_bytes,
    p_filename: plan.data.filename ?? null,
    p_width: plan.data.width ?? null,
    p_height: plan.data.height ?? null,
  });
  if (!recorded.ok) return recorded.response;
  return json(200, { path: recorded.data.path });
}

function webp(text: string, what: string, cap: number): Uint8Array {
  const bytes = decodeBase64(text, what);
  if (bytes.length === 0) throw new BadRequest(`${what} is empty`);
  if (bytes.length > cap) throw new BadRequest(`${what} is larger than ${cap} bytes`, 413, "PAYLOAD_TOO_LARGE");
  if (sniffImageType(bytes) !== "image/webp") throw new BadRequest(`${what} must be a WebP image`, 400, "image_unsupported");
  return bytes;
}

async function attachRenditions(db: Db, body: Record<string, unknown>): Promise<Response> {
  const boardId = requiredString(body, "board_id");
  const path = requiredString(body, "path");
  const medium = webp(requiredString(body, "medium"), "medium", MEDIUM_CAP);
  const large = webp(requiredString(body, "large"), "large", LARGE_CAP);
  const mediumPath = derivedPath(path, "pub-m");
  const largePath = derivedPath(path, "pub-l");
  const args = { p_board_id: boardId, p_path: path, p_thumbnail_path: null, p_medium_path: mediumPath, p_large_path: largePath };
  const checked = await rpc(db, "image_attach", { ...args, p_check_only: true });
  if (!checked.ok) return checked.response;
  await put(mediumPath, medium, "image/webp");
  await put(largePath, large, "image/webp");
  const recorded = await rpc<{ publication_medium_path: string; publication_large_path: string }>(db, "image_attach", { ...args, p_check_only: false });
  if (!recorded.ok) return recorded.response;
  return json(200, { publication_medium_path: recorded.data.publication_medium_path, publication_large_path: recorded.data.publication_large_path });
}

async function attachThumbnail(db: Db, body: Record<string, unknown>): Promise<Response> {
  const boardId = requiredString(body, "board_id");
  const path = requiredString(body, "path");
  const type = optionalString(body, "thumbnail_content_type") ?? "image/webp";
  if (type !== "image/webp") throw new BadRequest("thumbnail_content_type must be image/webp", 400, "image_unsupported");
  const thumbnail = webp(requiredString(body, "thumbnail"), "thumbnail", THUMBNAIL_CAP);
  const thumbPath = derivedPath(path, "thumb");
  const args = { p_board_id: boardId, p_path: path, p_thumbnail_path: thumbPath, p_medium_path: null, p_large_path: null };
  const checked = await rpc(db, "image_attach", { ...args, p_check_only: true });
  if (!checked.ok) return checked.response;
  await put(thumbPath, thumbnail, "image/webp");
  const recorded = await rpc<{ thumbnail_path: string }>(db, "image_attach", { ...args, p_check_only: false });
  if (!recorded.ok) return recorded.response;
  return json(200, { thumbnail_path: recorded.data.thumbnail_path });
}

type Mode = (db: Db, body: Record<string, unknown>) => Promise<Response>;

/** One picture of a batch through its single mode: that mode's answer, or its refusal as data. */
async function batchItem(db: Db, boardId: string, item: unknown, one: Mode): Promise<Record<string, unknown>> {
  if (!item || typeof item !== "object" || Array.isArray(item)) return { status: 400, error: "Each picture must be a JSON object", code: "INVALID_BODY" };
  try {
    // Every picture of a batch is of the batch's board, whatever the entry says.
    const answer = await one(db, { ...(item as Record<string, unknown>), board_id: boardId });
    const body = (await answer.json()) as Record<string, unknown>;
    return answer.status === 200 ? body : { status: answer.status, ...body };
  } catch (e) {
    if (e instanceof BadRequest) return e.code ? { status: e.status, error: e.message, code: e.code } : { status: e.status, error: e.message };
    console.error("upload-to-wasabi batch item failed:", e instanceof Error ? e.message : String(e));
    return { status: 500, error: "Internal error", code: "INTERNAL_ERROR" };
  }
}

/**
 * The pictures of `images` through one single mode, a few at a time; the
 * answers in the order of the list. A client sends a board's pictures in two
 * calls instead of two per picture; the rules are the single modes' own.
 */
function batch(one: Mode, answerKey: string): Mode {
  return async (db, body) => {
    const boardId = requiredString(body, "board_id");
    const items = body.images;
    if (!Array.isArray(items) || items.length === 0 || items.length > BATCH_LIMIT) throw new BadRequest(`images must list 1 to ${BATCH_LIMIT} pictures`);
    const answers: Record<string, unknown>[] = new Array(items.length);
    let next = 0;
    const worker = async () => {
      for (let i = next++; i < items.length; i = next++) answers[i] = await batchItem(db, boardId, items[i], one);
    };
    await Promise.all(Array.from({ length: Math.min(BATCH_PARALLEL, items.length) }, worker));
    return json(200, { [answerKey]: answers });
  };
}

const MODES: Record<string, Mode> = {
  presign,
  complete,
  presign_batch: batch(presign, "uploads"),
  complete_batch: batch(complete, "results"),
  abort,
  adopt,
  attach_publication_renditions: attachRenditions,
  attach_thumbnail: attachThumbnail,
};

const handler = serve(["POST"], async (req) => {
  const body = await readJsonObject(req, 8 * 1024 * 1024);
  const mode = requiredString(body, "mode");
  const run = Object.hasOwn(MODES, mode) ? MODES[mode] : undefined;
  if (!run) throw new BadRequest("Unknown mode", 400, "INVALID_MODE");
  return run(callerClient(req), body);
});

export default handler;
startInEdgeRuntime(handler);

/** The object store client's own set-up, which its first request would otherwise wait for: a presign and a look that finds nothing. */
export async function warm(): Promise<void> {
  await presignPart("warm-up/none", "none", 1, 60);
  await head("warm-up/none");
}
