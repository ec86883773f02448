/** A box as drawn: its place, its turn in degrees clockwise and its mirroring. */
export interface TurnedBox {
  x: number;
  y: number;
  width: number;
  height: number;
  rotation?: number | null;
  mirroredX?: boolean | null;
  mirroredY?: boolean | null;
}

/**
 * Sets the context so that what is drawn next in the box's unturned frame
 * lands turned and mirrored about the box's centre. The caller saves and
 * restores the context around it.
 */
export function applyTurn(ctx: CanvasRenderingContext2D, box: TurnedBox): void {
  if (!box.rotation && !box.mirroredX && !box.mirroredY) return;
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  ctx.translate(cx, cy);
  if (box.rotation) ctx.rotate((box.rotation * Math.PI) / 180);
  if (box.mirroredX || box.mirroredY) ctx.scale(box.mirroredX ? -1 : 1, box.mirroredY ? -1 : 1);
  ctx.translate(-cx, -cy);
}
