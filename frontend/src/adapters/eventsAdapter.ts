import { emit, listen, subscribeLate } from "../bridge";
import type { EventsAdapter } from "./types";

export const eventsAdapter: EventsAdapter = {
  listen<T>(name: string, callback: (payload: T) => void): () => void {
    return subscribeLate(
      () => listen<T>(name, (event) => callback(event.payload)),
      (error) => console.error(`Failed to set up listener for event '${name}':`, error),
    );
  },
  async emit(name: string, payload?: unknown): Promise<void> {
    try {
      await emit(name, payload);
    } catch (error) {
      console.error(`Failed to emit event '${name}':`, error);
    }
  },
};
