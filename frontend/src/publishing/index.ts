export { PublishPanel } from "./PublishPanel";
export { PublicationList } from "./PublicationList";
export { useAutoRepublish } from "./autoRepublish";
export { useRepublishStore } from "./republishStore";
export type { PublicationAdapter, RenditionsAdapter } from "./publicationAdapter";
