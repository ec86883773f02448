// Row changes read from a temporary logical replication slot (wal2json,
// format version 2), one committed transaction at a time.
import pg from "pg";

export type ChangeType = "INSERT" | "UPDATE" | "DELETE";

export interface RowChange {
  schema: string;
  table: string;
  type: ChangeType;
  commitTimestamp: string;
  columns: { name: string; type: string }[];
  /** The new row (INSERT, UPDATE). */
  record: Record<string, unknown> | null;
  /** The row before the change as the replica identity gives it (UPDATE, DELETE). */
  oldRecord: Record<string, unknown> | null;
}

interface WalColumn {
  name: string;
  type: string;
  value?: unknown;
}

interface WalRecord {
  action: "B" | "C" | "I" | "U" | "D" | "T" | "M";
  timestamp?: string;
  schema?: string;
  table?: string;
  columns?: WalColumn[];
  identity?: WalColumn[];
}

// Short type names, as the realtime client's value transformers know them.
const SHORT_TYPES: Record<string, string> = {
  integer: "int4",
  bigint: "int8",
  smallint: "int2",
  "double precision": "float8",
  real: "float4",
  boolean: "bool",
  "timestamp with time zone": "timestamptz",
  "timestamp without time zone": "timestamp",
  "character varying": "varchar",
  "time with time zone": "timetz",
  "time without time zone": "time",
};

export function shortType(t: string): string {
  const base = t.replace(/\(.*\)/, "");
  if (base.endsWith("[]")) return "_" + shortType(base.slice(0, -2));
  return SHORT_TYPES[base] ?? base;
}

/** wal2json timestamps ("2026-01-02 03:04:05.6+00") in the ISO form the hosted service sends. */
export function isoTimestamp(t: string, utcAsZ = false): string {
  const m = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2}(?:\.\d+)?)([+-]\d{2})(?::?(\d{2}))?$/.exec(t);
  if (!m) return t;
  const offset = `${m[3]}:${m[4] ?? "00"}`;
  return `${m[1]}T${m[2]}${utcAsZ && offset === "+00:00" ? "Z" : offset}`;
}

function rowOf(cols: WalColumn[] | undefined): Record<string, unknown> | null {
  if (!cols) return null;
  const row: Record<string, unknown> = {};
  for (const c of cols) {
    let v = c.value;
    const t = shortType(c.type);
    if ((t === "jsonb" || t === "json") && typeof v === "string") {
      try {
        v = JSON.parse(v);
      } catch {
        /* left as text */
      }
    } else if ((t === "timestamptz" || t === "timestamp") && typeof v === "string") {
      v = isoTimestamp(v);
    }
    row[c.name] = v ?? null;
  }
  return row;
}

/** Turns the records of one poll into changes, each stamped with its transaction's commit time. */
export function parseWalRecords(lines: string[]): RowChange[] {
  const out: RowChange[] = [];
  let pending: RowChange[] = [];
  for (const line of lines) {
    let rec: WalRecord;
    try {
      rec = JSON.parse(line) as WalRecord;
    } catch {
      continue;
    }
    if (rec.action === "B") {
      pending = [];
    } else if (rec.action === "C") {
      const ts = rec.timestamp ? isoTimestamp(rec.timestamp, true) : new Date().toISOString();
      for (const c of pending) c.commitTimestamp = ts;
      out.push(...pending);
      pending = [];
    } else if (rec.action === "I" || rec.action === "U" || rec.action === "D") {
      const cols = rec.columns ?? rec.identity ?? [];
      pending.push({
        schema: rec.schema ?? "",
        table: rec.table ?? "",
        type: rec.action === "I" ? "INSERT" : rec.action === "U" ? "UPDATE" : "DELETE",
        commitTimestamp: rec.timestamp ? isoTimestamp(rec.timestamp, true) : "",
        columns: cols.map((c) => ({ name: c.name, type: shortType(c.type) })),
        record: rec.action === "D" ? null : rowOf(rec.columns),
        oldRecord: rec.action === "I" ? null : rowOf(rec.identity),
      });
    }
  }
  // Records outside a begin/commit pair (not produced with include-transaction) still count.
  out.push(...pending);
  return out;
}

export interface ChangeFeedOptions {
  connectionString: string;
  /** Tables to decode ("schema.table"); asked again before each poll. */
  tables: () => Promise<string[]>;
  onChanges: (changes: RowChange[]) => Promise<void>;
  onError?: (e: unknown) => void;
  pollMs?: number;
}

/** Polls a temporary slot owned by its own connection: the slot goes with the connection. */
export class ChangeFeed {
  private client: pg.Client | null = null;
  private stopped = false;
  private loop: Promise<void> | null = null;
  private wake: (() => void) | null = null;
  private readonly slot = `quenza_rt_${process.pid}_${Math.floor(Math.random() * 1e9)}`;

  constructor(private readonly opts: ChangeFeedOptions) {}

  async start(): Promise<void> {
    this.client = new pg.Client({ connectionString: this.opts.connectionString, application_name: "quenza-realtime" });
    this.client.on("error", (e) => this.opts.onError?.(e));
    await this.client.connect();
    await this.client.query("SELECT pg_create_logical_replication_slot($1, 'wal2json', true)", [this.slot]);
    this.loop = this.run();
  }

  private async run(): Promise<void> {
    const pollMs = this.opts.pollMs ?? 10;
    while (!this.stopped) {
      let got = 0;
      try {
        const tables = await this.opts.tables();
        const names = tables.filter((t) => /^[A-Za-z0-9_]+\.[A-Za-z0-9_]+$/.test(t));
        const addTables = names.length ? names.join(",") : "quenza_none.quenza_none";
        const { rows } = await this.client!.query<{ data: string }>(
          `SELECT data FROM pg_logical_slot_get_changes($1, NULL, 1000, 'format-version', '2', 'include-timestamp', '1',
                  'include-transaction', 'true', 'add-tables', $2)`,
          [this.slot, addTables],
        );
        got = rows.length;
        const changes = parseWalRecords(rows.map((r) => r.data));
        if (changes.length) await this.opts.onChanges(changes);
      } catch (e) {
        if (this.stopped) break;
        this.opts.onError?.(e);
        await this.sleep(500);
      }
      if (got === 0 && !this.stopped) await this.sleep(pollMs);
    }
  }

  private sleep(ms: number): Promise<void> {
    return new Promise((resolve) => {
      const t = setTimeout(() => {
        this.wake = null;
        resolve();
      }, ms);
      this.wake = () => {
        clearTimeout(t);
        this.wake = null;
        resolve();
      };
    });
  }

  async stop(): Promise<void> {
    this.stopped = true;
    this.wake?.();
    await this.loop?.catch(() => undefined);
    await this.client?.end().catch(() => undefined);
  }
}
