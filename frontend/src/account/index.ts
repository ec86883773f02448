export { AccountDataSection } from "./AccountDataSection";
export { useInitialImageSizeSync } from "./imageSizeSync";
