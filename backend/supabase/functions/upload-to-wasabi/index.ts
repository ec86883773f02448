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
import { callerClient, refusalOf, rpc, type Db, type ProcedureError, type Refusal } from "../_shared/db.ts";
import { BadRequest, fail, json, optionalInteger, optionalString, readJsonObject, requiredString, serve, startInEdgeRuntime } from "../_shared/http.ts";
import {
  SINGLE_UPLOAD_LIMIT,
  abortMultipart,
  completeMultipart,
  copy,
  head,
  partSizes,
  presignOwnGet,
  presignPart,
  presignPut,
  put,
  remove,
  sizeAndFirstBytes,
  sniffImageType,
  startMultipart,
} from "../_shared/storage.ts";

const URL_SECONDS = 900;
const MEDIUM_CAP = 1572864;
const LARGE_CAP = 4194304;
const THUMBNAIL_CAP = 1048576;
// Pictures one batch call may carry, and how many of them are worked on at
// once: the app's batches of a board's pictures (16 at most) all at once, so
// that a batch's looks at the store take one wait, not two.
const BATCH_LIMIT = 50;
const BATCH_PARALLEL = 16;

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

/** The transfer of a new picture at `path`: one presigned PUT, or a multipart upload with one presigned address a part. */
async function planTransfer(db: Db, boardId: string, path: string, contentType: string, size: number): Promise<Response> {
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

interface PresignAsk {
  contentType: string;
  size: number;
}

function presignAsk(body: Record<string, unknown>): PresignAsk {
  const contentType = requiredString(body, "content_type");
  const size = optionalInteger(body, "size_bytes");
  if (size === undefined) throw new BadRequest("size_bytes is required");
  return { contentType, size };
}

async function presign(db: Db, body: Record<string, unknown>): Promise<Response> {
  const { contentType, size } = presignAsk(body);
  const boardId = requiredString(body, "board_id");
  const planned = await rpc<{ path: string }>(db, "image_upload_path", {
    p_board_id: boardId,
    p_content_type: contentType,
    p_size_bytes: size,
  });
  if (!planned.ok) return planned.response;
  return planTransfer(db, boardId, planned.data.path, contentType, size);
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

interface CompleteAsk {
  path: string;
  contentType: string;
  uploadId?: string;
  parts?: { part_number: number; etag: string }[];
  filename: string | null;
  width: number | null;
  height: number | null;
}

function completeAsk(body: Record<string, unknown>): CompleteAsk {
  const path = requiredString(body, "path");
  const contentType = requiredString(body, "content_type");
  const uploadId = optionalString(body, "upload_id");
  return {
    path,
    contentType,
    uploadId,
    parts: uploadId ? partsOf(body) : undefined,
    filename: optionalString(body, "filename") ?? null,
    width: optionalInteger(body, "width") ?? null,
    height: optionalInteger(body, "height") ?? null,
  };
}

type Stored = { size: number; bytes: Uint8Array } | null;

/** A pending upload's size and first bytes as the store holds them; a multipart one is joined first. */
async function readUpload(ask: CompleteAsk): Promise<Stored | Response> {
  if (ask.uploadId) {
    try {
      await completeMultipart(ask.path, ask.uploadId, ask.parts ?? []);
    } catch (e) {
      const status = storeStatus(e);
      if (status === 404) return fail(404, "The upload was not found", "UPLOAD_NOT_FOUND");
      if (status && status < 500) return fail(400, "The parts do not make up the upload", "UPLOAD_INCOMPLETE");
      throw e;
    }
  }
  return sizeAndFirstBytes(ask.path, 16);
}

/**
 * The size of a checked pending upload's bytes when they are an image of the
 * declared type; otherwise the refusal, and bytes that are not are removed
 * and the upload forgotten.
 */
async function judgeUpload(db: Db, boardId: string, ask: CompleteAsk, stored: Stored | Response): Promise<number | Response> {
  if (stored instanceof Response) return stored;
  if (!stored) return fail(404, "The uploaded image was not found", "UPLOAD_NOT_FOUND");
  if (sniffImageType(stored.bytes) !== ask.contentType || stored.size > 52428800) {
    // These bytes are the pending upload's own, never a recorded picture's.
    await remove(ask.path).catch(() => undefined);
    await rpc(db, "image_upload_forget", { p_board_id: boardId, p_path: ask.path, p_upload_id: ask.uploadId ?? null });
    return fail(400, "The uploaded file is not an image of the declared type", "image_unsupported");
  }
  return stored.size;
}

/** The bytes of a checked pending upload: joined when multipart, then looked at. */
async function storedUpload(db: Db, boardId: string, ask: CompleteAsk): Promise<number | Response> {
  return judgeUpload(db, boardId, ask, await readUpload(ask));
}

function recordArgs(boardId: string, ask: CompleteAsk, size: number) {
  return { p_board_id: boardId, p_path: ask.path, p_content_type: ask.contentType, p_size_bytes: size, p_filename: ask.filename, p_width: ask.width, p_height: ask.height };
}

async function complete(db: Db, body: Record<string, unknown>): Promise<Response> {
  const boardId = requiredString(body, "board_id");
  const path = requiredString(body, "path");
  requiredString(body, "content_type");
  const uploadId = optionalString(body, "upload_id");
  // Only an upload the caller started and has not completed: the path of a
  // stored picture is refused here, before anything in the store is touched.
  const checked = await rpc(db, "image_upload_check", { p_board_id: boardId, p_path: path, p_upload_id: uploadId ?? null });
  if (!checked.ok) return checked.response;
  const ask = completeAsk(body);
  const size = await storedUpload(db, boardId, ask);
  if (size instanceof Response) return size;
  const recorded = await rpc<{ path: string }>(db, "image_record", recordArgs(boardId, ask, size));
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
type Answer = Record<string, unknown>;

function refusalOfThrown(e: unknown): Refusal {
  if (e instanceof BadRequest) return e.code ? { status: e.status, error: e.message, code: e.code } : { status: e.status, error: e.message };
  console.error("upload-to-wasabi batch item failed:", e instanceof Error ? e.message : String(e));
  return { status: 500, error: "Internal error", code: "INTERNAL_ERROR" };
}

async function answerOf(response: Response): Promise<Answer> {
  const body = (await response.json()) as Answer;
  return response.status === 200 ? body : { status: response.status, ...body };
}

/** The entries of a batch, each read by `read`; an entry it refuses is answered with that refusal. */
function batchEntries<T>(body: Record<string, unknown>, read: (entry: Record<string, unknown>) => T): (T | Refusal)[] {
  const items = body.images;
  if (!Array.isArray(items) || items.length === 0 || items.length > BATCH_LIMIT) throw new BadRequest(`images must list 1 to ${BATCH_LIMIT} pictures`);
  return items.map((item) => {
    if (!item || typeof item !== "object" || Array.isArray(item)) return { status: 400, error: "Each picture must be a JSON object", code: "INVALID_BODY" };
    try {
      return read(item as Record<string, unknown>);
    } catch (e) {
      return refusalOfThrown(e);
    }
  });
}

const isRefusal = (v: unknown): v is Refusal => typeof (v as Refusal).status === "number" && typeof (v as Refusal).error === "string";

/** A batch's board, its answers so far (the entries refused as read), and the entries still to do with their places. */
function batchOf<T>(body: Record<string, unknown>, read: (entry: Record<string, unknown>) => T): { boardId: string; answers: Answer[]; asked: { i: number; ask: T }[] } {
  const boardId = requiredString(body, "board_id");
  const entries = batchEntries(body, read);
  const answers: Answer[] = entries.map((e) => (isRefusal(e) ? { ...e } : {}));
  const asked = entries.flatMap((e, i) => (isRefusal(e) ? [] : [{ i, ask: e as T }]));
  return { boardId, answers, asked };
}

/** `work` for each index, a few at a time. */
async function inTurn(count: number, work: (i: number) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async () => {
    for (let i = next++; i < count; i = next++) await work(i);
  };
  await Promise.all(Array.from({ length: Math.min(BATCH_PARALLEL, count) }, worker));
}

/** A procedure's answer for each picture of a batch: its value, or its refusal as data. */
type EachAnswer<T> = ({ refused?: undefined } & T) | { refused: ProcedureError };

/**
 * presign for a board's pictures at once: one call of the database for all
 * of them, then each one's transfer planned as presign plans it.
 */
async function presignBatch(db: Db, body: Record<string, unknown>): Promise<Response> {
  const { boardId, answers, asked } = batchOf(body, presignAsk);
  if (asked.length === 0) return json(200, { uploads: answers });
  const planned = await rpc<EachAnswer<{ path: string }>[]>(db, "image_upload_paths", {
    p_board_id: boardId,
    p_images: asked.map(({ ask }) => ({ content_type: ask.contentType, size_bytes: ask.size })),
  });
  if (!planned.ok) return planned.response;
  await inTurn(asked.length, async (k) => {
    const { i, ask } = asked[k];
    const one = planned.data[k];
    if (one.refused) {
      answers[i] = { ...refusalOf("image_upload_path", one.refused) };
      return;
    }
    try {
      answers[i] = await answerOf(await planTransfer(db, boardId, one.path, ask.contentType, ask.size));
    } catch (e) {
      answers[i] = { ...refusalOfThrown(e) };
    }
  });
  return json(200, { uploads: answers });
}

/**
 * complete for a board's pictures at once: each one's bytes looked at as
 * complete looks, and the good ones recorded in one call of the database,
 * which takes only the caller's own pending uploads. The store is changed
 * (a multipart upload joined, refused bytes removed) only for an upload
 * checked first to be the caller's pending one; a picture not recorded is
 * answered with that check's refusal when it is not.
 */
async function completeBatch(db: Db, body: Record<string, unknown>): Promise<Response> {
  const { boardId, answers, asked } = batchOf(body, completeAsk);
  if (asked.length === 0) return json(200, { results: answers });
  const joined = asked.flatMap(({ ask }, k) => (ask.uploadId ? [k] : []));
  const checkedFirst = new Map<number, EachAnswer<{ path: string }>>();
  if (joined.length > 0) {
    const checked = await rpc<EachAnswer<{ path: string }>[]>(db, "image_upload_checks", {
      p_board_id: boardId,
      p_images: joined.map((k) => ({ path: asked[k].ask.path, upload_id: asked[k].ask.uploadId })),
    });
    if (!checked.ok) return checked.response;
    joined.forEach((k, n) => checkedFirst.set(k, checked.data[n]));
  }
  const toRecord: { i: number; ask: CompleteAsk; size: number }[] = [];
  await inTurn(asked.length, async (k) => {
    const { i, ask } = asked[k];
    const first = checkedFirst.get(k);
    if (first?.refused) {
      answers[i] = { ...refusalOf("image_upload_check", first.refused) };
      return;
    }
    try {
      const stored = await readUpload(ask);
      const recordable = !(stored instanceof Response) && stored !== null && sniffImageType(stored.bytes) === ask.contentType && stored.size <= 52428800;
      if (!first && !recordable) {
        const checked = await rpc(db, "image_upload_check", { p_board_id: boardId, p_path: ask.path, p_upload_id: null });
        if (!checked.ok) {
          answers[i] = { ...refusalOf("image_upload_check", checked.error, checked.status) };
          return;
        }
      }
      const size = await judgeUpload(db, boardId, ask, stored);
      if (size instanceof Response) answers[i] = await answerOf(size);
      else toRecord.push({ i, ask, size });
    } catch (e) {
      answers[i] = { ...refusalOfThrown(e) };
      if (first) return;
      // A store that failed to answer tells nothing of an upload that is not the caller's.
      const checked = await rpc(db, "image_upload_check", { p_board_id: boardId, p_path: ask.path, p_upload_id: null }).catch(() => undefined);
      if (checked && !checked.ok) answers[i] = { ...refusalOf("image_upload_check", checked.error, checked.status) };
    }
  });
  if (toRecord.length > 0) {
    const recorded = await rpc<EachAnswer<{ path: string }>[]>(db, "image_records", {
      p_board_id: boardId,
      p_images: toRecord.map(({ ask, size }) => {
        const a = recordArgs(boardId, ask, size);
        return { path: a.p_path, content_type: a.p_content_type, size_bytes: a.p_size_bytes, filename: a.p_filename, width: a.p_width, height: a.p_height };
      }),
    });
    if (!recorded.ok) {
      const refusal = refusalOf("image_records", recorded.error, recorded.status);
      for (const { i } of toRecord) answers[i] = { ...refusal };
    } else {
      toRecord.forEach(({ i }, k) => {
        const one = recorded.data[k];
        answers[i] = one.refused ? { ...refusalOf("image_record", one.refused) } : { path: one.path };
      });
    }
  }
  return json(200, { results: answers });
}

const MODES: Record<string, Mode> = {
  presign,
  complete,
  presign_batch: presignBatch,
  complete_batch: completeBatch,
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

/**
 * What the first requests would otherwise wait for, done ahead of them and
 * changing nothing: the object store client's set-up (a presign and a look
 * that finds nothing), and the road of a batch's plan and completion, whose
 * addresses are signed here and whose reads of the store and calls of the
 * database go through the runtime's own fetch, loaded on its first use (a
 * first batch waited 60-100 ms for it). A few looks at once, as a batch
 * makes them, so that each is compiled before a caller needs it.
 */
export async function warm(): Promise<void> {
  await presignPart("warm-up/none", "none", 1, 60);
  await head("warm-up/none");
  for (let i = 0; i < 16; i++) await presignPut(`warm-up/none-${i}.png`, "image/png", 60);
  await Promise.all(Array.from({ length: 4 }, (_, i) => sizeAndFirstBytes(`warm-up/none-${i}.png`, 16)));
  // A look's answer read whole, as a found picture's first bytes are.
  await (await fetch(await presignOwnGet("warm-up/none", 60), { redirect: "error" })).arrayBuffer();
}
