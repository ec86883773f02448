// Applies what a hosted Supabase project already has (backend/local/bootstrap)
// and then the project's migrations (backend/supabase/migrations), each file
// once, in name order, each in its own transaction.
import { readdirSync, readFileSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import pg from "pg";

const here = dirname(fileURLToPath(import.meta.url));
export const BACKEND_DIR = resolve(here, "../../..");
export const BOOTSTRAP_DIR = join(BACKEND_DIR, "local", "bootstrap");
export const MIGRATIONS_DIR = join(BACKEND_DIR, "supabase", "migrations");

const MIGRATION_NAME = /^(\d{14})_([A-Za-z0-9_]+)\.sql$/;

export interface AppliedFile {
  kind: "bootstrap" | "migration";
  file: string;
}

function sqlFiles(dir: string): string[] {
  return readdirSync(dir)
    .filter((f) => f.endsWith(".sql"))
    .sort();
}

/**
 * Brings the database up to date. Files already applied (recorded in
 * supabase_migrations.schema_migrations, as the Supabase CLI records them, and
 * in supabase_migrations.local_bootstrap) are skipped, so a kept cluster keeps
 * its data across restarts. Returns the files applied by this call.
 */
export async function applySchema(
  connectionString: string,
  dirs: { bootstrapDir?: string; migrationsDir?: string } = {},
): Promise<AppliedFile[]> {
  const bootstrapDir = dirs.bootstrapDir ?? BOOTSTRAP_DIR;
  const migrationsDir = dirs.migrationsDir ?? MIGRATIONS_DIR;
  const client = new pg.Client({ connectionString });
  await client.connect();
  const applied: AppliedFile[] = [];
  try {
    await client.query(`
      create schema if not exists supabase_migrations;
      create table if not exists supabase_migrations.schema_migrations (
        version text primary key, statements text[], name text);
      create table if not exists supabase_migrations.local_bootstrap (
        name text primary key, applied_at timestamptz not null default now());`);

    const doneBootstrap = new Set(
      (await client.query("select name from supabase_migrations.local_bootstrap")).rows.map((r) => r.name as string),
    );
    for (const file of sqlFiles(bootstrapDir)) {
      if (doneBootstrap.has(file)) continue;
      await applyFile(client, join(bootstrapDir, file), async () => {
        await client.query("insert into supabase_migrations.local_bootstrap (name) values ($1)", [file]);
      });
      applied.push({ kind: "bootstrap", file });
    }

    const doneMigrations = new Set(
      (await client.query("select version from supabase_migrations.schema_migrations")).rows.map(
        (r) => r.version as string,
      ),
    );
    for (const file of sqlFiles(migrationsDir)) {
      const match = MIGRATION_NAME.exec(file);
      if (!match) throw new Error(`migration file name is not YYYYMMDDHHMMSS_name.sql: ${file}`);
      const [, version, name] = match;
      if (doneMigrations.has(version)) continue;
      const text = readFileSync(join(migrationsDir, file), "utf8");
      await applyFile(client, join(migrationsDir, file), async () => {
        await client.query(
          "insert into supabase_migrations.schema_migrations (version, name, statements) values ($1, $2, $3)",
          [version, name, [text]],
        );
      });
      applied.push({ kind: "migration", file });
    }
  } finally {
    await client.end();
  }
  return applied;
}

async function applyFile(client: pg.Client, path: string, record: () => Promise<void>): Promise<void> {
  const text = readFileSync(path, "utf8");
  await client.query("begin");
  try {
    await client.query(text);
    await record();
    await client.query("commit");
  } catch (err: any) {
    await client.query("rollback").catch(() => {});
    const where = err?.position ? ` (at character ${err.position})` : "";
    throw new Error(`applying ${basename(path)} failed: ${err?.message ?? err}${where}`);
  }
}
