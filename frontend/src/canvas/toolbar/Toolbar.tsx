import { useCallback, useEffect, useRef, useState, type ComponentType } from "react";
import { Tip } from "../../ui/Tip";
import { ChevronLeft, ChevronRight, Columns3, Grid3x3, ImagePlus, Link, ListTodo, Palette, PenLine, Spline, StickyNote } from "lucide-react";
import { PenSettingsPanel } from "../../elements/drawing/PenSettingsPanel";
import { useSettingsStore } from "../../settings/settingsStore";
import { useBoardStore } from "../../boards/boardStore";
import { useIsNarrowWindow } from "../../platform/platform";
import { createElement, isEditable, type CreatableKind } from "../editorActions";
import { SelectionGroup } from "./SelectionGroup";
import { useSelectionToolbarStore } from "./selectionStore";
import { parseToolRequest, readCollapsed, TOOLBAR_TOOL_EVENT, TOOLS, toolAriaLabel, toolTooltip, writeCollapsed, type ToolbarDisabledReason, type ToolDef, type ToolId } from "./tools";

const TOOL_ICONS: Record<ToolId, ComponentType<{ size?: number; "aria-hidden"?: boolean }>> = {
  image: ImagePlus,
  note: StickyNote,
  todo: ListTodo,
  link: Link,
  swatch: Palette,
  column: Columns3,
  guide: Grid3x3,
  connector: Spline,
  pen: PenLine,
};

/** Pixels one chevron press scrolls the tools by. */
export const TOOL_SCROLL_STEP = 150;
/** A chevron shows only when more than this many pixels are left to scroll its way. */
const SCROLL_SLACK = 2;

/** Whether the tools can scroll left or right, followed through scrolling and resizing. */
function useScrollRoom(ref: React.RefObject<HTMLDivElement | null>, deps: unknown[]): { left: boolean; right: boolean; update: () => void } {
  const [room, setRoom] = useState({ left: false, right: false });
  const update = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const left = el.scrollLeft > SCROLL_SLACK;
    const right = el.scrollWidth - el.clientWidth - el.scrollLeft > SCROLL_SLACK;
    setRoom((r) => (r.left === left && r.right === right ? r : { left, right }));
  }, [ref]);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    update();
    el.addEventListener("scroll", update, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    observer?.observe(el);
    window.addEventListener("resize", update);
    return () => {
      el.removeEventListener("scroll", update);
      observer?.disconnect();
      window.removeEventListener("resize", update);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [update, ...deps]);
  return { ...room, update };
}

let mountedToolbars = 0;
/** The empty-canvas menu and the board menu's export entry exist only while a toolbar is mounted. */
export function isToolbarMounted(): boolean {
  return mountedToolbars > 0;
}

export interface ToolbarProps {
  /** Opens the image chooser; without it the image tool is switched off. */
  onImageTool?: () => void;
  onExport?: () => void;
}

function runTool(t: ToolDef, position: { x: number; y: number } | undefined, props: ToolbarProps) {
  const store = useBoardStore.getState();
  switch (t.id) {
    case "image":
      props.onImageTool?.();
      return;
    case "connector":
      store.toggleCanvasMode();
      return;
    case "pen":
      store.togglePenMode();
      return;
    default:
      createElement(t.id as CreatableKind, position);
  }
}

