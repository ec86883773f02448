import { useEffect, useState } from "react";
import { useBoardStore } from "../../boards/boardStore";
import { useIsNarrowWindow } from "../../platform/platform";
import { createElement, isEditable, type CreatableKind } from "../editorActions";
import { SelectionGroup } from "./SelectionGroup";
import { useSelectionToolbarStore } from "./selectionStore";
import { parseToolRequest, readCollapsed, TOOLBAR_TOOL_EVENT, TOOLS, toolAriaLabel, toolTooltip, writeCollapsed, type ToolbarDisabledReason, type ToolDef } from "./tools";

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

  return (
    <div
      data-testid="element-toolbar"
      role="toolbar"
      aria-label={collapsed ? "Toolbar (collapsed)" : showSelection ? "Selection actions" : "Element creation tools"}
      data-placement={bottomBar ? "bottom-bar" : "floating"}
      style={
        bottomBar
          ? { position: "absolute", left: 0, right: 0, bottom: "env(safe-area-inset-bottom, 0px)", zIndex: 10, overflowX: "auto" }
          : { position: "absolute", top: 16, left: "50%", transform: "translateX(-50%)", maxWidth: "calc(100% - 32px)", zIndex: 10 }
      }
      className="flex items-center gap-1 rounded-lg border border-border bg-surface p-1 shadow-md"
    >
      {showSelection && <SelectionGroup items={selectionItems} />}
      {!collapsed &&
        !showSelection &&
        TOOLS.map((t, i) => {
          const active = (t.id === "connector" && mode === "connector-drawing") || (t.id === "pen" && mode === "pen-drawing");
          const disabled = reason !== null || (t.id === "image" && !props.onImageTool);
          return (
            <span key={t.id} className="flex items-center">
              {i > 0 && TOOLS[i - 1].group !== t.group && <span aria-hidden className="mx-1 h-5 w-px bg-border" />}
              <button
                type="button"
                data-testid={`tool-${t.id}`}
                aria-label={toolAriaLabel(t)}
                aria-pressed={t.toggle ? active : undefined}
                title={toolTooltip(t, reason)}
                disabled={disabled}
                onClick={() => runTool(t, undefined, props)}
                className={`btn btn-sm btn-ghost px-2 ${active ? "bg-surface-secondary" : ""}`}
              >
                {t.shortLabel ?? t.label}
              </button>
            </span>
          );
        })}
      <button type="button" className="btn btn-xs btn-ghost" onClick={toggle} aria-label={collapsed ? "Expand toolbar" : "Collapse toolbar"}>
        {collapsed ? "»" : "«"}
      </button>
    </div>
  );
}
