// scripts/backend.sh as a user runs it: it prints where the backend is,
// writes the env file for the app, stops cleanly on SIGTERM, and with a data
// folder keeps accounts, keys and boards for the next start, also after it
// was killed. The folder is its user's alone, and scripts/run.sh
// --local-cloud works as root in a private home too.
import assert from "node:assert/strict";
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, lstatSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { PutObjectCommand, S3Client } from "@aws-sdk/client-s3";
import { createClient } from "@supabase/supabase-js";
import pg from "pg";
import { startDatabase } from "../src/db/index.ts";
import { nodeRealtime } from "./helpers/instance.ts";

const script = new URL("../../../scripts/backend.sh", import.meta.url).pathname;
const runScript = new URL("../../../scripts/run.sh", import.meta.url).pathname;
const dataDir = mkdtempSync(join(tmpdir(), "quenza-backend-kept-"));
after(() => rmSync(dataDir, { recursive: true, force: true }));
const isRoot = process.getuid?.() === 0;

interface Running {
  child: ChildProcess;
  url: string;
  key: string;
  exited: Promise<number | null>;
  output: () => string;
  /** What it wrote to standard error so far. */
  errors: () => string;
}

/** Starts scripts/backend.sh (behind `prefix`, such as runuser, when given) and waits until it says where it is. */
async function start(args: string[], env: NodeJS.ProcessEnv = process.env, prefix: string[] = []): Promise<Running> {
  const argv = [...prefix, "bash", script, "--port", "0", ...args];
  const child = spawn(argv[0], argv.slice(1), { stdio: ["ignore", "pipe", "pipe"], env });
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));
  let out = "";
  let err = "";
  child.stderr!.on("data", (d) => (err += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`backend did not start: ${err}`)), 60_000);
    child.stdout!.on("data", (d) => {
      out += d;
      const url = /Quenza local backend: (http:\/\/127\.0\.0\.1:\d+)/.exec(out)?.[1];
      const key = /publishable key: (sb_publishable_[A-Za-z0-9_]{31})\n/.exec(out)?.[1];
      if (url && key) {
        clearTimeout(timer);
        resolve({ child, url, key, exited, output: () => out, errors: () => err });
      }
    });
    exited.then((code) => reject(new Error(`backend exited with ${code}: ${err}`)));
  });
}

async function stop(r: Running): Promise<number | null> {
  r.child.kill("SIGTERM");
  return r.exited;
}

function client(r: Running) {
  return createClient(r.url, r.key, { auth: { persistSession: false, autoRefreshToken: false }, realtime: nodeRealtime });
}

test("a kept data folder survives a restart with its keys, accounts and boards", async () => {
  const envFile = join(dataDir, "app.env");
  const first = await start(["--data-dir", dataDir, "--env-file", envFile]);
  try {
    assert.deepEqual(readFileSync(envFile, "utf8"), `QUENZA_SUPABASE_URL=${first.url}\nQUENZA_SUPABASE_ANON_KEY=${first.key}\n`);
    assert.equal(statSync(join(dataDir, "keys.json")).mode & 0o077, 0);
    const c = client(first);
    const { error } = await c.auth.signUp({ email: "kept@example.com", password: "Correct-Horse-42" });
    assert.equal(error, null);
    assert.equal((await c.from("boards").insert({ id: "kept-1", name: "Kept" })).error, null);
  } finally {
    assert.equal(await stop(first), 0);
  }

  const second = await start(["--data-dir", dataDir]);
  try {
    assert.equal(second.key, first.key);
    const c = client(second);
    const { error } = await c.auth.signInWithPassword({ email: "kept@example.com", password: "Correct-Horse-42" });
    assert.equal(error, null);
    const { data } = await c.from("boards").select("id, name");
    assert.deepEqual(data, [{ id: "kept-1", name: "Kept" }]);
  } finally {
    assert.equal(await stop(second), 0);
  }
});

test("without a data folder everything is temporary and removed at exit", async () => {
  const r = await start([]);
  const folder = /data: (\S+) \(temporary\)/.exec(r.output())?.[1];
  assert.ok(folder && existsSync(folder));
  const res = await fetch(`${r.url}/rest/v1/boards?select=id`, { headers: { apikey: r.key } });
  assert.equal(res.status, 200);
  assert.equal(await stop(r), 0);
  assert.equal(existsSync(folder), false);
});

/** The running PostgreSQL processes (the server and its workers) whose working folder is the data folder's database. */
function postmastersOn(folder: string): number[] {
  const pids: number[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      if (/^[ZX]/.test(stat.slice(stat.lastIndexOf(")") + 2))) continue;
      if (!stat.includes("(postgres)")) continue;
      const cwd = statSync(`/proc/${name}/cwd`);
      const data = statSync(join(folder, "postgres", "data"));
      if (cwd.ino === data.ino && cwd.dev === data.dev) pids.push(Number(name));
    } catch {
      // gone meanwhile, or not ours to look at
    }
  }
  return pids;
}

