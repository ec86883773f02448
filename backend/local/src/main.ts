// The command behind scripts/backend.sh: starts the private PostgreSQL
// cluster and the local server, prints where they are, and stops both on
// SIGINT/SIGTERM.
//
//   tsx local/src/main.ts [--data-dir DIR] [--port N] [--env-file FILE]
//
// (QUENZA_BACKEND_ENV_FILE does what --env-file does.)
// With --data-dir the cluster, the object store and the keys live in DIR and
// are reused on the next start; without it everything is temporary. Either
// way the folder and all in it is the server's user's alone (0700 folders,
// 0600 files), and the database is reached only through its private socket.
// The purges (accounts after their cool-off, the team trash) run at start
// and hourly.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { newDatabasePassword, startDatabase, startPurges } from "./db/index.ts";
import { parseFaultRules } from "./gateway/faults.ts";
import { startServer } from "./server.ts";
import { defaultSettings, newJwtSecret, newPublishableKey, newSecretKey, randomKeyBody, PUBLISHABLE_KEY_PATTERN } from "./config/settings.ts";

interface Args {
  dataDir?: string;
  port: number;
  envFile?: string;
}

function parseArgs(argv: string[]): Args {
  const args: Args = { port: 54321, envFile: process.env.QUENZA_BACKEND_ENV_FILE ? resolve(process.env.QUENZA_BACKEND_ENV_FILE) : undefined };
  for (let i = 0; i < argv.length; i++) {
    const next = () => {
      const v = argv[++i];
      if (v === undefined) throw new Error(`${argv[i - 1]} needs a value`);
      return v;
    };
    switch (argv[i]) {
      case "--data-dir": args.dataDir = resolve(next()); break;
      case "--port": {
        args.port = Number(next());
        if (!Number.isInteger(args.port) || args.port < 0 || args.port > 65535) throw new Error("--port needs a port number");
        break;
      }
      case "--env-file": args.envFile = resolve(next()); break;
      default: throw new Error(`unknown argument ${argv[i]} (expected --data-dir DIR, --port N, --env-file FILE)`);
    }
  }
  return args;
}

interface Keys {
  publishableKey: string;
  secretKey: string;
  jwtSecret: string;
  storageAccessKeyId: string;
  storageSecretAccessKey: string;
  /** The database superuser's password (logins only through the private socket). */
  databasePassword: string;
}

/** Keys come from the environment, else from the data folder, else are made now (and kept there). */
function loadKeys(dir: string): Keys {
  const file = join(dir, "keys.json");
  const stored: Partial<Keys> = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
  const keys: Keys = {
    publishableKey: process.env.QUENZA_BACKEND_PUBLISHABLE_KEY ?? stored.publishableKey ?? newPublishableKey(),
    secretKey: process.env.QUENZA_BACKEND_SECRET_KEY ?? stored.secretKey ?? newSecretKey(),
    jwtSecret: process.env.QUENZA_BACKEND_JWT_SECRET ?? stored.jwtSecret ?? newJwtSecret(),
    storageAccessKeyId: stored.storageAccessKeyId ?? "local" + randomKeyBody(15),
    storageSecretAccessKey: stored.storageSecretAccessKey ?? randomKeyBody(40),
    databasePassword: stored.databasePassword ?? newDatabasePassword(),
  };
  if (!PUBLISHABLE_KEY_PATTERN.test(keys.publishableKey)) throw new Error("QUENZA_BACKEND_PUBLISHABLE_KEY must be sb_publishable_ and 31 characters of [A-Za-z0-9_]");
  writeFileSync(file + ".tmp", JSON.stringify(keys, null, 2), { mode: 0o600 });
  renameSync(file + ".tmp", file);
  chmodSync(file, 0o600);
  return keys;
}

const env = (name: string): string | undefined => process.env[name] || undefined;
const envNumber = (name: string, fallback: number): number => {
  const v = env(name);
  if (v === undefined) return fallback;
  const n = Number(v);
  if (!Number.isFinite(n) || n < 0) throw new Error(`${name} must be a non-negative number`);
  return n;
};

