// The realtime service at /realtime/v1/websocket: attaches to the local
// server's HTTP server and runs until closed.
//   attachRealtime(httpServer, ctx) -> { close() }
// ctx gives the superuser pool (for the slot and the catalogue; every access
// decision runs as the client's own role), the project keys and the verifier
// of access tokens.
import type { Server } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer } from "ws";
import { Catalogue, type RealtimeContext } from "./access.ts";
import { ChangeFeed } from "./changes.ts";
import { ACCESS_TABLES, Hub } from "./hub.ts";
import { Session } from "./session.ts";
import type { Vsn } from "./protocol.ts";

export type { RealtimeContext } from "./access.ts";

export const REALTIME_PATH = "/realtime/v1/websocket";

export async function attachRealtime(server: Server, ctx: RealtimeContext & { log?: (line: string) => void }): Promise<{ close(): Promise<void> }> {
  const catalogue = new Catalogue(ctx.pool);
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  // The hub tells the feed which changes its bindings ask for, from the first join on.
  const hub = new Hub(ctx.pool, catalogue, (interest) => feed.setInterest(interest));
  const feed = new ChangeFeed({
    connectionString: ctx.connectionString,
    // The published tables, and the rows that give access to private channels.
    tables: async () => [...new Set([...(await catalogue.published()).keys(), ...ACCESS_TABLES])],
    onChanges: (changes) => hub.deliver(changes),
    onError: (e) => ctx.log?.(`realtime: change feed: ${e instanceof Error ? e.message : String(e)}`),
  });
  await feed.start();

  const onUpgrade = (req: import("node:http").IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? "/", "http://localhost");
    if (url.pathname !== REALTIME_PATH && url.pathname !== REALTIME_PATH + "/") return;
    const apikey = url.searchParams.get("apikey") ?? (req.headers["apikey"] as string | undefined);
    const vsnParam = url.searchParams.get("vsn") ?? "1.0.0";
    const refuse = (status: number, text: string) => {
      socket.end(`HTTP/1.1 ${status} ${text}\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n${JSON.stringify({ message: text })}`);
    };
    if (!apikey || (apikey !== ctx.publishableKey && apikey !== ctx.secretKey)) return refuse(401, "Invalid API key");
    if (vsnParam !== "1.0.0" && vsnParam !== "2.0.0") return refuse(400, "Unsupported serializer version");
    wss.handleUpgrade(req, socket, head, (ws) => {
      new Session(ws, vsnParam as Vsn, ctx, hub, catalogue, apikey);
    });
  };
  server.on("upgrade", onUpgrade);

  return {
    async close() {
      server.off("upgrade", onUpgrade);
      for (const ws of wss.clients) ws.terminate();
      await new Promise<void>((resolve) => wss.close(() => resolve()));
      await feed.stop();
    },
  };
}
