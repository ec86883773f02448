import { RealtimeClient } from "@supabase/realtime-js";
import { invoke } from "../bridge";
import { createBridgedLogger } from "../logging/logger";
import type { ChannelLike, ClientLike } from "./desktopRealtimeAdapter";
import { NativeWebSocket } from "./nativeWebSocket";

const log = createBridgedLogger({ module: "Realtime" });

export const REST_DISABLED_MESSAGE = "webview REST calls are disabled on desktop (#3619)";

/** No REST call leaves the webview: the native core makes them all. */
export const disabledFetch: typeof fetch = () => Promise.reject(new Error(REST_DISABLED_MESSAGE));

interface CloudConfigAnswer {
  isConfigured?: boolean;
  supabaseUrl?: string;
  supabasePublishableKey?: string;
}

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

type Call = (channel: ChannelLike) => void;

/**
 * A channel made before the client exists: it records what is asked of it
 * and replays that on the real channel once there is one. Without a client
 * (cloud not configured) it stays inert.
 */
class PendingChannel implements ChannelLike {
  real: ChannelLike | null = null;
  #calls: Call[] = [];
  #do(call: Call) {
    if (this.real) call(this.real);
    else this.#calls.push(call);
  }
  attach(real: ChannelLike) {
    this.real = real;
    for (const call of this.#calls) call(real);
    this.#calls = [];
  }
  on(type: string, filter: Record<string, unknown>, callback: (payload: any) => void): ChannelLike {
    this.#do((c) => c.on(type, filter, callback));
    return this;
  }
  subscribe(callback: (status: string, error?: Error) => void): ChannelLike {
    this.#do((c) => c.subscribe(callback));
    return this;
  }
  track(payload: Record<string, unknown>): Promise<string> {
    return this.real ? this.real.track(payload) : Promise.resolve("not connected");
  }
  presenceState() {
    return this.real ? this.real.presenceState() : {};
  }
  send(message: { type: "broadcast"; event: string; payload: unknown }): Promise<string> {
    return this.real ? this.real.send(message) : Promise.resolve("not connected");
  }
}

/** A client that comes into being once the native core named the project. */
export function createLazyClient(load: () => Promise<ClientLike | null>): ClientLike {
  let client: ClientLike | null = null;
  const pending = new Map<PendingChannel, { name: string; options: { config: Record<string, unknown> } }>();
  let token: string | null = null;
  void load().then(
    (loaded) => {
      if (!loaded) return;
      client = loaded;
      if (token !== null) void client.setAuth(token);
      for (const [channel, { name, options }] of pending) channel.attach(client.channel(name, options));
      pending.clear();
    },
    (e) => log.warn("[DesktopRealtimeAdapter] realtime client setup failed:", e),
  );
  return {
    channel(name, options) {
      if (client) return client.channel(name, options);
      const channel = new PendingChannel();
      pending.set(channel, { name, options });
      return channel;
    },
    removeChannel(channel) {
      if (channel instanceof PendingChannel) {
        pending.delete(channel);
        return channel.real && client ? client.removeChannel(channel.real) : Promise.resolve("ok");
      }
      return client ? client.removeChannel(channel) : Promise.resolve("ok");
    },
    async setAuth(next) {
      token = next;
      if (client) await client.setAuth(next);
    },
  };
}

/** The project's realtime client, once `check_cloud_config` names the project. */
export async function loadDesktopRealtimeClient(): Promise<ClientLike | null> {
  const config = await invoke<CloudConfigAnswer>("check_cloud_config");
  if (!config?.isConfigured || !config.supabaseUrl || !config.supabasePublishableKey) return null;
  return createRealtimeJsClient(config.supabaseUrl, config.supabasePublishableKey);
}
