/** 32-bit FNV-1a over the text's UTF-16 code units, unsigned. */
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export const boardsChannelName = (userId: string) => `quenza:desktop:boards:user:${userId}`;
export const elementsChannelName = (userId: string, boardId: string) =>
  `quenza:desktop:elements:user:${userId}:board:${boardId}`;
export const accessChannelName = (userId: string) => `quenza:desktop:access:user:${userId}`;
export const presenceChannelName = (boardId: string) => `quenza:presence:board:${boardId}`;
export const broadcastChannelName = (boardId: string) => `quenza:broadcast:board:${boardId}`;

/** The list channel's name and filter for a set of board ids (sorted first). */
export function boardListChannel(boardIds: string[]): { name: string; filter: string } {
  const ids = [...boardIds].sort();
  const joined = ids.join("|");
  const key = joined.length <= 200 ? joined : `fnv1a-${fnv1a(joined).toString(16).padStart(8, "0")}`;
  return { name: `quenza:desktop:boards:list:${key}`, filter: `id=in.(${ids.join(",")})` };
}

export const USER_COLORS = ["#ef4444", "#f97316", "#eab308", "#22c55e", "#06b6d4", "#3b82f6", "#a855f7", "#ec4899"] as const;

export function userColor(userId: string): string {
  if (!userId) return USER_COLORS[0];
  return USER_COLORS[fnv1a(userId) % USER_COLORS.length];
}

function luminance(hex: string): number {
  const channel = (i: number) => {
    const c = parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

/** Black or white, whichever reads better on the colour (black on a tie). */
export function labelColor(background: string): "#000000" | "#ffffff" {
  const l = luminance(background);
  const onBlack = (l + 0.05) / 0.05;
  const onWhite = 1.05 / (l + 0.05);
  return onBlack >= onWhite ? "#000000" : "#ffffff";
}
