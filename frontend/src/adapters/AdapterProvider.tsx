import { createContext, useContext, type ReactNode } from "react";
import type { AdapterSet } from "./types";

const AdapterContext = createContext<AdapterSet | null>(null);

export function AdapterProvider({ adapters, children }: { adapters: AdapterSet; children: ReactNode }) {
  return <AdapterContext.Provider value={adapters}>{children}</AdapterContext.Provider>;
}

export function useAdapters(): AdapterSet {
  const adapters = useContext(AdapterContext);
  if (!adapters) {
    throw new Error(
      "useAdapters must be used within AdapterProvider. Make sure your component is wrapped with <AdapterProvider adapters={...}>.",
    );
  }
  return adapters;
}
