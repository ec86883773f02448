import type { Modifier, ShortcutCategory, ShortcutRecord } from "./matcher";

/** What the conditions of the table read; the editor fills it from its stores. */
export interface ShortcutContext {
  editable: boolean;
  selectedCount: number;
  /** Kinds of the selected elements. */
  selectedKinds: readonly string[];
  canUndo: boolean;
  canRedo: boolean;
  hasElementClipboard: boolean;
  dialogOpen: boolean;
  arrangeableSelection: boolean;
}

type Action = () => void | Promise<unknown>;

export interface ShortcutActions {
  context: () => ShortcutContext;
  deleteSelected?: Action;
  deselectAll?: Action;
  selectAll?: Action;
  createNote?: Action;
  createTodo?: Action;
  createSwatch?: Action;
  createColumn?: Action;
  createLink?: Action;
  createGuide?: Action;
  toggleConnectorMode?: Action;
  togglePenMode?: Action;
  uploadImage?: Action;
  saveBoard?: Action;
  resetViewportOrImage?: Action;
  copy?: Action;
  cut?: Action;
  duplicate?: Action;
  paste?: Action;
  undo?: Action;
  redo?: Action;
  rotateClockwise?: Action;
  rotateCounterClockwise?: Action;
  resetRotation?: Action;
  mirrorHorizontal?: Action;
  mirrorVertical?: Action;
  bringToFront?: Action;
  sendToBack?: Action;
  bringForward?: Action;
  sendBackward?: Action;
  toggleLock?: Action;
  toggleGrid?: Action;
  toggleSidebar?: Action;
  renameBoard?: Action;
  autoArrange?: Action;
  spreadOut?: Action;
  shuffleLayout?: Action;
  togglePinWindow?: Action;
  toggleCompactMode?: Action;
}

export interface BuildShortcutOptions {
  desktop?: boolean;
  /** For the shortcuts dialog: every condition holds, so every record is listed. */
  display?: boolean;
}

type Cond = (c: ShortcutContext) => boolean;
const always: Cond = () => true;
const editable: Cond = (c) => c.editable;
const some: Cond = (c) => c.selectedCount > 0;
const and =
  (...cs: Cond[]): Cond =>
  (c) =>
    cs.every((f) => f(c));
const oneOf =
  (...kinds: string[]): Cond =>
  (c) =>
    c.selectedCount === 1 && c.selectedKinds.length === 1 && kinds.includes(c.selectedKinds[0]);

interface Row {
  id: string;
  description: string;
  category: ShortcutCategory;
  key: string;
  action: keyof Omit<ShortcutActions, "context">;
  when: Cond;
  alternateKeys?: string[];
  modifiers?: Modifier[];
  keyCodes?: string[];
  displayKey?: string;
  allowInInputs?: boolean;
}

