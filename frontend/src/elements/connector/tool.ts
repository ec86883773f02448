import type { Element, ElementPatch } from "../../model/element";
import {
  ANCHOR_SNAP_PX,
  boxForEndpoints,
  endpointAt,
  HANDLE_HIT_PX,
  nearestAnchor,
  resolveEndpoint,
  type AnchorHit,
  type Pt,
} from "./geometry";
import type { ConnectorElement, ConnectorEndpoint } from "../../model/connector";

// The connector tool and the endpoint editor, each an explicit state machine.
// Both read the board through a small host so tests can drive them without a canvas.

export interface ConnectorToolHost {
  getElements(): readonly Element[];
  getZoom(): number;
  /** Adds a finished connector record to the board. */
  addConnector(record: Record<string, unknown>): void;
  updateConnector(id: string, patch: ElementPatch): void;
  /** Leaves the "connector-drawing" mode. */
  leaveMode(): void;
  newId(): string;
  nextZIndex(): number;
  requestRender(): void;
}

type DrawState =
  | { kind: "idle" }
  /** The start is set; the preview end follows the pointer until the second press. */
  | { kind: "pointing"; start: ConnectorEndpoint; startPoint: Pt };

export class ConnectorDraw {
  private state: DrawState = { kind: "idle" };
  private preview: Pt | null = null;
  private hovered: AnchorHit | null = null;

  constructor(private readonly host: ConnectorToolHost) {}

  private radius(): number {
    return ANCHOR_SNAP_PX / this.host.getZoom();
  }

  get drawing(): boolean {
    return this.state.kind === "pointing";
  }

  get startEndpoint(): ConnectorEndpoint | null {
    return this.state.kind === "pointing" ? this.state.start : null;
  }

  get previewPoint(): Pt | null {
    return this.preview;
  }

  get hoveredElement(): Element | null {
    return this.hovered?.element ?? null;
  }

  get hoveredAnchor(): string | null {
    return this.hovered?.anchor ?? null;
  }

  /** The start point as it stands now (an attached start follows its element). */
  startPoint(): Pt | null {
    if (this.state.kind !== "pointing") return null;
    return resolveEndpoint(this.state.start, this.host.getElements()) ?? this.state.startPoint;
  }

  /** The preview end: the hovered anchor's point, else the pointer. */
  previewEnd(): Pt | null {
    if (this.state.kind !== "pointing") return null;
    return this.hovered?.point ?? this.preview;
  }

  updatePreview(x: number, y: number): void {
    this.preview = { x, y };
    this.hovered = nearestAnchor(x, y, this.host.getElements(), this.radius());
    this.host.requestRender();
  }

  /** A primary press: the first sets the start, the second adds the connector and ends the mode. */
  handleClick(x: number, y: number): ConnectorElement | null {
    const elements = this.host.getElements();
    const { endpoint, hit } = endpointAt({ x, y }, elements, this.radius());
    if (this.state.kind === "idle") {
      this.state = { kind: "pointing", start: endpoint, startPoint: hit?.point ?? { x, y } };
      this.preview = { x, y };
      this.hovered = hit;
      this.host.requestRender();
      return null;
    }
    const start = this.state.start;
    const box = boxForEndpoints(start, endpoint, null, elements);
    const record = {
      id: this.host.newId(),
      type: "connector",
      ...box,
      rotation: 0,
      zIndex: this.host.nextZIndex(),
      startEndpoint: start,
      endEndpoint: endpoint,
    };
    this.reset();
    this.host.addConnector(record);
    this.host.leaveMode();
    this.host.requestRender();
    return record as unknown as ConnectorElement;
  }

  /** Abandons a started line, or leaves the mode when none is started. */
  cancelDraw(): void {
    if (this.state.kind === "pointing") {
      this.state = { kind: "idle" };
      this.host.requestRender();
      return;
    }
    this.reset();
    this.host.leaveMode();
  }

  /** Forgets everything; called whenever the mode is left, however it was left. */
  reset(): void {
    this.state = { kind: "idle" };
    this.preview = null;
    this.hovered = null;
  }
}