async function main(): Promise<void> {
  const args = parseArgs(process.argv.slice(2));
  const temporary = !args.dataDir;
  const root = args.dataDir ?? mkdtempSync(join(tmpdir(), "quenza-backend-"));
  mkdirSync(root, { recursive: true, mode: 0o700 });
  // Nobody else may look in, even into a folder an older version opened.
  chmodSync(root, 0o700);
  const keys = loadKeys(root);
  const db = await startDatabase({ dataDir: join(root, "postgres"), password: keys.databasePassword });
  const log = (line: string) => process.stderr.write(`${new Date().toISOString()} ${line}\n`);
  const base = defaultSettings({ connectionString: db.connectionString, storage: { dir: join(root, "storage") } });
  let server;
  try {
    server = await startServer({
      ...base,
      port: args.port,
      publishableKey: keys.publishableKey,
      secretKey: keys.secretKey,
      jwtSecret: keys.jwtSecret,
      testHooks: env("QUENZA_BACKEND_TEST_HOOKS") === "1",
      logRequests: env("QUENZA_BACKEND_LOG_REQUESTS") === "1",
      faults: env("QUENZA_BACKEND_FAULTS") ? parseFaultRules(JSON.parse(env("QUENZA_BACKEND_FAULTS")!)) : [],
      trustedProxies: (env("QUENZA_BACKEND_TRUSTED_PROXIES") ?? "").split(",").map((s) => s.trim()).filter(Boolean),
      log,
      storage: { ...base.storage, accessKeyId: keys.storageAccessKeyId, secretAccessKey: keys.storageSecretAccessKey },
      auth: {
        ...base.auth,
        confirmSignup: env("QUENZA_BACKEND_CONFIRM_SIGNUP") === "1",
        siteUrl: env("QUENZA_BACKEND_SITE_URL") ?? base.auth.siteUrl,
        redirectAllowList: (env("QUENZA_BACKEND_REDIRECT_URLS") ?? "").split(",").map((s) => s.trim()).filter(Boolean),
        accessTokenSeconds: envNumber("QUENZA_BACKEND_JWT_EXPIRY", base.auth.accessTokenSeconds),
        rateLimits: {
          signupsPerHour: envNumber("QUENZA_BACKEND_SIGNUPS_PER_HOUR", base.auth.rateLimits.signupsPerHour),
          tokenRequestsPer5Min: envNumber("QUENZA_BACKEND_TOKEN_REQUESTS_PER_5MIN", base.auth.rateLimits.tokenRequestsPer5Min),
          recoveriesPerHour: envNumber("QUENZA_BACKEND_RECOVERIES_PER_HOUR", base.auth.rateLimits.recoveriesPerHour),
          failedSignInsPerEmailPer5Min: envNumber("QUENZA_BACKEND_FAILED_SIGNINS_PER_EMAIL_PER_5MIN", 30),
        },
        googleEmail: env("QUENZA_BACKEND_GOOGLE_EMAIL") ?? base.auth.googleEmail,
      },
    });
  } catch (e) {
    await db.stop();
    if (temporary) rmSync(root, { recursive: true, force: true });
    throw e;
  }
  const purges = startPurges(db.connectionString, log);
  // Listening for the stop signals comes before anyone is told where the
  // backend is: a signal sent the moment it is announced still stops both.
  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    await purges.stop();
    await server.close().catch((e) => log(`stopping the server: ${e.message}`));
    await db.stop().catch((e) => log(`stopping the database: ${e.message}`));
    if (temporary) rmSync(root, { recursive: true, force: true });
    process.exit(0);
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);

  if (args.envFile) {
    const tmp = `${args.envFile}.${process.pid}.tmp`;
    writeFileSync(tmp, `QUENZA_SUPABASE_URL=${server.url}\nQUENZA_SUPABASE_ANON_KEY=${server.publishableKey}\n`, { mode: 0o600 });
    renameSync(tmp, args.envFile);
  }

  process.stdout.write(`Quenza local backend: ${server.url}\npublishable key: ${server.publishableKey}\n` +
    `data: ${root}${temporary ? " (temporary)" : ""}; secret key and storage keys in ${join(root, "keys.json")}\n`);
}

main().catch((e) => {
  process.stderr.write(`backend: ${e instanceof Error ? e.message : String(e)}\n`);
  process.exit(1);
});
