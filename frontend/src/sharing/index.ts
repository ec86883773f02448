export { ShareDialog } from "./ShareDialog";
export { SharedWithMeSection, useSharedWithMe } from "./SharedWithMeSection";
export { loadShareBase, useSharedWithMeStore, fetchSharedWithMe } from "./sharedWithMeStore";
export { sharingAdapter } from "./adapter";
export { installSharedBoardAccess } from "./boardAccess";
