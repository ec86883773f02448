export const MENU_MIN_WIDTH = 200;
export const MENU_ITEM_HEIGHT = 40;
export const MENU_EDGE_GAP = 8;

/**
 * Where a menu opened at the pointer goes so that it stays inside the window:
 * moved left and up as needed, never past the top-left corner, 8 px from the edges.
 */
export function menuPosition(pointer: { x: number; y: number }, itemCount: number, win: { width: number; height: number }): { x: number; y: number } {
  const height = itemCount * MENU_ITEM_HEIGHT;
  const maxX = win.width - MENU_MIN_WIDTH - MENU_EDGE_GAP;
  const maxY = win.height - height - MENU_EDGE_GAP;
  const x = Math.max(MENU_EDGE_GAP, Math.min(pointer.x, maxX));
  const y = Math.max(MENU_EDGE_GAP, Math.min(pointer.y, maxY));
  return { x: Math.max(0, x), y: Math.max(0, y) };
}

/** The same rule with the menu's measured size. */
export function fitMenu(pointer: { x: number; y: number }, size: { width: number; height: number }, win: { width: number; height: number }): { x: number; y: number } {
  const x = Math.max(MENU_EDGE_GAP, Math.min(pointer.x, win.width - Math.max(size.width, MENU_MIN_WIDTH) - MENU_EDGE_GAP));
  const y = Math.max(MENU_EDGE_GAP, Math.min(pointer.y, win.height - size.height - MENU_EDGE_GAP));
  return { x: Math.max(0, x), y: Math.max(0, y) };
}
