import { invoke } from "../bridge";
import { createBridgedLogger } from "../logging/logger";
import type { ChannelLike, ClientLike } from "./desktopRealtimeAdapter";

const log = createBridgedLogger({ module: "Realtime" });

interface CloudConfigAnswer {
  isConfigured?: boolean;
  supabaseUrl?: string;
  supabasePublishableKey?: string;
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
  // realtime-js is a chunk of its own: the first screen does without it.
  const { createRealtimeJsClient } = await import("./realtimeJsClient");
  return createRealtimeJsClient(config.supabaseUrl, config.supabasePublishableKey);
}
