// A private PostgreSQL 15 cluster on 127.0.0.1, in a temporary or given folder.
//
// initdb refuses to run as root, so when we are root every PostgreSQL program
// runs as the `postgres` system user (runuser) and the folder is handed to it.
import { execFile } from "node:child_process";
import { chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export interface ClusterOptions {
  /** Folder that holds the cluster (`data/`, `log`, the socket). Kept, and reused, when given; a temporary one is removed at stop. */
  dataDir?: string;
  /** Port on 127.0.0.1; a free one when absent. */
  port?: number;
  /** Folder of initdb/pg_ctl; found from the installed PostgreSQL 15 when absent. */
  binDir?: string;
  /** Durable writes (fsync). Off by default for temporary clusters, on for given folders. */
  durable?: boolean;
}

export interface Cluster {
  /** postgres://postgres@127.0.0.1:PORT/postgres (superuser, no password: trust on loopback). */
  connectionString: string;
  host: string;
  port: number;
  dataDir: string;
  logFile: string;
  /** Stops the server (fast shutdown) and removes a temporary folder. Safe to call twice. */
  stop(): Promise<void>;
}

const DEFAULT_BIN_DIRS = ["/usr/lib/postgresql/15/bin"];

function findBinDir(given?: string): string {
  const candidates = given ? [given] : [process.env.QUENZA_PG_BIN_DIR ?? "", ...DEFAULT_BIN_DIRS].filter(Boolean);
  for (const dir of candidates) {
    if (existsSync(join(dir, "initdb")) && existsSync(join(dir, "pg_ctl"))) return dir;
  }
  throw new Error(`PostgreSQL 15 programs not found (looked in ${candidates.join(", ")}); install postgresql-15`);
}

const isRoot = () => typeof process.getuid === "function" && process.getuid() === 0;

/** Runs a PostgreSQL program as the user that may own the cluster. */
async function runPg(binDir: string, program: string, args: string[]): Promise<string> {
  const file = join(binDir, program);
  const [cmd, argv] = isRoot() ? ["runuser", ["-u", "postgres", "--", file, ...args]] : [file, args];
  try {
    const { stdout } = await run(cmd, argv, { maxBuffer: 16 * 1024 * 1024 });
    return stdout;
  } catch (err: any) {
    const detail = [err?.stderr, err?.stdout].filter(Boolean).join("\n").trim();
    throw new Error(`${program} failed: ${detail || err?.message || err}`);
  }
}

function handToPostgres(path: string): void {
  if (!isRoot()) return;
  const { uid, gid } = postgresIds();
  chownSync(path, uid, gid);
}

let cachedIds: { uid: number; gid: number } | undefined;
function postgresIds(): { uid: number; gid: number } {
  if (cachedIds) return cachedIds;
  const line = readFileSync("/etc/passwd", "utf8").split("\n").find((l) => l.startsWith("postgres:"));
  if (!line) throw new Error("the postgres system user does not exist; install postgresql-15");
  const fields = line.split(":");
  cachedIds = { uid: Number(fields[2]), gid: Number(fields[3]) };
  return cachedIds;
}

/** A port that was free on 127.0.0.1 a moment ago. */
export function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolvePort(port));
    });
  });
}

export async function startCluster(options: ClusterOptions = {}): Promise<Cluster> {
  const binDir = findBinDir(options.binDir);
  const temporary = !options.dataDir;
  const root = options.dataDir ? resolve(options.dataDir) : mkdtempSync(join(tmpdir(), "quenza-pg-"));
  mkdirSync(root, { recursive: true });
  handToPostgres(root);
  const dataDir = join(root, "data");
  const logFile = join(root, "postgres.log");
  const durable = options.durable ?? !temporary;

  try {
    if (!existsSync(join(dataDir, "PG_VERSION"))) {
      const initArgs = ["-D", dataDir, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C.UTF-8", "--no-instructions"];
      if (!durable) initArgs.push("--no-sync");
      await runPg(binDir, "initdb", initArgs);
    }
    if (!existsSync(logFile)) {
      writeFileSync(logFile, "");
      handToPostgres(logFile);
    }

    // A fixed port may be taken by a previous run; a chosen free port can be
    // raced by another process, so try a few.
    let port = options.port ?? 0;
    let lastError: unknown;
    for (let attempt = 0; attempt < (options.port ? 1 : 5); attempt++) {
      if (!options.port) port = await freePort();
      const settings = [
        `-p ${port}`,
        "-c listen_addresses=127.0.0.1",
        `-c unix_socket_directories='${root}'`,
        "-c wal_level=logical",
        "-c max_replication_slots=20",
        "-c max_wal_senders=20",
        "-c max_connections=400",
        "-c timezone=UTC",
        "-c log_timezone=UTC",
        `-c fsync=${durable ? "on" : "off"}`,
        // Logical decoding (realtime) sees a commit only once its WAL is
        // flushed, so commits stay synchronous; without fsync that is cheap.
        "-c synchronous_commit=on",
        `-c full_page_writes=${durable ? "on" : "off"}`,
      ].join(" ");
      try {
        await runPg(binDir, "pg_ctl", ["-D", dataDir, "-o", settings, "-l", logFile, "-w", "-t", "60", "start"]);
        lastError = undefined;
        break;
      } catch (err) {
        lastError = err;
      }
    }
    if (lastError) {
      const log = existsSync(logFile) ? readFileSync(logFile, "utf8").split("\n").slice(-20).join("\n") : "";
      throw new Error(`${(lastError as Error).message}\n${log}`);
    }

    let stopped = false;
    const stop = async () => {
      if (stopped) return;
      stopped = true;
      try {
        await runPg(binDir, "pg_ctl", ["-D", dataDir, "-m", "fast", "-w", "-t", "60", "stop"]);
      } finally {
        if (temporary) rmSync(root, { recursive: true, force: true });
      }
    };
    const host = "127.0.0.1";
    return {
      connectionString: `postgres://postgres@${host}:${port}/postgres`,
      host,
      port,
      dataDir: root,
      logFile,
      stop,
    };
  } catch (err) {
    if (temporary) rmSync(root, { recursive: true, force: true });
    throw err;
  }
}

