// The local cluster: reachable only by the server's user, through its private
// socket and with its password; a kept folder keeps its data across restarts
// without applying anything twice, and starts again after a server was left
// running on it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import pg from "pg";
import { applySchema, startDatabase } from "../../src/db/index.ts";

const isRoot = process.getuid?.() === 0;
const PG_BIN = "/usr/lib/postgresql/15/bin";

async function query(connectionString: string, sql: string) {
  const c = new pg.Client({ connectionString });
  await c.connect();
  try {
    return (await c.query(sql)).rows;
  } finally {
    await c.end();
  }
}

/** psql as a given local user (`runuser`), or as ourselves; its exit status and what it said. */
function psql(asUser: string | null, args: string[], password?: string) {
  const env: NodeJS.ProcessEnv = { ...process.env, PGCONNECT_TIMEOUT: "5" };
  delete env.PGPASSWORD;
  if (password !== undefined) env.PGPASSWORD = password;
  const argv = ["psql", "-X", "-w", "-At", "-U", "postgres", "-d", "postgres", ...args];
  const r = asUser ? spawnSync("runuser", ["-u", asUser, "--", ...argv], { env, encoding: "utf8" }) : spawnSync(argv[0], argv.slice(1), { env, encoding: "utf8" });
  return { status: r.status, out: `${r.stdout}${r.stderr}` };
}

/** Whether a process runs (an exited one its new parent has not reaped yet does not). */
function running(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/^[ZX]/.test(stat.slice(stat.lastIndexOf(")") + 2));
  } catch {
    return false;
  }
}

/** A PostgreSQL program run as the cluster's owner would be (postgres when we are root). */
function asOwner(program: string, args: string[]) {
  const r = isRoot
    ? spawnSync("runuser", ["-u", "postgres", "--", join(PG_BIN, program), ...args], { encoding: "utf8" })
    : spawnSync(join(PG_BIN, program), args, { encoding: "utf8" });
  assert.equal(r.status, 0, `${program}: ${r.stdout}${r.stderr}`);
}

test("a kept folder survives a restart with its data, and nothing is applied twice", async () => {
  const parent = mkdtempSync(join(tmpdir(), "quenza-db-test-"));
  const dataDir = join(parent, "db");
  try {
    const first = await startDatabase({ dataDir, password: "kept-password-0123456789" });
    try {
      await query(first.connectionString,
        "insert into auth.users (id, email) values ('0a000000-0000-4000-8000-0000000000d1', 'kept@example.com')");
    } finally {
      await first.stop();
    }

    const second = await startDatabase({ dataDir, password: "kept-password-0123456789" });
    try {
      const rows = await query(second.connectionString, "select email from public.user_profiles");
      assert.deepEqual(rows, [{ email: "kept@example.com" }]);
      assert.deepEqual(await applySchema(second.connectionString), [], "everything was applied already");
      const settings = await query(second.connectionString, "select current_setting('wal_level') as wal");
      assert.deepEqual(settings[0], { wal: "logical" });
    } finally {
      await second.stop();
    }
  } finally {
    rmSync(parent, { recursive: true, force: true });
  }
});

test("another local user cannot reach the database, and even its own user needs the password", { skip: !isRoot && "needs root to act as nobody" }, async () => {
  const db = await startDatabase();
  try {
    const steal = ["-c", "select count(*) from auth.users"];
    // The way in older versions offered: TCP on loopback, trusted for every role.
    const overTcp = psql("nobody", ["-h", "127.0.0.1", "-p", String(db.port), ...steal], db.password);
    assert.notEqual(overTcp.status, 0, `nobody read auth.users over TCP: ${overTcp.out}`);
    const bySocket = psql("nobody", ["-h", db.host, "-p", String(db.port), ...steal], db.password);
    assert.notEqual(bySocket.status, 0, `nobody read auth.users through the socket: ${bySocket.out}`);
    assert.match(bySocket.out, /Permission denied/);
    assert.equal(statSync(db.host).mode & 0o077, 0, "the socket's folder is its owner's only");
    assert.deepEqual(await query(db.connectionString, "select current_setting('listen_addresses') as listen"), [{ listen: "" }],
      "the database listens on no TCP address");

    // The server's own user: a login without the password, or with a wrong one, is refused.
    for (const [name, password] of [["no password", undefined], ["a wrong password", "not-the-password-123456"]] as const) {
      const r = psql(null, ["-h", db.host, "-p", String(db.port), ...steal], password);
      assert.notEqual(r.status, 0, `${name}: ${r.out}`);
      assert.match(r.out, /password/, name);
    }
    assert.match(psql(null, ["-h", db.host, "-p", String(db.port), "-c", "select 'in'"], db.password).out, /^in$/m);
  } finally {
    await db.stop();
  }
});

