import { CompactHidden } from "../ui/CompactHidden";
import { useCompactLayout } from "../window";
import { CanvasImageFeed } from "../images/CanvasImageFeed";
import { LinkEditorHost } from "../elements/link/LinkEditorModal";
import { GuideSettingsHost } from "../elements/guide/GuideSettingsModal";
import { EditingLayer } from "../elements/editing/EditingLayer";
import { CanvasFooter } from "./CanvasFooter";
import { IMAGE_UPLOAD_EVENT, ImageIntake } from "./ImageIntake";
import { ContextMenu } from "./menu/ContextMenu";
import type { OpenMenu } from "./menu/useCanvasMenu";
import { Toolbar } from "./toolbar/Toolbar";
import type { CanvasEngine } from "./useCanvasEngine";

/** What lies over the canvas: the inline editors, the toolbar and footer, the image feed and intake, the dialogs it opens and its context menu. */
export function CanvasOverlays({ engine, menu, onCloseMenu }: { engine: CanvasEngine; menu: OpenMenu | null; onCloseMenu: () => void }) {
  const compactLayout = useCompactLayout();
  return (
    <>
      <EditingLayer />
      <CompactHidden hidden={compactLayout}>
        <Toolbar onImageTool={() => document.dispatchEvent(new Event(IMAGE_UPLOAD_EVENT))} />
      </CompactHidden>
      {!compactLayout && <CanvasFooter />}
      <CanvasImageFeed target={engine.renderer.stored} onRender={engine.renderer.requestPictureRender} />
      <ImageIntake isPanning={() => engine.editor.isPanning()} />
      <LinkEditorHost />
      <GuideSettingsHost />
      {menu && <ContextMenu items={menu.items} at={menu.at} onClose={onCloseMenu} />}
    </>
  );
}
