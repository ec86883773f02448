// A private PostgreSQL 15 cluster in a temporary or given folder, reachable
// only through a socket in a folder of its own and only with its password.
//
// Nobody but the server's user reaches it: it listens on no TCP port, its
// socket lives in a fresh folder (0700) of the user it runs as, and even there
// every login is checked with scram-sha-256 against a generated password.
//
// initdb refuses to run as root, so when we are root every PostgreSQL program
// runs as the `postgres` system user, and the cluster's folder is handed to
// it. That user cannot pass through a private home (0700) above the folder,
// so the programs are given the cluster's folder and the socket's folder as
// open descriptors (3 and 4) and reach them through /proc/self/fd: no folder
// above them has to be opened to another user.
//
// The server is our child, started through setpriv with a parent-death
// signal: however this process ends, even by SIGKILL, PostgreSQL gets SIGINT
// (fast shutdown) and the folder can be started again. A server left running
// by an older start is found by its postmaster.pid and stopped first.
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  chmodSync, chownSync, closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import pg from "pg";

export interface ClusterOptions {
  /** Folder that holds the cluster (`data/`, `postgres.log`). Kept, and reused, when given; a temporary one is removed at stop. */
  dataDir?: string;
  /** Folder of initdb/postgres; found from the installed PostgreSQL 15 when absent. */
  binDir?: string;
  /** Durable writes (fsync). Off by default for temporary clusters, on for given folders. */
  durable?: boolean;
  /**
   * The superuser's password. A kept folder's cluster takes the one given at
   * each start (a different one replaces the stored one); random when absent.
   */
  password?: string;
  /** More server settings (`-c name=value`), such as a library to preload; never over the ones that keep it private. */
  settings?: Record<string, string>;
}

export interface Cluster {
  /** postgresql://postgres:PASSWORD@/postgres?host=SOCKET_DIR&port=PORT (the superuser, over the private socket). */
  connectionString: string;
  /** The folder of the socket (what libpq's `host` takes for a socket). */
  host: string;
  /** Only names the socket (`.s.PGSQL.PORT`): the cluster listens on no TCP port. */
  port: number;
  user: string;
  password: string;
  dataDir: string;
  logFile: string;
  /** Stops the server (fast shutdown) and removes a temporary folder. Safe to call twice. */
  stop(): Promise<void>;
}

const DEFAULT_BIN_DIRS = ["/usr/lib/postgresql/15/bin"];
const SOCKET_PORT = 5432;
/** What the programs see of the two folders they are handed. */
const CLUSTER_FD_PATH = "/proc/self/fd/3";
const SOCKET_FD_PATH = "/proc/self/fd/4";
const START_TIMEOUT_MS = 60_000;
const STOP_TIMEOUT_MS = 60_000;
const SMART_STOP_MS = 1_000;

const HBA = `# Written by the local server at each start: logins come only through the
# private socket, and every one gives the password (kept in keys.json).
local all all scram-sha-256
`;

function findBinDir(given?: string): string {
  const candidates = given ? [given] : [process.env.QUENZA_PG_BIN_DIR ?? "", ...DEFAULT_BIN_DIRS].filter(Boolean);
  for (const dir of candidates) {
    if (existsSync(join(dir, "initdb")) && existsSync(join(dir, "postgres"))) return dir;
  }
  throw new Error(`PostgreSQL 15 programs not found (looked in ${candidates.join(", ")}); install postgresql-15`);
}

const isRoot = () => typeof process.getuid === "function" && process.getuid() === 0;

let cachedIds: { uid: number; gid: number } | undefined;
function postgresIds(): { uid: number; gid: number } {
  if (cachedIds) return cachedIds;
  const line = readFileSync("/etc/passwd", "utf8").split("\n").find((l) => l.startsWith("postgres:"));
  if (!line) throw new Error("the postgres system user does not exist; install postgresql-15");
  const fields = line.split(":");
  cachedIds = { uid: Number(fields[2]), gid: Number(fields[3]) };
  return cachedIds;
}

/** Gives a folder or file to the user the cluster runs as (ourselves unless we are root). */
function handToClusterUser(path: string): void {
  if (!isRoot()) return;
  const { uid, gid } = postgresIds();
  chownSync(path, uid, gid);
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

/** A password that needs no quoting in a URL or in SQL. */
export function newDatabasePassword(): string {
  return randomBytes(30).toString("base64url");
}

/** The environment a PostgreSQL program gets: ours without libpq's variables. */
function programEnv(): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith("PG")) env[k] = v;
  return env;
}