test("a folder made by an older version (trusting every login) takes the password it is given", async () => {
  const parent = mkdtempSync(join(tmpdir(), "quenza-db-old-"));
  chmodSync(parent, 0o755);
  const dataDir = join(parent, "db");
  try {
    // Made as older versions made it: trust for every local and loopback login.
    spawnSync("mkdir", ["-p", join(dataDir, "data")]);
    if (isRoot) spawnSync("chown", ["-R", "postgres:postgres", dataDir]);
    asOwner("initdb", ["-D", join(dataDir, "data"), "-A", "trust", "-U", "postgres", "--no-sync", "--no-instructions"]);
    const db = await startDatabase({ dataDir, password: "new-password-0123456789" });
    try {
      assert.deepEqual(await query(db.connectionString, "select 1 as one"), [{ one: 1 }]);
      assert.equal(psql(null, ["-h", db.host, "-p", String(db.port), "-c", "select 1"]).status === 0, false,
        "a login without the password is refused");
      assert.doesNotMatch(readFileSync(join(dataDir, "data", "pg_hba.conf"), "utf8"), /trust/);
    } finally {
      await db.stop();
    }
  } finally {
    rmSync(parent, { recursive: true, force: true });
  }
});

test("a start on a folder whose database was left running stops it cleanly and goes on", async () => {
  const parent = mkdtempSync(join(tmpdir(), "quenza-db-left-"));
  chmodSync(parent, 0o755);
  const dataDir = join(parent, "db");
  const password = "left-password-0123456789";
  const socketDir = mkdtempSync(join(tmpdir(), "quenza-left-socket-"));
  try {
    const first = await startDatabase({ dataDir, password });
    await query(first.connectionString, "insert into auth.users (id, email) values ('0a000000-0000-4000-8000-0000000000d2', 'left@example.com')");
    await first.stop();
    // Left running as older versions left it after a kill: started through pg_ctl, nobody's child.
    if (isRoot) spawnSync("chown", ["postgres:postgres", socketDir]);
    asOwner("pg_ctl", ["-D", join(dataDir, "data"), "-o", `-c listen_addresses= -k ${socketDir}`, "-l", join(socketDir, "log"), "-w", "start"]);
    const leftPid = Number(readFileSync(join(dataDir, "data", "postmaster.pid"), "utf8").split("\n")[0]);

    const second = await startDatabase({ dataDir, password });
    try {
      assert.deepEqual(await query(second.connectionString, "select email from public.user_profiles"), [{ email: "left@example.com" }]);
      assert.equal(running(leftPid), false, "the server left running was stopped");
    } finally {
      await second.stop();
    }
  } finally {
    rmSync(parent, { recursive: true, force: true });
    rmSync(socketDir, { recursive: true, force: true });
  }
});

test("a folder whose database serves a running backend is refused, and that backend keeps its database", async () => {
  const parent = mkdtempSync(join(tmpdir(), "quenza-db-busy-"));
  const dataDir = join(parent, "db");
  try {
    const first = await startDatabase({ dataDir, password: "busy-password-0123456789" });
    try {
      await assert.rejects(startDatabase({ dataDir, password: "busy-password-0123456789" }), /in use by another running backend/);
      assert.deepEqual(await query(first.connectionString, "select 1 as one"), [{ one: 1 }]);
    } finally {
      await first.stop();
    }
  } finally {
    rmSync(parent, { recursive: true, force: true });
  }
});
