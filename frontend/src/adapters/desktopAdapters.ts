import { analyticsAdapter } from "./analyticsAdapter";
import { clipboardAdapter } from "./clipboardAdapter";
import { DesktopStorageAdapter } from "./DesktopStorageAdapter";
import { DesktopUrlAdapter } from "./DesktopUrlAdapter";
import { dragDropAdapter } from "./dragDropAdapter";
import { eventsAdapter } from "./eventsAdapter";
import { fileAdapter } from "./fileAdapter";
import { imageStorageAdapter } from "./imageStorageAdapter";
import { createDisconnectedRealtimeAdapter } from "./realtimeAdapter";
import type { AdapterSet } from "./types";

export function createDesktopAdapters(): AdapterSet {
  return {
    file: fileAdapter,
    clipboard: clipboardAdapter,
    dragDrop: dragDropAdapter,
    imageStorage: imageStorageAdapter,
    events: eventsAdapter,
    storage: new DesktopStorageAdapter(),
    url: new DesktopUrlAdapter(),
    realtime: createDisconnectedRealtimeAdapter(),
    analytics: analyticsAdapter,
  };
}