export type ConnectorHandle = "start" | "end" | "control";

type EditState = { kind: "idle" } | { kind: "dragging"; connectorId: string; handle: ConnectorHandle; point: Pt; hovered: AnchorHit | null };

export class ConnectorEdit {
  private state: EditState = { kind: "idle" };

  constructor(private readonly host: ConnectorToolHost) {}

  isDragging(): boolean {
    return this.state.kind === "dragging";
  }

  get dragging(): { connectorId: string; handle: ConnectorHandle; point: Pt; hovered: AnchorHit | null } | null {
    return this.state.kind === "dragging" ? this.state : null;
  }

  /** Catches the start handle, else the end, else a curve's control point, within 8 screen pixels. */
  tryStartDrag(connectorId: string, x: number, y: number): boolean {
    const elements = this.host.getElements();
    const c = elements.find((e) => e.id === connectorId);
    if (!c || c.type !== "connector") return false;
    const reach = HANDLE_HIT_PX / this.host.getZoom();
    const within = (p: Pt | null | undefined) => !!p && Math.hypot(p.x - x, p.y - y) <= reach;
    let handle: ConnectorHandle | null = null;
    if (within(resolveEndpoint(c.startEndpoint, elements))) handle = "start";
    else if (within(resolveEndpoint(c.endEndpoint, elements))) handle = "end";
    else if (c.lineType === "quadratic" && within(c.controlPoint)) handle = "control";
    if (!handle) return false;
    this.state = { kind: "dragging", connectorId, handle, point: { x, y }, hovered: null };
    this.host.requestRender();
    return true;
  }

  updateDrag(x: number, y: number): void {
    if (this.state.kind !== "dragging") return;
    const hovered =
      this.state.handle === "control" ? null : nearestAnchor(x, y, this.host.getElements(), ANCHOR_SNAP_PX / this.host.getZoom());
    this.state = { ...this.state, point: { x, y }, hovered };
    this.host.requestRender();
  }

  /** The connector as it should look mid-drag: the caught handle at the pointer. */
  previewRecord(c: ConnectorElement): ConnectorElement {
    if (this.state.kind !== "dragging" || this.state.connectorId !== c.id) return c;
    const { handle, point } = this.state;
    if (handle === "control") return { ...c, controlPoint: point };
    const free: ConnectorEndpoint = { kind: "free", x: point.x, y: point.y };
    return handle === "start" ? { ...c, startEndpoint: free } : { ...c, endEndpoint: free };
  }

  /** Writes the release: the control point there, or the end attached to the nearest anchor, else free there; the box in the same update. */
  completeDrag(): void {
    if (this.state.kind !== "dragging") return;
    const { connectorId, handle, point } = this.state;
    this.state = { kind: "idle" };
    const elements = this.host.getElements();
    const c = elements.find((e) => e.id === connectorId);
    if (!c || c.type !== "connector") return;
    const others = elements.filter((e) => e.id !== connectorId);
    let start = c.startEndpoint;
    let end = c.endEndpoint;
    let control = c.controlPoint ?? null;
    if (handle === "control") control = { x: point.x, y: point.y };
    else {
      const ep = endpointAt(point, others, ANCHOR_SNAP_PX / this.host.getZoom()).endpoint;
      if (handle === "start") start = ep;
      else end = ep;
    }
    const box = boxForEndpoints(start, end, control, elements);
    const patch: ElementPatch = { ...box, startEndpoint: start, endEndpoint: end };
    if (handle === "control") patch.controlPoint = control;
    // A handle put back where it was changes nothing, so the record stays the same object.
    const same =
      sameJson(start, c.startEndpoint) &&
      sameJson(end, c.endEndpoint) &&
      sameJson(control, c.controlPoint ?? null) &&
      box.x === c.x &&
      box.y === c.y &&
      box.width === c.width &&
      box.height === c.height;
    if (!same) this.host.updateConnector(connectorId, patch);
    this.host.requestRender();
  }

  cancelDrag(): void {
    if (this.state.kind === "idle") return;
    this.state = { kind: "idle" };
    this.host.requestRender();
  }
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
