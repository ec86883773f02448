import { useEffect, useRef, type RefObject } from "react";
import type { ThemeName } from "../draw/theme";
import type { MenuItem } from "../draw/menuItems";
import type { Point, Rect } from "../geometry/viewport";
import type { Element } from "../model";
import { CanvasRenderer } from "./editor/CanvasRenderer";
import { Editor } from "./editor/Editor";
import { ViewControl } from "./viewport/viewControl";

/** The objects behind one mounted board canvas: its drawing, its working view and its editor, all outside React. */
export interface CanvasEngine {
  renderer: CanvasRenderer;
  view: ViewControl;
  editor: Editor;
}

export interface CanvasEngineProps {
  theme: ThemeName;
  seeThrough: boolean;
  onSeeThroughRects?: (rects: Rect[], canvasRect: DOMRect) => void;
  openContextMenu(target: Element | null, client: Point, board: Point): void;
  showMenu(items: MenuItem[], at: Point): void;
}

/** Makes the canvas's engine once and runs it while the canvas inside `container` is mounted; it reads `props` as they are at each frame. */
export function useCanvasEngine(container: RefObject<HTMLDivElement | null>, props: CanvasEngineProps): CanvasEngine {
  const latest = useRef(props);
  latest.current = props;
  const engine = useRef<CanvasEngine | null>(null);
  if (engine.current === null) {
    let editor: Editor | null = null;
    const renderer = new CanvasRenderer({
      editor: () => editor,
      view: () => view.view,
      theme: () => latest.current.theme,
      seeThrough: () => latest.current.seeThrough,
      onSeeThroughRects: () => latest.current.onSeeThroughRects,
    });
    const view = new ViewControl({ markMoving: (zooming) => renderer.markMoving(zooming), requestViewFrame: renderer.requestViewFrame });
    editor = new Editor({
      canvas: () => renderer.canvas(),
      view: () => view.view,
      step: view.step,
      flushViewport: view.flush,
      requestRender: renderer.requestRender,
      requestInteractionFrame: (interacting) => renderer.interactionFrame(interacting),
      openContextMenu: (target, client, boardPoint) => latest.current.openContextMenu(target, client, boardPoint),
      showMenu: (items, at) => latest.current.showMenu(items, at),
      theme: () => latest.current.theme,
    });
    engine.current = { renderer, view, editor };
  }
  const { renderer, view, editor } = engine.current;
  useEffect(() => {
    const stopFollowing = view.follow();
    const stopDrawing = renderer.start(container.current!);
    return () => {
      stopFollowing();
      stopDrawing();
      editor.dispose();
    };
  }, [container, renderer, view, editor]);
  return engine.current;
}
