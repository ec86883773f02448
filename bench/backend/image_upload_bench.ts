// A 50 MiB image up in parts and back down, as the app sends it: presign
// through upload-to-wasabi, the part PUTs one after another to the presigned
// URLs, complete; then get-signed-url and one GET. curl putting the same parts
// over one connection is the floor.
//
//   (cd backend && node --import tsx ../bench/backend/image_upload_bench.ts)
//
// Prints its figures; asserts nothing.
import { execFile, fork } from "node:child_process";
import { promisify } from "node:util";
import http from "node:http";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startInstance, type Instance } from "../../backend/local/tests/helpers/instance.ts";

/** Where the client process sends its requests. */
interface Target { url: string; publishableKey: string; accessToken: string }

// QUENZA_BENCH_QUICK=1 (the test run): a picture of three parts (above the
// single-upload limit), once.
const QUICK = process.env.QUENZA_BENCH_QUICK === "1";
const SIZE = (QUICK ? 12 : 50) * 1024 * 1024;
const ROUNDS = QUICK ? 1 : 5;

function median(v: number[]): number {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// One keep-alive connection, as the app's HTTP client keeps one.
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function request(url: string, method: string, headers: Record<string, string>, body?: Uint8Array | string): Promise<{ status: number; headers: http.IncomingHttpHeaders; body: Buffer }> {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, agent }, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on("error", reject);
    });
    req.on("error", reject);
    req.end(body);
  });
}

async function fn(it: Target, name: string, body: object): Promise<any> {
  const res = await request(`${it.url}/functions/v1/${name}`, "POST", {
    apikey: it.publishableKey, authorization: `Bearer ${it.accessToken}`, "content-type": "application/json",
  }, JSON.stringify(body));
  if (res.status !== 200) throw new Error(`${name}: ${res.status} ${res.body.toString()}`);
  return JSON.parse(res.body.toString());
}

interface Timings { presign: number; parts: number; complete: number; total: number }

async function upload(it: Target, image: Buffer, name: string): Promise<{ path: string; t: Timings }> {
  const t0 = performance.now();
  const plan = await fn(it, "upload-to-wasabi", { mode: "presign", board_id: "bench-board", content_type: "image/png", size_bytes: image.length });
  const t1 = performance.now();
  const parts: { part_number: number; etag: string }[] = [];
  let offset = 0;
  for (const [i, url] of (plan.part_urls as string[]).entries()) {
    const size = plan.part_sizes[i] as number;
    const res = await request(url, "PUT", { "content-length": String(size) }, image.subarray(offset, offset + size));
    if (res.status !== 200) throw new Error(`part ${i + 1}: ${res.status}`);
    parts.push({ part_number: i + 1, etag: String(res.headers.etag) });
    offset += size;
  }
  const t2 = performance.now();
  const done = await fn(it, "upload-to-wasabi", {
    mode: "complete", board_id: "bench-board", path: plan.path, content_type: "image/png",
    filename: name, width: 100, height: 100, upload_id: plan.upload_id, parts,
  });
  const t3 = performance.now();
  return { path: done.path, t: { presign: t1 - t0, parts: t2 - t1, complete: t3 - t2, total: t3 - t0 } };
}

async function download(it: Target, path: string): Promise<Buffer> {
  const { url } = (await fn(it, "get-signed-url", { path, expires_in: 300 })) as { url: string };
  const got = await request(url, "GET", {});
  if (got.status !== 200) throw new Error(`download: ${got.status}`);
  return got.body;
}

// The client runs in a process of its own, as the app does, so that it does
// not share the server's event loop.
async function client(it: Target): Promise<void> {
  const dir = mkdtempSync(join(tmpdir(), "quenza-upload-bench-"));
  try {
    const image = Buffer.alloc(SIZE);
    for (let i = 0; i < SIZE; i++) image[i] = Math.imul(i, 2654435761) >>> 24;
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(image);
    const mb = SIZE / 1e6;

    // The first multipart upload of the process: what a user meets first.
    const first = await upload(it, image, "first.png");
    console.log(`first upload of the process: ${(mb / (first.t.total / 1000)).toFixed(0)} MB/s (${first.t.total.toFixed(0)} ms: presign ${first.t.presign.toFixed(0)}, parts ${first.t.parts.toFixed(0)}, complete ${first.t.complete.toFixed(0)})`);

    const runs: Timings[] = [];
    const downs: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      const { path, t } = await upload(it, image, `big${i}.png`);
      runs.push(t);
      const d0 = performance.now();
      const back = await download(it, path);
      downs.push(performance.now() - d0);
      if (!back.equals(image)) throw new Error("the downloaded image differs from the uploaded one");
    }
    const up = median(runs.map((r) => r.total));
    const down = median(downs);
    console.log(`50 MiB image (median of ${ROUNDS}): upload in parts ${(mb / (up / 1000)).toFixed(0)} MB/s (${up.toFixed(0)} ms), download ${(mb / (down / 1000)).toFixed(0)} MB/s (${down.toFixed(0)} ms)`);
    console.log(`  of the upload: presign ${median(runs.map((r) => r.presign)).toFixed(0)} ms, parts ${median(runs.map((r) => r.parts)).toFixed(0)} ms, complete ${median(runs.map((r) => r.complete)).toFixed(0)} ms`);

    // The floor: curl putting the same parts to a plan of its own over one connection.
    const plan = await fn(it, "upload-to-wasabi", { mode: "presign", board_id: "bench-board", content_type: "image/png", size_bytes: SIZE });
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
    await promisify(execFile)("curl", ["-K", join(dir, "put.cfg")]);
    const floor = performance.now() - c0;
    console.log(`curl, the same parts: ${(mb / (floor / 1000)).toFixed(0)} MB/s (${floor.toFixed(0)} ms)`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function main(): Promise<void> {
  const it = await startInstance();
  try {
    const user = await it.user("bench@example.com");
    const made = await user.client.from("boards").insert({ id: "bench-board", name: "Bench" });
    if (made.error) throw new Error(made.error.message);
    const target: Target = { url: it.url, publishableKey: it.publishableKey, accessToken: user.accessToken };
    const child = fork(process.argv[1], ["--client"], { env: { ...process.env, QUENZA_BENCH_TARGET: JSON.stringify(target) } });
    const code = await new Promise<number | null>((resolve) => child.once("exit", resolve));
    if (code !== 0) throw new Error(`the client process ended with ${code}`);
  } finally {
    await it.stop();
  }
}

const run = process.argv.includes("--client") ? client(JSON.parse(process.env.QUENZA_BENCH_TARGET!) as Target) : main();
run.catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
