export { PublishPanel } from "./PublishPanel";
export { PublishDialog } from "./PublishDialog";
export { PublicationList } from "./PublicationList";
export { useAutoRepublish } from "./autoRepublish";
export { useRepublishStore } from "./republishStore";
export type { PublicationAdapter, RenditionsAdapter } from "./publicationAdapter";
