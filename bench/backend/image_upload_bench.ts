// A 50 MiB image up in parts and back down, as the app sends it: presign
// through upload-to-wasabi, the part PUTs one after another to the presigned
// URLs, complete; then get-signed-url and one GET. curl putting the same parts
// over one connection is the floor.
//
//   (cd backend && node --import tsx ../bench/backend/image_upload_bench.ts)
//
// Prints its figures; asserts nothing.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startInstance, type Instance } from "../../backend/local/tests/helpers/instance.ts";

type User = Awaited<ReturnType<Instance["user"]>>;

const SIZE = 50 * 1024 * 1024;
const ROUNDS = 5;

function median(v: number[]): number {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function fn(it: Instance, user: User, body: object): Promise<any> {
  const res = await fetch(`${it.url}/functions/v1/upload-to-wasabi`, {
    method: "POST",
    headers: { apikey: it.publishableKey, authorization: `Bearer ${user.accessToken}`, "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`upload-to-wasabi ${(body as { mode: string }).mode}: ${res.status} ${text}`);
  return JSON.parse(text);
}

interface Timings { presign: number; parts: number; complete: number; total: number }

async function upload(it: Instance, user: User, image: Buffer, name: string): Promise<{ path: string; t: Timings }> {
  const t0 = performance.now();
  const plan = await fn(it, user, { mode: "presign", board_id: "bench-board", content_type: "image/png", size_bytes: image.length });
  const t1 = performance.now();
  const parts: { part_number: number; etag: string }[] = [];
  let offset = 0;
  for (const [i, url] of (plan.part_urls as string[]).entries()) {
    const size = plan.part_sizes[i] as number;
    const res = await fetch(url, { method: "PUT", body: image.subarray(offset, offset + size) as unknown as BodyInit });
    await res.arrayBuffer();
    if (!res.ok) throw new Error(`part ${i + 1}: ${res.status}`);
    parts.push({ part_number: i + 1, etag: res.headers.get("etag")! });
    offset += size;
  }
  const t2 = performance.now();
  const done = await fn(it, user, {
    mode: "complete", board_id: "bench-board", path: plan.path, content_type: "image/png",
    filename: name, width: 100, height: 100, upload_id: plan.upload_id, parts,
  });
  const t3 = performance.now();
  return { path: done.path, t: { presign: t1 - t0, parts: t2 - t1, complete: t3 - t2, total: t3 - t0 } };
}

async function download(it: Instance, user: User, path: string): Promise<Buffer> {
  const res = await fetch(`${it.url}/functions/v1/get-signed-url`, {
    method: "POST",
    headers: { apikey: it.publishableKey, authorization: `Bearer ${user.accessToken}`, "content-type": "application/json" },
    body: JSON.stringify({ path, expires_in: 300 }),
  });
  const { url } = (await res.json()) as { url: string };
  const got = await fetch(url);
  if (!got.ok) throw new Error(`download: ${got.status}`);
  return Buffer.from(await got.arrayBuffer());
}

async function main(): Promise<void> {
  const it = await startInstance();
  const dir = mkdtempSync(join(tmpdir(), "quenza-upload-bench-"));
  try {
    const user = await it.user("bench@example.com");
    const made = await user.client.from("boards").insert({ id: "bench-board", name: "Bench" });
    if (made.error) throw new Error(made.error.message);

    const image = Buffer.alloc(SIZE);
    for (let i = 0; i < SIZE; i++) image[i] = Math.imul(i, 2654435761) >>> 24;
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(image);
    const mb = SIZE / 1e6;

    // The first multipart upload of the process: what a user meets first.
    const first = await upload(it, user, image, "first.png");
    console.log(`first upload of the process: ${(mb / (first.t.total / 1000)).toFixed(0)} MB/s (${first.t.total.toFixed(0)} ms: presign ${first.t.presign.toFixed(0)}, parts ${first.t.parts.toFixed(0)}, complete ${first.t.complete.toFixed(0)})`);

    const runs: Timings[] = [];
    const downs: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      const { path, t } = await upload(it, user, image, `big${i}.png`);
      runs.push(t);
      const d0 = performance.now();
      const back = await download(it, user, path);
      downs.push(performance.now() - d0);
      if (!back.equals(image)) throw new Error("the downloaded image differs from the uploaded one");
    }
    const up = median(runs.map((r) => r.total));
    const down = median(downs);
    console.log(`50 MiB image (median of ${ROUNDS}): upload in parts ${(mb / (up / 1000)).toFixed(0)} MB/s (${up.toFixed(0)} ms), download ${(mb / (down / 1000)).toFixed(0)} MB/s (${down.toFixed(0)} ms)`);
    console.log(`  of the upload: presign ${median(runs.map((r) => r.presign)).toFixed(0)} ms, parts ${median(runs.map((r) => r.parts)).toFixed(0)} ms, complete ${median(runs.map((r) => r.complete)).toFixed(0)} ms`);

    // The floor: curl putting the same parts to a plan of its own over one connection.
    const plan = await fn(it, user, { mode: "presign", board_id: "bench-board", content_type: "image/png", size_bytes: SIZE });
    const config: string[] = [];
    let offset = 0;
    for (const [i, url] of (plan.part_urls as string[]).entries()) {
      const file = join(dir, `part${i}`);
      writeFileSync(file, image.subarray(offset, offset + plan.part_sizes[i]));
      offset += plan.part_sizes[i];
      if (i) config.push("next");
      config.push(`url = "${url}"`, `upload-file = "${file}"`, `output = "/dev/null"`, "silent");
    }
    writeFileSync(join(dir, "put.cfg"), config.join("\n") + "\n");
    const c0 = performance.now();
    // Asynchronously: the server runs in this very process.
    await promisify(execFile)("curl", ["-K", join(dir, "put.cfg")]);
    const floor = performance.now() - c0;
    console.log(`curl, the same parts: ${(mb / (floor / 1000)).toFixed(0)} MB/s (${floor.toFixed(0)} ms)`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await it.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
