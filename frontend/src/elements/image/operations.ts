import { useBoard } from "../../host/boardHost";
import { applyCrop, croppedSize, FULL_CROP } from "./crop";

const image = (id: string) => {
  const el = useBoard.getState().elements.find((e) => e.id === id);
  return el && el.type === "image" ? el : undefined;
};

/** Back to the picture's own size at its crop; the top-left corner stays put. */
export function resetImageSize(id: string): void {
  const img = image(id);
  if (!img || !(img.originalWidth > 0) || !(img.originalHeight > 0)) return;
  const size = croppedSize(img);
  useBoard.getState().updateElement(id, { width: size.width, height: size.height });
}

/** The whole picture again, at the scale the crop was shown at. */
export function resetCrop(id: string): void {
  const img = image(id);
  if (img) useBoard.getState().updateElement(id, applyCrop(img, FULL_CROP));
}
