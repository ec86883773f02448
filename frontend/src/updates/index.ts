export { UpdateNotice } from "./UpdateNotice";
export { CheckForUpdatesButton } from "./CheckForUpdatesButton";
export { useUpdater } from "./useUpdater";
