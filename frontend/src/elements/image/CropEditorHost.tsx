import { useEffect, useState } from "react";
import { useBoard } from "../../host/boardHost";
import { loadImageSource } from "../../images/loadImageSource";
import { editing, useEditingStore } from "../editing/editingStore";
import { applyCrop } from "./crop";
import { ImageCropEditor, type PictureLike } from "./ImageCropEditor";
import type { ImageElement } from "../../model/image";

// Opens the crop editor for the image the editing state names, with its picture.

export function CropEditorHost() {
  const id = useEditingStore((s) => s.cropTarget);
  const image = useBoard((s) => (id ? (s.elements.find((e) => e.id === id && e.type === "image") as ImageElement | undefined) : undefined));
  if (!id || !image) return null;
  return <CropSession key={id} image={image} />;
}

function CropSession({ image }: { image: ImageElement }) {
  const [picture, setPicture] = useState<PictureLike | null>(null);
  useEffect(() => {
    let live = true;
    loadImageSource(image.src).then(
      (img) => live && img && setPicture(img),
      (error) => console.warn("[crop] The picture could not be loaded", error),
    );
    return () => {
      live = false;
    };
  }, [image.src]);
  const close = () => editing.dispatch({ type: "close", what: "crop", id: image.id });
  return (
    <ImageCropEditor
      image={image}
      picture={picture}
      onClose={close}
      onApply={(crop) => {
        const current = useBoard.getState().elements.find((e) => e.id === image.id);
        if (current && current.type === "image") useBoard.getState().updateElement(image.id, applyCrop(current, crop));
        close();
      }}
    />
  );
}
