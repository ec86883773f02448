export { AdapterProvider, useAdapters } from "./AdapterProvider";
export { createDesktopAdapters } from "./desktopAdapters";
export { DesktopStorageAdapter } from "./DesktopStorageAdapter";
export { DesktopUrlAdapter } from "./DesktopUrlAdapter";
export { imageStorageAdapter } from "./imageStorageAdapter";
export { openUrl } from "./openUrl";
export type * from "./types";
