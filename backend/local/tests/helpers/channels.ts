// Joining a realtime channel in a test: resolves once the server took the
// join, fails on its refusal or a time-out.

interface Joinable {
  subscribe(callback: (status: string, err?: Error) => void): unknown;
}

export function subscribed(ch: Joinable): Promise<void> {
  return new Promise((resolve, reject) => {
    ch.subscribe((status, err) => {
      if (status === "SUBSCRIBED") resolve();
      else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") reject(err ?? new Error(status));
    });
  });
}