const ROWS: Row[] = [
  { id: "delete-selected", description: "Delete selected", category: "selection", key: "Delete", alternateKeys: ["Backspace"], action: "deleteSelected", when: and(editable, some) },
  { id: "deselect-all", description: "Deselect", category: "selection", key: "Escape", displayKey: "Esc", action: "deselectAll", when: always, allowInInputs: true },
  { id: "select-all", description: "Select all", category: "selection", key: "a", modifiers: ["ctrl"], action: "selectAll", when: always },
  { id: "create-note", description: "Create note", category: "element-creation", key: "n", action: "createNote", when: editable },
  { id: "create-todo", description: "Create todo", category: "element-creation", key: "t", action: "createTodo", when: editable },
  { id: "create-swatch", description: "Create swatch", category: "element-creation", key: "s", action: "createSwatch", when: editable },
  { id: "create-column", description: "Create column", category: "element-creation", key: "c", action: "createColumn", when: editable },
  { id: "create-link", description: "Create link", category: "element-creation", key: "k", action: "createLink", when: editable },
  { id: "create-guide", description: "Create composition grid", category: "element-creation", key: "o", action: "createGuide", when: editable },
  { id: "toggle-connector-mode", description: "Toggle connector mode", category: "element-creation", key: "j", action: "toggleConnectorMode", when: editable },
  { id: "toggle-pen-mode", description: "Toggle pen tool", category: "element-creation", key: "w", action: "togglePenMode", when: editable },
  { id: "upload-image", description: "Upload image", category: "element-creation", key: "i", action: "uploadImage", when: editable },
  { id: "save-board", description: "Save board", category: "editing", key: "s", modifiers: ["ctrl"], action: "saveBoard", when: editable },
  { id: "reset-viewport-or-image", description: "Reset image size or viewport", category: "editing", key: "0", modifiers: ["ctrl"], action: "resetViewportOrImage", when: always },
  { id: "copy", description: "Copy", category: "editing", key: "c", modifiers: ["ctrl"], action: "copy", when: some },
  { id: "cut", description: "Cut", category: "editing", key: "x", modifiers: ["ctrl"], action: "cut", when: and(editable, some) },
  { id: "duplicate", description: "Duplicate", category: "editing", key: "d", modifiers: ["ctrl"], action: "duplicate", when: and(editable, some) },
  { id: "paste", description: "Paste", category: "editing", key: "v", modifiers: ["ctrl"], action: "paste", when: (c) => !c.dialogOpen && c.editable && c.hasElementClipboard },
  { id: "undo", description: "Undo", category: "editing", key: "z", modifiers: ["ctrl"], action: "undo", when: (c) => c.editable && c.canUndo },
  { id: "redo-shift-z", description: "Redo", category: "editing", key: "z", modifiers: ["ctrl", "shift"], action: "redo", when: (c) => c.editable && c.canRedo },
  { id: "redo-y", description: "Redo", category: "editing", key: "y", modifiers: ["ctrl"], action: "redo", when: (c) => c.editable && c.canRedo },
  { id: "rotate-clockwise", description: "Rotate clockwise", category: "rotation", key: "]", alternateKeys: ["r", "R"], action: "rotateClockwise", when: and(editable, oneOf("image")) },
  { id: "rotate-counter-clockwise", description: "Rotate counter-clockwise", category: "rotation", key: "[", action: "rotateCounterClockwise", when: and(editable, oneOf("image")) },
  { id: "reset-rotation", description: "Reset rotation", category: "rotation", key: "\\", action: "resetRotation", when: and(editable, oneOf("image")) },
  { id: "mirror-horizontal", description: "Mirror horizontal", category: "rotation", key: "h", action: "mirrorHorizontal", when: and(editable, oneOf("image", "guide")) },
  { id: "mirror-vertical", description: "Mirror vertical", category: "rotation", key: "v", action: "mirrorVertical", when: and(editable, oneOf("image", "guide")) },
  { id: "bring-to-front", description: "Bring to front", category: "layers", key: "]", modifiers: ["ctrl", "shift"], keyCodes: ["BracketRight"], action: "bringToFront", when: and(editable, some) },
  { id: "send-to-back", description: "Send to back", category: "layers", key: "[", modifiers: ["ctrl", "shift"], keyCodes: ["BracketLeft"], action: "sendToBack", when: and(editable, some) },
  { id: "bring-forward", description: "Bring forward", category: "layers", key: "]", modifiers: ["ctrl"], keyCodes: ["BracketRight"], action: "bringForward", when: and(editable, some) },
  { id: "send-backward", description: "Send backward", category: "layers", key: "[", modifiers: ["ctrl"], keyCodes: ["BracketLeft"], action: "sendBackward", when: and(editable, some) },
  { id: "toggle-lock", description: "Toggle lock", category: "other", key: "l", action: "toggleLock", when: and(editable, some) },
  { id: "toggle-grid", description: "Toggle grid", category: "other", key: "g", action: "toggleGrid", when: always },
  { id: "toggle-sidebar", description: "Toggle sidebar", category: "other", key: "b", modifiers: ["ctrl"], action: "toggleSidebar", when: always },
  { id: "rename-board", description: "Rename board", category: "other", key: "F2", action: "renameBoard", when: editable },
  { id: "auto-arrange", description: "Auto-arrange", category: "arrange", key: "a", action: "autoArrange", when: (c) => c.editable && c.arrangeableSelection },
  { id: "spread-out", description: "Spread out", category: "arrange", key: "p", action: "spreadOut", when: (c) => c.editable && c.arrangeableSelection },
  { id: "shuffle-layout", description: "Shuffle layout", category: "arrange", key: "a", modifiers: ["shift"], action: "shuffleLayout", when: (c) => c.editable && c.arrangeableSelection },
];

