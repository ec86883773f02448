// scripts/backend.sh as a user runs it: it prints where the backend is,
// writes the env file for the app, stops cleanly on SIGTERM, and with a data
// folder keeps accounts, keys and boards for the next start.
import assert from "node:assert/strict";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { createClient } from "@supabase/supabase-js";
import { nodeRealtime } from "./helpers/instance.ts";

const script = new URL("../../../scripts/backend.sh", import.meta.url).pathname;
const dataDir = mkdtempSync(join(tmpdir(), "quenza-backend-kept-"));
after(() => rmSync(dataDir, { recursive: true, force: true }));

interface Running {
  child: ChildProcess;
  url: string;
  key: string;
  exited: Promise<number | null>;
  output: () => string;
}

async function start(args: string[]): Promise<Running> {
  const child = spawn("bash", [script, "--port", "0", ...args], { stdio: ["ignore", "pipe", "pipe"] });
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
        resolve({ child, url, key, exited, output: () => out });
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