/** setpriv's arguments: run as the cluster's user, and get SIGINT when our process ends. */
function asClusterUser(program: string, args: string[]): [string, string[]] {
  const user = isRoot() ? ["--reuid=postgres", "--regid=postgres", "--init-groups"] : [];
  return ["setpriv", [...user, "--pdeathsig=INT", "--", program, ...args]];
}

/** Runs a PostgreSQL program to its end with the cluster's folder as descriptor 3; `input` goes to its standard input. */
function runProgram(binDir: string, program: string, args: string[], clusterFd: number, input = ""): Promise<string> {
  const [cmd, argv] = asClusterUser(join(binDir, program), args);
  return new Promise((resolveRun, reject) => {
    const child = spawn(cmd, argv, { stdio: ["pipe", "pipe", "pipe", clusterFd], env: programEnv() });
    let out = "";
    child.stdout!.on("data", (d) => (out += d));
    child.stderr!.on("data", (d) => (out += d));
    child.once("error", (e) => reject(new Error(`${program} failed: ${e.message}`)));
    child.once("close", (code, signal) => {
      if (code === 0) resolveRun(out);
      else reject(new Error(`${program} failed (${signal ?? `exit ${code}`}): ${out.trim()}`));
    });
    child.stdin!.end(input);
  });
}

function logTail(logFile: string): string {
  return existsSync(logFile) ? readFileSync(logFile, "utf8").split("\n").slice(-20).join("\n") : "";
}

// ---------------------------------------------------------------------------
// A server left behind on the folder.

/** Fields of /proc/PID/stat after the command (state is [0], ppid [1], start time [19]); undefined when gone. */
function procStat(pid: number): string[] | undefined {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    return text.slice(text.lastIndexOf(")") + 2).split(" ");
  } catch {
    return undefined;
  }
}

function running(pid: number): boolean {
  const stat = procStat(pid);
  return stat !== undefined && stat[0] !== "Z" && stat[0] !== "X";
}

const OWNER_FILE = "postmaster.owner";

/**
 * Who started the server (our pid and start time), so that a later start
 * tells a live backend's server from an orphan, and where its socket was, to
 * tidy that folder away once the server is gone.
 */
function ownerStamp(socketDir: string): string {
  return `${process.pid} ${procStat(process.pid)?.[19] ?? ""} ${socketDir}\n`;
}

const SOCKET_PREFIX = "quenza-pg-socket-";

/** The socket folder an earlier start left behind (a server killed before it could remove it). */
function removeEarlierSocketDir(root: string): void {
  const recorded = existsSync(join(root, OWNER_FILE)) ? readFileSync(join(root, OWNER_FILE), "utf8").trim().split(" ")[2] : undefined;
  if (recorded && recorded.startsWith(join(tmpdir(), SOCKET_PREFIX))) rmSync(recorded, { recursive: true, force: true });
}

async function waitGone(pid: number, ms: number): Promise<boolean> {
  const end = Date.now() + ms;
  while (running(pid)) {
    if (Date.now() > end) return false;
    await new Promise((r) => setTimeout(r, 25));
  }
  return true;
}

/**
 * Stops a postmaster still running on `dataDir` whose starter is gone (an
 * older start killed before it could stop it). One whose starter still runs
 * is another backend's: that start is refused rather than its database taken.
 */
async function stopLeftoverServer(root: string, dataDir: string): Promise<void> {
  let pid: number;
  try {
    pid = Number(readFileSync(join(dataDir, "postmaster.pid"), "utf8").split("\n")[0]);
  } catch {
    return;
  }
  if (!Number.isInteger(pid) || pid <= 0 || !running(pid)) return;
  // The pid may have been taken by another process since: a postmaster works in its data folder.
  try {
    const cwd = statSync(`/proc/${pid}/cwd`);
    const data = statSync(dataDir);
    if (cwd.dev !== data.dev || cwd.ino !== data.ino) return;
  } catch {
    return;
  }
  const ppid = Number(procStat(pid)?.[1]);
  const owner = existsSync(join(root, OWNER_FILE)) ? readFileSync(join(root, OWNER_FILE), "utf8").trim().split(" ") : [];
  if (owner.length >= 2 && Number(owner[0]) === ppid && running(ppid) && procStat(ppid)?.[19] === owner[1]) {
    throw new Error(`the database in ${root} is in use by another running backend (process ${ppid})`);
  }
  // Where its socket was, to tidy it away afterwards.
  let socketDir = "";
  try {
    socketDir = readlinkSync(`/proc/${pid}/fd/4`);
  } catch {
    // not one of ours, or not readable: leave it
  }
  process.kill(pid, "SIGINT");
  if (!(await waitGone(pid, STOP_TIMEOUT_MS))) {
    process.kill(pid, "SIGQUIT");
    if (!(await waitGone(pid, 10_000))) throw new Error(`the database left running in ${root} (process ${pid}) does not stop`);
  }
  if (socketDir.startsWith(join(tmpdir(), SOCKET_PREFIX))) rmSync(socketDir, { recursive: true, force: true });
}

