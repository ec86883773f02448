// Row changes read from a temporary logical replication slot (wal2json,
// format version 2), one committed transaction at a time.
import pg from "pg";
import { LogicalReplicationService, Wal2JsonPlugin } from "pg-logical-replication";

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

export interface WalColumn {
  name: string;
  type: string;
  value?: unknown;
}

export interface WalRecord {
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

/** Gathers wal2json records into committed transactions of changes. */
export class TransactionAssembler {
  private pending: RowChange[] = [];

  /** The changes of a transaction once its commit record arrives; [] before. */
  push(rec: WalRecord): RowChange[] {
    if (rec.action === "B") {
      this.pending = [];
    } else if (rec.action === "C") {
      const ts = rec.timestamp ? isoTimestamp(rec.timestamp, true) : new Date().toISOString();
      const done = this.pending;
      this.pending = [];
      for (const c of done) c.commitTimestamp = ts;
      return done;
    } else if (rec.action === "I" || rec.action === "U" || rec.action === "D") {
      const cols = rec.columns ?? rec.identity ?? [];
      this.pending.push({
        schema: rec.schema ?? "",
        table: rec.table ?? "",
        type: rec.action === "I" ? "INSERT" : rec.action === "U" ? "UPDATE" : "DELETE",
        commitTimestamp: rec.timestamp ? isoTimestamp(rec.timestamp, true) : "",
        columns: cols.map((c) => ({ name: c.name, type: shortType(c.type) })),
        record: rec.action === "D" ? null : rowOf(rec.columns),
        oldRecord: rec.action === "I" ? null : rowOf(rec.identity),
      });
    }
    return [];
  }
}

export interface ChangeFeedOptions {
  connectionString: string;
  /** Tables to decode ("schema.table"), read when the feed starts. */
  tables: () => Promise<string[]>;
  onChanges: (changes: RowChange[]) => Promise<void>;
  onError?: (e: unknown) => void;
}

const SLOT_PREFIX = "quenza_realtime_";

/**
 * Streams changes from a logical slot over a replication connection, so each
 * commit arrives as soon as its WAL is flushed. The slot is this instance's
 * own and is dropped on stop; slots left behind by an instance that died are
 * dropped at start, so they hold back no WAL.
 */
export class ChangeFeed {
  private service: LogicalReplicationService | null = null;
  private stopped = false;
  private loop: Promise<void> | null = null;
  private readonly slot = `${SLOT_PREFIX}${process.pid}_${Math.floor(Math.random() * 1e9)}`;

  constructor(private readonly opts: ChangeFeedOptions) {}

  private async admin<T>(body: (c: pg.Client) => Promise<T>): Promise<T> {
    const c = new pg.Client({ connectionString: this.opts.connectionString, application_name: "quenza-realtime" });
    await c.connect();
    try {
      return await body(c);
    } finally {
      await c.end().catch(() => undefined);
    }
  }

  async start(): Promise<void> {
    await this.admin(async (c) => {
      await c.query(
        `SELECT pg_drop_replication_slot(slot_name) FROM pg_replication_slots
          WHERE slot_name LIKE $1 AND NOT active AND database = current_database()`,
        [SLOT_PREFIX + "%"],
      );
      await c.query("SELECT pg_create_logical_replication_slot($1, 'wal2json')", [this.slot]);
    });
    const names = (await this.opts.tables()).filter((t) => /^[A-Za-z0-9_]+\.[A-Za-z0-9_]+$/.test(t));
    const plugin = new Wal2JsonPlugin({
      formatVersion: "2",
      includeTimestamp: true,
      includeTransaction: true,
      addTables: names.length ? names.join(",") : "quenza_none.quenza_none",
    } as ConstructorParameters<typeof Wal2JsonPlugin>[0]);
    const service = new LogicalReplicationService(
      { connectionString: this.opts.connectionString, application_name: "quenza-realtime-stream" },
      { acknowledge: { auto: true, timeoutSeconds: 10 }, flowControl: { enabled: true } },
    );
    this.service = service;
    const assembler = new TransactionAssembler();
    service.on("data", async (_lsn: string, rec: WalRecord) => {
      const changes = assembler.push(rec);
      if (changes.length) await this.opts.onChanges(changes).catch((e) => this.opts.onError?.(e));
    });
    service.on("error", (e: Error) => {
      if (!this.stopped) this.opts.onError?.(e);
    });
    const started = new Promise<void>((resolve) => service.once("start", () => resolve()));
    this.loop = (async () => {
      while (!this.stopped) {
        await service.subscribe(plugin, this.slot).catch((e) => {
          if (!this.stopped) this.opts.onError?.(e);
        });
        if (!this.stopped) await new Promise((r) => setTimeout(r, 200));
      }
    })();
    await Promise.race([started, new Promise((r) => setTimeout(r, 5000))]);
  }

  async stop(): Promise<void> {
    this.stopped = true;
    await this.service?.stop().catch(() => undefined);
    await this.loop?.catch(() => undefined);
    // The stream's server process lets the slot go a moment after the connection closes.
    for (let attempt = 0; attempt < 40; attempt++) {
      const dropped = await this.admin(async (c) => {
        const { rows } = await c.query<{ active: boolean }>("SELECT active FROM pg_replication_slots WHERE slot_name = $1", [this.slot]);
        if (rows.length === 0) return true;
        if (rows[0].active) return false;
        await c.query("SELECT pg_drop_replication_slot($1)", [this.slot]);
        return true;
      }).catch(() => false);
      if (dropped) return;
      await new Promise((r) => setTimeout(r, 50));
    }
  }
}
