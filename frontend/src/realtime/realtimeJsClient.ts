import { RealtimeClient } from "@supabase/realtime-js";
import { createBridgedLogger } from "../logging/logger";
import type { ClientLike } from "./desktopRealtimeAdapter";
import { NativeWebSocket } from "./nativeWebSocket";

// The realtime-js client over the native socket commands, loaded once the
// native core has named the project (realtimeClient.ts).

const log = createBridgedLogger({ module: "Realtime" });

export const REST_DISABLED_MESSAGE = "webview REST calls are disabled on desktop (#3619)";

/** No REST call leaves the webview: the native core makes them all. */
export const disabledFetch: typeof fetch = () => Promise.reject(new Error(REST_DISABLED_MESSAGE));

/** The realtime endpoint of a project URL: https → wss, http → ws. */
export function realtimeEndpoint(projectUrl: string): string {
  return `${projectUrl.replace(/\/+$/, "").replace(/^http/, "ws")}/realtime/v1`;
}

export function createRealtimeJsClient(projectUrl: string, publishableKey: string): ClientLike {
  const client = new RealtimeClient(realtimeEndpoint(projectUrl), {
    params: { apikey: publishableKey },
    transport: NativeWebSocket as never,
    fetch: disabledFetch,
    logger: (kind: string, msg: string, data?: unknown) => log.debug(`${kind}: ${msg}`, data),
  });
  return client as unknown as ClientLike;
}