test("after the server is killed (SIGKILL) its database stops with it, and the folder starts again with its data", async () => {
  const folder = mkdtempSync(join(tmpdir(), "quenza-backend-killed-"));
  try {
    const first = await start(["--data-dir", folder]);
    const c = client(first);
    assert.equal((await c.auth.signUp({ email: "killed@example.com", password: "Correct-Horse-42" })).error, null);
    assert.equal((await c.from("boards").insert({ id: "killed-1", name: "Before the kill" })).error, null);
    const firstSocketDir = readFileSync(join(folder, "postgres", "postmaster.owner"), "utf8").trim().split(" ")[2];
    assert.ok(existsSync(firstSocketDir));
    first.child.kill("SIGKILL");
    await first.exited;

    const second = await start(["--data-dir", folder]);
    try {
      assert.equal(existsSync(firstSocketDir), false, "the killed server's socket folder is tidied away");
      const c2 = client(second);
      assert.equal((await c2.auth.signInWithPassword({ email: "killed@example.com", password: "Correct-Horse-42" })).error, null);
      assert.deepEqual((await c2.from("boards").select("id, name")).data, [{ id: "killed-1", name: "Before the kill" }]);
    } finally {
      assert.equal(await stop(second), 0);
    }
    assert.deepEqual(postmastersOn(folder), [], "no database server is left running on the folder");
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

/** Every folder and file under `dir` whose mode lets anyone but its owner in. */
function openToOthers(dir: string): string[] {
  const found: string[] = [];
  const walk = (path: string) => {
    const st = lstatSync(path);
    if (st.isSymbolicLink() || st.isSocket()) return;
    if (st.mode & 0o077) found.push(`${path} ${(st.mode & 0o777).toString(8)}`);
    if (st.isDirectory()) for (const name of readdirSync(path)) walk(join(path, name));
  };
  walk(dir);
  return found;
}

test("another local user reads nothing of the data folder: not the pictures, the log or the keys", { skip: !isRoot && "needs root to act as nobody" }, async () => {
  const folder = mkdtempSync(join(tmpdir(), "quenza-backend-private-"));
  // A folder the user made open to all: the backend closes it.
  chmodSync(folder, 0o755);
  try {
    const r = await start(["--data-dir", folder]);
    try {
      const keys = JSON.parse(readFileSync(join(folder, "keys.json"), "utf8"));
      const s3 = new S3Client({
        endpoint: `${r.url}/storage-s3`, region: "us-east-1", forcePathStyle: true,
        credentials: { accessKeyId: keys.storageAccessKeyId, secretAccessKey: keys.storageSecretAccessKey },
      });
      await s3.send(new PutObjectCommand({ Bucket: "quenza-images", Key: "u/photo.png", Body: Buffer.from("a private picture"), ContentType: "image/png" }));
      s3.destroy();

      assert.deepEqual(openToOthers(folder), [], "folders 0700 and files 0600 throughout");
      const objects = join(folder, "storage", "objects");
      const picture = readdirSync(objects).find((n) => n.endsWith(".bin"))!;
      for (const [what, argv] of [
        ["list the stored pictures", ["ls", objects]],
        ["read a stored picture", ["cat", join(objects, picture)]],
        ["read the database log", ["cat", join(folder, "postgres", "postgres.log")]],
        ["read the keys", ["cat", join(folder, "keys.json")]],
      ] as const) {
        const attempt = spawnSync("runuser", ["-u", "nobody", "--", ...argv], { encoding: "utf8" });
        assert.notEqual(attempt.status, 0, `nobody could ${what}: ${attempt.stdout}`);
      }
    } finally {
      assert.equal(await stop(r), 0);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("an account past its cool-off is closed, and one past day 90 removed, when the server starts", async () => {
  const folder = mkdtempSync(join(tmpdir(), "quenza-backend-purge-"));
  try {
    const first = await start(["--data-dir", folder]);
    const ids: Record<string, string> = {};
    try {
      for (const name of ["closed", "removed", "kept"]) {
        const { data, error } = await client(first).auth.signUp({ email: `${name}@example.com`, password: "Correct-Horse-42" });
        assert.equal(error, null);
        ids[name] = data.user!.id;
      }
    } finally {
      assert.equal(await stop(first), 0);
    }

    // Deletion requests made long ago, written straight into the kept database.
    const keys = JSON.parse(readFileSync(join(folder, "keys.json"), "utf8"));
    const db = await startDatabase({ dataDir: join(folder, "postgres"), password: keys.databasePassword });
    try {
      const sql = new pg.Client({ connectionString: db.connectionString });
      await sql.connect();
      await sql.query(`insert into public.account_deletion_requests (user_id, requested_at, cooloff_ends_at, scheduled_hard_delete_at)
        values ($1, now() - interval '31 days', now() - interval '1 day', now() + interval '59 days'),
               ($2, now() - interval '91 days', now() - interval '61 days', now() - interval '1 day'),
               ($3, now() - interval '29 days', now() + interval '1 day', now() + interval '61 days')`, [ids.closed, ids.removed, ids.kept]);
      await sql.end();
    } finally {
      await db.stop();
    }

    const second = await start(["--data-dir", folder]);
    try {
      // The run at start reports what it did once it is done.
      const end = Date.now() + 60_000;
      while (!/purges: /.test(second.errors()) && Date.now() < end) await new Promise((res) => setTimeout(res, 50));
      assert.match(second.errors(), /purges: 2 account\(s\) closed after their cool-off, 1 removed for good/);
      const signIn = async (name: string) =>
        (await client(second).auth.signInWithPassword({ email: `${name}@example.com`, password: "Correct-Horse-42" })).error?.message ?? "signed in";
      assert.deepEqual(
        { closed: await signIn("closed"), removed: await signIn("removed"), kept: await signIn("kept") },
        { closed: "User is banned", removed: "Invalid login credentials", kept: "signed in" },
      );
    } finally {
      assert.equal(await stop(second), 0);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("as root, scripts/backend.sh and scripts/run.sh --local-cloud start on a folder inside a private (0700) home", { skip: !isRoot && "needs root" }, async () => {
  const home = mkdtempSync(join(tmpdir(), "quenza-root-home-"));
  chmodSync(home, 0o700);
  try {
    const r = await start(["--data-dir", join(home, "quenza-cloud")]);
    try {
      const res = await fetch(`${r.url}/rest/v1/boards?select=id`, { headers: { apikey: r.key } });
      assert.equal(res.status, 200);
    } finally {
      assert.equal(await stop(r), 0);
    }

    // The README's command, with a stand-in for the app that asks the backend it was pointed at.
    const app = join(home, "app.sh");
    const answer = join(home, "answer");
    writeFileSync(app, `#!/usr/bin/env bash\ncurl -s -o /dev/null -w '%{http_code}' -H "apikey: $QUENZA_SUPABASE_ANON_KEY" "$QUENZA_SUPABASE_URL/rest/v1/boards?select=id" > ${answer}\n`, { mode: 0o700 });
    const run = spawnSync("bash", [runScript, "--local-cloud"], { env: { ...process.env, HOME: home, QUENZA_APP: app, QUENZA_LOCAL_CLOUD_DIR: "", QUENZA_LOCAL_CLOUD_PORT: "0" }, encoding: "utf8", timeout: 120_000 });
    assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
    assert.match(run.stdout, /run: Quenza uses the local backend at http:\/\/127\.0\.0\.1:\d+/);
    assert.equal(readFileSync(answer, "utf8"), "200");
    assert.ok(existsSync(join(home, ".local", "share", "quenza-local-cloud", "keys.json")), "its state is kept in the home");
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("as a plain user, scripts/backend.sh runs the database as that user, in a folder of its own", {
  skip: (!isRoot && "needs root to act as nobody") || (spawnSync("runuser", ["-u", "nobody", "--", "test", "-r", script]).status !== 0 && "nobody cannot read this checkout"),
}, async () => {
  const parent = mkdtempSync(join(tmpdir(), "quenza-backend-nobody-"));
  const folder = join(parent, "cloud");
  spawnSync("chown", ["nobody:nogroup", parent]);
  chmodSync(parent, 0o700);
  try {
    const r = await start(["--data-dir", folder], { ...process.env, HOME: parent }, ["runuser", "-u", "nobody", "--"]);
    try {
      const res = await fetch(`${r.url}/rest/v1/boards?select=id`, { headers: { apikey: r.key } });
      assert.equal(res.status, 200);
      const [postmaster] = postmastersOn(folder);
      assert.ok(postmaster, "its database runs on the folder");
      assert.match(readFileSync(`/proc/${postmaster}/status`, "utf8"), /^Uid:\s+65534\s/m, "as the user who started it");
      assert.equal(statSync(join(folder, "postgres", "data")).uid, 65534);
    } finally {
      // runuser passes SIGTERM on and then ends by it itself.
      r.child.kill("SIGTERM");
      await r.exited;
    }
    assert.deepEqual(postmastersOn(folder), [], "its database stopped with it");
  } finally {
    rmSync(parent, { recursive: true, force: true });
  }
});