const DESKTOP_ROWS: Row[] = [
  { id: "toggle-pin-window", description: "Pin window on top", category: "other", key: "p", modifiers: ["ctrl", "shift"], action: "togglePinWindow", when: always, allowInInputs: true },
  { id: "toggle-compact-mode", description: "Compact mode", category: "other", key: "m", modifiers: ["ctrl", "shift"], action: "toggleCompactMode", when: always, allowInInputs: true },
];

export function buildShortcuts(actions: ShortcutActions, options: BuildShortcutOptions = {}): ShortcutRecord[] {
  const rows = options.desktop ? [...ROWS, ...DESKTOP_ROWS] : ROWS;
  return rows.map((r) => {
    const rec: ShortcutRecord = {
      id: r.id,
      description: r.description,
      category: r.category,
      key: r.key,
      handler: () => actions[r.action]?.(),
      enabledWhen: options.display ? () => true : () => r.when(actions.context()),
    };
    if (r.alternateKeys) rec.alternateKeys = r.alternateKeys;
    if (r.modifiers) rec.modifiers = r.modifiers;
    if (r.keyCodes) {
      rec.useKeyCode = true;
      rec.keyCodes = r.keyCodes;
    }
    if (r.displayKey) rec.displayKey = r.displayKey;
    if (r.allowInInputs) rec.allowInInputs = true;
    return rec;
  });
}

export const CATEGORY_TITLES: Record<ShortcutCategory, string> = {
  "element-creation": "Element Creation",
  selection: "Selection",
  editing: "Editing",
  rotation: "Rotation",
  layers: "Layers",
  arrange: "Arrange",
  modifiers: "Modifiers",
  other: "Other",
};

export const MODIFIER_ROWS: readonly { keys: string; description: string }[] = [
  { keys: "Shift + Drag", description: "Disable grid snapping" },
  { keys: "Shift + Rotate", description: "Snap to 15 degree angles" },
  { keys: "Shift + Resize", description: "Free resize (ignore aspect ratio)" },
  { keys: "Pinch", description: "Zoom (trackpad)" },
  { keys: "Ctrl + Scroll", description: "Zoom at the cursor" },
  { keys: "Mouse wheel", description: "Zoom (also two-finger scroll), or pan if set to Pan in Settings" },
];

export interface DialogSection {
  category: ShortcutCategory;
  title: string;
  records: ShortcutRecord[];
}

/** Categories in order of first appearance, "modifiers" last; a repeated description in a category is shown once. */
export function dialogSections(table: readonly ShortcutRecord[]): DialogSection[] {
  const sections = new Map<ShortcutCategory, DialogSection>();
  for (const rec of table) {
    let s = sections.get(rec.category);
    if (!s) {
      s = { category: rec.category, title: CATEGORY_TITLES[rec.category], records: [] };
      sections.set(rec.category, s);
    }
    if (!s.records.some((r) => r.description === rec.description)) s.records.push(rec);
  }
  if (!sections.has("modifiers")) sections.set("modifiers", { category: "modifiers", title: CATEGORY_TITLES.modifiers, records: [] });
  return [...sections.values()];
}

/** A label such as "Ctrl+Shift+Z" split into its key caps. */
export function keyCaps(label: string): string[] {
  return label.split(/\s*\+\s*/).filter((p) => p !== "");
}