/** The element toolbar: creation tools at the top centre of the canvas. */
export function Toolbar(props: ToolbarProps) {
  const hasBoard = useBoardStore((s) => s.currentBoard !== null);
  const viewOnly = useBoardStore((s) => s.sharedBoardAccess?.readOnly === true);
  const mode = useBoardStore((s) => s.canvasMode);
  const [collapsed, setCollapsed] = useState(readCollapsed);
  // "auto" placement: a bar along the bottom edge on narrow windows, floating at the top otherwise.
  const bottomBar = useIsNarrowWindow();
  const reason: ToolbarDisabledReason = !hasBoard ? "no-board" : viewOnly ? "view-only" : null;
  const selectionItems = useSelectionToolbarStore((s) => s.items);
  const showSelection = selectionItems.length > 0 && reason === null && mode === "default" && !collapsed;
  const showLabels = useSettingsStore((s) => s.settings.showToolbarLabels);
  const scroller = useRef<HTMLDivElement>(null);
  const room = useScrollRoom(scroller, [collapsed, showSelection, showLabels, bottomBar]);
  const scrollBy = (dx: number) => scroller.current?.scrollBy({ left: dx, behavior: "smooth" });

  useEffect(() => {
    mountedToolbars++;
    const onTool = (e: Event) => {
      const req = parseToolRequest((e as CustomEvent).detail);
      if (!req) return;
      if (req.toolId === "export") {
        props.onExport?.();
        return;
      }
      if (!isEditable()) return;
      const tool = TOOLS.find((t) => t.id === req.toolId)!;
      if (tool.id === "image" && !props.onImageTool) return;
      runTool(tool, req.position, props);
    };
    document.addEventListener(TOOLBAR_TOOL_EVENT, onTool);
    return () => {
      mountedToolbars--;
      document.removeEventListener(TOOLBAR_TOOL_EVENT, onTool);
    };
  }, [props]);

  const toggle = () => {
    writeCollapsed(!collapsed);
    setCollapsed(!collapsed);
  };

  // No board, no tools: the slot stays empty until a board opens.
  if (!hasBoard) return null;

  return (
    <div
      data-testid="element-toolbar"
      role="toolbar"
      aria-label={collapsed ? "Toolbar (collapsed)" : showSelection ? "Selection actions" : "Element creation tools"}
      data-placement={bottomBar ? "bottom-bar" : "floating"}
      style={
        bottomBar
          ? { position: "absolute", left: 0, right: 0, bottom: "env(safe-area-inset-bottom, 0px)", zIndex: 10 }
          : { position: "absolute", top: 16, left: "50%", transform: "translateX(-50%)", maxWidth: "calc(100% - 32px)", zIndex: 10 }
      }
      className="flex items-center gap-1 rounded-lg border border-border bg-surface p-1 shadow-md"
    >
      {showSelection && <SelectionGroup items={selectionItems} />}
      {!collapsed && !showSelection && room.left && (
        <Tip text="Scroll tools left">
          <button type="button" className="btn btn-xs btn-ghost px-1" aria-label="Scroll tools left" onClick={() => scrollBy(-TOOL_SCROLL_STEP)}>
            <ChevronLeft size={16} aria-hidden />
          </button>
        </Tip>
      )}
      {!collapsed && !showSelection && (
        <div ref={scroller} data-testid="toolbar-tools" style={{ display: "flex", alignItems: "center", flexWrap: "nowrap", minWidth: 0, overflowX: "auto", scrollbarWidth: "none" }}>
        {TOOLS.map((t, i) => {
          const active = (t.id === "connector" && mode === "connector-drawing") || (t.id === "pen" && mode === "pen-drawing");
          const disabled = reason !== null || (t.id === "image" && !props.onImageTool);
          return (
            <span key={t.id} style={{ display: "flex", alignItems: "center", flexShrink: 0 }}>
              {i > 0 && TOOLS[i - 1].group !== t.group && <span aria-hidden className="mx-1 h-5 w-px bg-border" />}
              {/* A disabled button takes no pointer: its wrapper shows why it is off. */}
              <Tip text={toolTooltip(t, reason)}>
                <span className="inline-flex">
                  <button
                    type="button"
                    data-testid={`tool-${t.id}`}
                    aria-label={toolAriaLabel(t)}
                    aria-pressed={t.toggle ? active : undefined}
                    disabled={disabled}
                    onClick={() => runTool(t, undefined, props)}
                    className={`btn btn-sm btn-ghost flex-col gap-0.5 px-2 ${active ? "bg-surface-secondary" : ""}`}
                  >
                    {(() => {
                      const Icon = TOOL_ICONS[t.id];
                      return <Icon size={20} aria-hidden />;
                    })()}
                    {showLabels && <span className="text-[10px] leading-none">{t.shortLabel ?? t.label}</span>}
                  </button>
                </span>
              </Tip>
            </span>
          );
        })}
        </div>
      )}
      {!collapsed && !showSelection && room.right && (
        <Tip text="Scroll tools right">
          <button type="button" className="btn btn-xs btn-ghost px-1" aria-label="Scroll tools right" onClick={() => scrollBy(TOOL_SCROLL_STEP)}>
            <ChevronRight size={16} aria-hidden />
          </button>
        </Tip>
      )}
      <Tip text={collapsed ? "Expand toolbar" : "Collapse toolbar"}>
        <button type="button" className="btn btn-xs btn-ghost" onClick={toggle} aria-label={collapsed ? "Expand toolbar" : "Collapse toolbar"}>
          {collapsed ? "»" : "«"}
        </button>
      </Tip>
      {mode === "pen-drawing" && reason === null && (
        <div style={{ position: "absolute", left: "50%", transform: "translateX(-50%)", ...(bottomBar ? { bottom: "calc(100% + 8px)" } : { top: "calc(100% + 8px)" }) }}>
          <PenSettingsPanel />
        </div>
      )}
    </div>
  );
}
