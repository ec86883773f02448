// The hourly purges a hosted project runs through pg_cron (see the migration
// that defines them), run here by the local server: at start, then every
// hour, one run at a time.
import pg from "pg";

export interface PurgeResult {
  /** Accounts closed because their cool-off ended. */
  closed: number;
  /** Accounts removed for good (day 90). */
  removed: number;
  /** Boards that left a team after 30 days in its trash. */
  trash: number;
}

export interface Purges {
  /** Resolves with the first run's result (or its error, which is also logged). */
  first: Promise<PurgeResult>;
  stop(): Promise<void>;
}

export const PURGE_INTERVAL_MS = 60 * 60 * 1000;

export async function runPurges(connectionString: string): Promise<PurgeResult> {
  const client = new pg.Client({ connectionString, application_name: "quenza-purges" });
  await client.connect();
  try {
    const accounts = (await client.query("select private.purge_due_accounts() as r")).rows[0].r as { closed: number; removed: number };
    const trash = (await client.query("select private.purge_team_trash() as r")).rows[0].r as number;
    return { closed: accounts.closed, removed: accounts.removed, trash };
  } finally {
    await client.end().catch(() => {});
  }
}

export function startPurges(connectionString: string, log: (line: string) => void, intervalMs = PURGE_INTERVAL_MS): Purges {
  let current: Promise<unknown> | undefined;
  let stopped = false;
  const once = (): Promise<PurgeResult> => {
    const run = runPurges(connectionString).then(
      (r) => {
        if (r.closed || r.removed || r.trash) {
          log(`purges: ${r.closed} account(s) closed after their cool-off, ${r.removed} removed for good, ${r.trash} board(s) left a team's trash`);
        }
        return r;
      },
      (e) => {
        if (!stopped) log(`purges failed: ${e instanceof Error ? e.message : String(e)}`);
        throw e;
      },
    );
    current = run.catch(() => {}).finally(() => (current = undefined));
    return run;
  };
  const first = once();
  first.catch(() => {});
  const timer = setInterval(() => {
    // A run still going when the next is due is not doubled.
    if (!current && !stopped) once().catch(() => {});
  }, intervalMs);
  timer.unref();
  return {
    first,
    async stop() {
      stopped = true;
      clearInterval(timer);
      await current;
    },
  };
}
