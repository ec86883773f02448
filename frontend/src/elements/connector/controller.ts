import { useBoard } from "../../host/boardHost";
import { registerKindMenuItems, registerSelectionColorItems } from "../../draw/menuItems";
import { registerKindRenderer } from "../../draw/kinds";
import { CANVAS_THEMES, type ThemeName } from "../../draw/theme";
import { newElementId, nextZIndex, type Element, type ElementPatch } from "../../model/element";
import { drawAnchors, drawConnector, drawConnectorHandles, drawPreviewLine } from "./draw";
import { lookupOf, type Pt } from "./geometry";
import type { ConnectorElement } from "../../model/connector";
import { connectorMenuItems, connectorSelectionColorItems, type ConnectorMenuActions } from "./operations";
import { ConnectorDraw, ConnectorEdit, type ConnectorToolHost } from "./tool";

// Hooks the connector tool and editor into one board canvas. The canvas asks
// it at each press, move and release, and lets it draw its overlay last.

const board = () => useBoard.getState();

/** Whether the patch would change the record; choosing the current style keeps the record as it is. */
export function patchChanges(el: Element, patch: ElementPatch): boolean {
  const rec = el as Record<string, unknown>;
  return Object.entries(patch).some(([k, v]) =>
    v === undefined || v === null ? rec[k] !== undefined && rec[k] !== null : JSON.stringify(rec[k]) !== JSON.stringify(v),
  );
}

const menuActions: ConnectorMenuActions = {
  update: (ids, patch) => {
    const wanted = new Set(ids);
    const changing = board().elements.filter((e) => wanted.has(e.id) && patchChanges(e, patch));
    if (changing.length > 0) board().updateElements(new Map(changing.map((e) => [e.id, patch])));
  },
  get lookup() {
    return lookupOf(board().elements);
  },
};

let installed = false;
/** The connector's drawing and its menu entries; idempotent. */
export function installConnectorKind(): void {
  if (installed) return;
  installed = true;
  registerKindRenderer("connector", (d) => {
    if (d.element.type === "connector") drawConnector(d.ctx, d.element, d.zoom, d.theme, d.colors, d.lookup);
  });
  registerKindMenuItems("connector", (el) => (el.type === "connector" ? connectorMenuItems(el, menuActions) : []));
  registerSelectionColorItems((els) => connectorSelectionColorItems(els, menuActions));
}

// The connectors of an element list, in its order: the overlay runs every
// frame, and a board of thousands of elements holds few connectors, if any.
const connectorLists = new WeakMap<readonly Element[], ConnectorElement[]>();
function connectorsOf(elements: readonly Element[]): ConnectorElement[] {
  let list = connectorLists.get(elements);
  if (!list) {
    list = elements.filter((e): e is ConnectorElement => e.type === "connector");
    connectorLists.set(elements, list);
  }
  return list;
}

export interface ConnectorCanvasOptions {
  zoom(): number;
  editable(): boolean;
  requestRender(): void;
}

export class ConnectorController {
  readonly draw: ConnectorDraw;
  readonly edit: ConnectorEdit;

  constructor(private readonly o: ConnectorCanvasOptions) {
    const host: ConnectorToolHost = {
      getElements: () => board().elements,
      getZoom: () => o.zoom(),
      addConnector: (record) => board().addElement(record),
      updateConnector: (id: string, patch: ElementPatch) => board().updateElement(id, patch),
      leaveMode: () => {
        if (board().canvasMode === "connector-drawing") board().setCanvasMode("default");
      },
      newId: newElementId,
      nextZIndex: () => nextZIndex(board().elements),
      requestRender: () => o.requestRender(),
    };
    this.draw = new ConnectorDraw(host);
    this.edit = new ConnectorEdit(host);
  }

  /** Follows the board store while the canvas is mounted; answers the detach. */
  attach(): () => void {
    // However the mode is left (toggle, a finished line, another board), the tool forgets its state.
    let mode = board().canvasMode;
    let loads = board().boardLoadGeneration;
    // Escape abandons a started line and keeps the tool on; with none started it changes nothing here.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && this.draw.drawing) this.draw.cancelDraw();
    };
    window.addEventListener("keydown", onKey);
    const unsubscribe = useBoard.subscribe((s) => {
      if (s.canvasMode !== mode && mode === "connector-drawing") this.draw.reset();
      if (s.boardLoadGeneration !== loads) {
        this.draw.reset();
        this.edit.cancelDrag();
      }
      mode = s.canvasMode;
      loads = s.boardLoadGeneration;
    });
    return () => {
      window.removeEventListener("keydown", onKey);
      unsubscribe();
    };
  }

  isDrawingMode(): boolean {
    return board().canvasMode === "connector-drawing" && this.o.editable();
  }

  /** A primary press in connector mode. */
  press(p: Pt): void {
    this.draw.handleClick(p.x, p.y);
  }

  /** Offers a press to the handles of every selected connector; true when one was caught. */
  tryHandle(p: Pt): boolean {
    if (!this.o.editable()) return false;
    const s = board();
    for (const el of s.elements) {
      if (el.type === "connector" && s.selection.selectedIds.has(el.id) && this.edit.tryStartDrag(el.id, p.x, p.y)) return true;
    }
    return false;
  }

  move(p: Pt): void {
    if (this.edit.isDragging()) this.edit.updateDrag(p.x, p.y);
    else if (this.isDrawingMode()) this.draw.updatePreview(p.x, p.y);
  }

  end(cancelled: boolean): void {
    if (!this.edit.isDragging()) return;
    if (cancelled) this.edit.cancelDrag();
    else this.edit.completeDrag();
  }

  /** The list the frame draws: a dragged connector is shown with its handle at the pointer. */
  elementsForFrame(elements: readonly Element[]): Element[] {
    const drag = this.edit.dragging;
    if (!drag) return elements as Element[];
    return elements.map((e) => (e.id === drag.connectorId && e.type === "connector" ? this.edit.previewRecord(e) : e));
  }

  /** Anchors, the preview line and the handles of selected connectors, over everything else. */
  drawOverlay(ctx: CanvasRenderingContext2D, zoom: number, theme: ThemeName, visible: { x: number; y: number; width: number; height: number }): void {
    const s = board();
    const colors = CANVAS_THEMES[theme];
    const elements = this.elementsForFrame(s.elements);
    const lookup = lookupOf(elements);
    const drag = this.edit.dragging;
    const drawing = this.isDrawingMode();
    if (drawing || (drag && drag.handle !== "control")) {
      const probe = drag ? drag.point : this.draw.previewPoint;
      const hovered = drag ? drag.hovered : null;
      drawAnchors(
        ctx,
        elements,
        {
          visible,
          probe,
          hoveredElementId: drag ? (hovered?.element.id ?? null) : (this.draw.hoveredElement?.id ?? null),
          hoveredAnchor: drag ? (hovered?.anchor ?? null) : this.draw.hoveredAnchor,
        },
        zoom,
        colors,
      );
    }
    if (drawing) {
      const from = this.draw.startPoint();
      const to = this.draw.previewEnd();
      if (from && to) drawPreviewLine(ctx, from, to, zoom, colors);
    }
    const selected = s.selection.selectedIds;
    if (selected.size === 0) return;
    for (const el of connectorsOf(elements)) {
      if (selected.has(el.id)) drawConnectorHandles(ctx, el, zoom, theme, colors, lookup);
    }
  }
}