// ---------------------------------------------------------------------------

function serverSettings(durable: boolean, extra: Record<string, string>): string[] {
  const more = Object.entries(extra).flatMap(([name, value]) => ["-c", `${name}=${value}`]);
  return [
    ...more,
    "-D", `${CLUSTER_FD_PATH}/data`,
    "-p", String(SOCKET_PORT),
    "-c", "listen_addresses=",
    "-c", `unix_socket_directories=${SOCKET_FD_PATH}`,
    "-c", "unix_socket_permissions=0700",
    "-c", "password_encryption=scram-sha-256",
    "-c", "wal_level=logical",
    "-c", "max_replication_slots=20",
    "-c", "max_wal_senders=20",
    "-c", "max_connections=400",
    "-c", "timezone=UTC",
    "-c", "log_timezone=UTC",
    "-c", `fsync=${durable ? "on" : "off"}`,
    // Logical decoding (realtime) sees a commit only once its WAL is
    // flushed, so commits stay synchronous; without fsync that is cheap.
    "-c", "synchronous_commit=on",
    "-c", `full_page_writes=${durable ? "on" : "off"}`,
  ];
}

/** Waits until the server takes a login; "password" when it refuses ours. */
async function waitReady(connectionString: string, exited: () => boolean): Promise<"ready" | "password"> {
  const end = Date.now() + START_TIMEOUT_MS;
  for (;;) {
    if (exited()) throw new Error("the database server stopped while starting");
    const client = new pg.Client({ connectionString, connectionTimeoutMillis: 5000 });
    try {
      await client.connect();
      await client.end();
      return "ready";
    } catch (err: any) {
      await client.end().catch(() => {});
      if (err?.code === "28P01") return "password";
      // ENOENT/ECONNREFUSED until the socket is there, 57P03 while it starts up.
      if (Date.now() > end) throw new Error(`the database server did not answer within ${START_TIMEOUT_MS / 1000} s: ${err?.message ?? err}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
}

interface Running {
  child: ChildProcess;
  exited: Promise<void>;
  hasExited: () => boolean;
}

function startServerProcess(binDir: string, settings: string[], clusterFd: number, socketFd: number, logFile: string): Running {
  const logFd = openSync(logFile, "a", 0o600);
  try {
    const [cmd, argv] = asClusterUser(join(binDir, "postgres"), settings);
    // Its own process group: a Ctrl-C in the terminal reaches us, and we stop it in order.
    const child = spawn(cmd, argv, { stdio: ["ignore", logFd, logFd, clusterFd, socketFd], env: programEnv(), detached: true });
    child.unref();
    let done = false;
    const exited = new Promise<void>((r) => {
      child.once("exit", () => {
        done = true;
        r();
      });
      child.once("error", () => {
        done = true;
        r();
      });
    });
    return { child, exited, hasExited: () => done };
  } finally {
    closeSync(logFd);
  }
}

/** Whether the server ended within `ms`. */
function exitedWithin(server: Running, ms: number): Promise<boolean> {
  return Promise.race([server.exited.then(() => true), new Promise<boolean>((r) => setTimeout(() => r(false), ms).unref())]);
}

async function stopServerProcess(server: Running): Promise<void> {
  if (server.hasExited()) return;
  // Waiting for it must keep us alive.
  server.child.ref();
  // Sessions that are closing get a moment to finish on their own (smart
  // shutdown); whatever is still connected then is ended (fast shutdown).
  server.child.kill("SIGTERM");
  if (await exitedWithin(server, SMART_STOP_MS)) return;
  server.child.kill("SIGINT");
  if (await exitedWithin(server, STOP_TIMEOUT_MS)) return;
  server.child.kill("SIGQUIT");
  await server.exited;
}

export async function startCluster(options: ClusterOptions = {}): Promise<Cluster> {
  const binDir = findBinDir(options.binDir);
  const temporary = !options.dataDir;
  const root = options.dataDir ? resolve(options.dataDir) : mkdtempSync(join(tmpdir(), "quenza-pg-"));
  const password = options.password ?? newDatabasePassword();
  // It is written into SQL once, and passed in the URL: only characters that need no quoting.
  if (!/^[A-Za-z0-9_.~-]{16,}$/.test(password)) throw new Error("the database password must be 16 or more of A-Z a-z 0-9 _ . ~ -");
  mkdirSync(root, { recursive: true, mode: 0o700 });
  chmodSync(root, 0o700);
  handToClusterUser(root);
  const dataDir = join(root, "data");
  const logFile = join(root, "postgres.log");
  const durable = options.durable ?? !temporary;
  const socketDir = mkdtempSync(join(tmpdir(), SOCKET_PREFIX));
  handToClusterUser(socketDir);
  const connectionString = `postgresql://postgres:${password}@/postgres?host=${encodeURIComponent(socketDir)}&port=${SOCKET_PORT}`;
  const removeFolders = () => {
    rmSync(socketDir, { recursive: true, force: true });
    if (temporary) rmSync(root, { recursive: true, force: true });
  };

  const clusterFd = openSync(root, "r");
  const socketFd = openSync(socketDir, "r");
  let server: Running | undefined;
  try {
    await stopLeftoverServer(root, dataDir);
    removeEarlierSocketDir(root);
    if (!existsSync(join(dataDir, "PG_VERSION"))) {
      // initdb reads the password from a file: one in the cluster's own folder, gone once it is read.
      const pwFile = ".initdb-password";
      writeFileSync(join(root, pwFile), password + "\n", { mode: 0o600 });
      handToClusterUser(join(root, pwFile));
      const initArgs = ["-D", `${CLUSTER_FD_PATH}/data`, "--auth=scram-sha-256", `--pwfile=${CLUSTER_FD_PATH}/${pwFile}`, "-U", "postgres",
        "-E", "UTF8", "--locale=C.UTF-8", "--no-instructions"];
      if (!durable) initArgs.push("--no-sync");
      try {
        await runProgram(binDir, "initdb", initArgs, clusterFd);
      } finally {
        rmSync(join(root, pwFile), { force: true });
      }
    }
    // Folders made by older versions let the server trust any local login.
    const hba = join(dataDir, "pg_hba.conf");
    if (!existsSync(hba) || readFileSync(hba, "utf8") !== HBA) {
      writeFileSync(hba, HBA, { mode: 0o600 });
      handToClusterUser(hba);
    }
    if (!existsSync(logFile)) writeFileSync(logFile, "", { mode: 0o600 });
    chmodSync(logFile, 0o600);
    writeFileSync(join(root, OWNER_FILE), ownerStamp(socketDir), { mode: 0o600 });

    const settings = serverSettings(durable, options.settings ?? {});
    server = startServerProcess(binDir, settings, clusterFd, socketFd, logFile);
    let state: "ready" | "password";
    try {
      state = await waitReady(connectionString, server.hasExited);
    } catch (err) {
      throw new Error(`${(err as Error).message}\n${logTail(logFile)}`);
    }
    if (state === "password") {
      // A folder from an older version (no password yet), or keys made anew:
      // the cluster takes the password it is given, set while it is down.
      await stopServerProcess(server);
      server = undefined;
      await runProgram(binDir, "postgres", ["--single", "-D", `${CLUSTER_FD_PATH}/data`, "-c", "listen_addresses=", "-c", "unix_socket_directories=", "postgres"],
        clusterFd, `ALTER ROLE postgres WITH PASSWORD '${password}';\n`);
      server = startServerProcess(binDir, settings, clusterFd, socketFd, logFile);
      try {
        state = await waitReady(connectionString, server.hasExited);
      } catch (err) {
        throw new Error(`${(err as Error).message}\n${logTail(logFile)}`);
      }
      if (state !== "ready") throw new Error("the database refuses the password it was just given");
    }
  } catch (err) {
    if (server) await stopServerProcess(server).catch(() => {});
    removeFolders();
    throw err;
  } finally {
    closeSync(clusterFd);
    closeSync(socketFd);
  }

  const running = server;
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    try {
      await stopServerProcess(running);
    } finally {
      removeFolders();
    }
  };
  return { connectionString, host: socketDir, port: SOCKET_PORT, user: "postgres", password, dataDir: root, logFile, stop };
}
