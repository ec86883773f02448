// The address a request comes from, as the server can vouch for it: the
// connection's peer, or, when that peer is a proxy the settings name, the
// address that proxy (and any named proxies before it) saw. A forwarded
// header from anyone else is the caller's own writing and is ignored.
import { isIP } from "node:net";

/** "::ffff:127.0.0.1" is the IPv4 peer a dual-stack socket reports. */
export function normaliseAddress(address: string): string {
  const a = address.trim().toLowerCase();
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/.exec(a);
  return mapped ? mapped[1] : a;
}

export class ClientAddresses {
  private readonly trusted: Set<string>;

  constructor(trustedProxies: readonly string[]) {
    this.trusted = new Set(trustedProxies.map(normaliseAddress).filter(Boolean));
  }

  /**
   * Each proxy appends the address it was reached from to X-Forwarded-For,
   * so the list is read from its end: past the named proxies, the first entry
   * is the client; what comes before it is whatever the client wrote.
   */
  of(peer: string | undefined, forwardedFor: string | null): string {
    let address = normaliseAddress(peer ?? "") || "unknown";
    if (!this.trusted.has(address) || !forwardedFor) return address;
    const hops = forwardedFor.split(",").map(normaliseAddress);
    for (let i = hops.length - 1; i >= 0; i--) {
      // Something that is not an address is no hop a proxy wrote: stop at the last one vouched for.
      if (!isIP(hops[i])) break;
      address = hops[i];
      if (!this.trusted.has(address)) break;
    }
    return address;
  }
}
