import type { CanvasTheme, ThemeName } from "../../draw/theme";
import { currentFontGeneration, fontString, roundedRectPath, truncateText, wrapWords } from "../../draw/text";
import type { PaletteSlot } from "../../settings/palette";
import { readableTextColor, resolveSlotColors, type SlotStyle } from "../slotColors";
import { itemBoxes, type ItemBox, TODO_CHECKBOX, TODO_CHECKBOX_RADIUS, TODO_LINE_HEIGHT, TODO_PADDING, TODO_RADIUS, TODO_TITLE_BAR } from "./geometry";
import type { TodoElement } from "../../model/todo";

function rgb(hex: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})(?:[0-9a-f]{2})?$/i.exec(hex);
  if (!m) return null;
  const h = m[1].length === 3 ? m[1].replace(/./g, (c) => c + c) : m[1];
  const n = parseInt(h, 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** The colour 45 % of the way from the text toward the background; the text itself when either is no hex colour. */
export function mutedColor(text: string, background: string): string {
  const a = rgb(text);
  const b = rgb(background);
  if (!a || !b) return text;
  const mix = a.map((c, i) => Math.round(c + (b[i] - c) * 0.45));
  return `#${mix.map((c) => c.toString(16).padStart(2, "0")).join("")}`;
}

export function todoColors(todo: TodoElement, palette: readonly PaletteSlot[], theme: ThemeName, colors: CanvasTheme): SlotStyle & { muted: string; accentColor: string } {
  const style = resolveSlotColors(todo, palette, theme, { background: colors.surface, text: colors.textPrimary });
  const muted = mutedColor(style.text, style.background);
  return { ...style, muted, accentColor: style.accent ?? muted };
}

export interface TodoDrawOptions {
  zoom: number;
  theme: ThemeName;
  colors: CanvasTheme;
  palette: readonly PaletteSlot[];
  selected: boolean;
  /** The item editor lays its own text over the items. */
  editing: boolean;
  /** An item of this to-do is being dragged to a new place. */
  reordering?: boolean;
}

// Item boxes measure every item's text; a record never changes, so its boxes
// hold until the fonts load again.
const boxesByRecord = new WeakMap<TodoElement, { generation: number; boxes: ItemBox[] }>();
function boxesOf(ctx: CanvasRenderingContext2D, todo: TodoElement): ItemBox[] {
  const known = boxesByRecord.get(todo);
  if (known && known.generation === currentFontGeneration()) return known.boxes;
  const measure = (t: string) => ctx.measureText(t).width;
  const boxes = itemBoxes(todo, measure);
  boxesByRecord.set(todo, { generation: currentFontGeneration(), boxes });
  return boxes;
}

export function drawTodo(ctx: CanvasRenderingContext2D, todo: TodoElement, o: TodoDrawOptions): void {
  const px = 1 / o.zoom;
  const style = todoColors(todo, o.palette, o.theme, o.colors);
  roundedRectPath(ctx, todo.x, todo.y, todo.width, todo.height, TODO_RADIUS);
  ctx.fillStyle = o.selected && style.backgroundStrong ? style.backgroundStrong : style.background;
  ctx.fill();
  ctx.strokeStyle = style.border ?? o.colors.borderMedium;
  ctx.lineWidth = px;
  ctx.stroke();

  ctx.textAlign = "left";
  if (todo.title) {
    ctx.font = fontString(16, true);
    ctx.fillStyle = style.text;
    ctx.textBaseline = "middle";
    ctx.fillText(truncateText(ctx, todo.title, todo.width - 2 * TODO_PADDING, todo), todo.x + TODO_PADDING, todo.y + 14);
    ctx.beginPath();
    ctx.moveTo(todo.x + TODO_PADDING, todo.y + TODO_TITLE_BAR);
    ctx.lineTo(todo.x + todo.width - TODO_PADDING, todo.y + TODO_TITLE_BAR);
    ctx.strokeStyle = o.colors.borderMedium;
    ctx.lineWidth = px;
    ctx.stroke();
  }

  ctx.font = fontString(16);
  const boxes = boxesOf(ctx, todo);
  ctx.textBaseline = "alphabetic";
  todo.items.forEach((item, i) => {
    const b = boxes[i];
    roundedRectPath(ctx, b.checkboxX, b.top, TODO_CHECKBOX, TODO_CHECKBOX, TODO_CHECKBOX_RADIUS);
    if (item.completed) {
      ctx.fillStyle = style.accentColor;
      ctx.fill();
      ctx.beginPath();
      const at = (fx: number, fy: number) => [b.checkboxX + fx * TODO_CHECKBOX, b.top + fy * TODO_CHECKBOX] as const;
      ctx.moveTo(...at(0.22, 0.5));
      ctx.lineTo(...at(0.42, 0.7));
      ctx.lineTo(...at(0.78, 0.32));
      ctx.strokeStyle = readableTextColor(style.accentColor);
      ctx.lineWidth = 2 * px;
      ctx.lineCap = "round";
      ctx.lineJoin = "round";
      ctx.stroke();
    } else {
      ctx.strokeStyle = style.accentColor;
      ctx.lineWidth = 1.5 * px;
      ctx.stroke();
    }
    if (o.editing) return;
    ctx.font = fontString(16);
    ctx.fillStyle = item.completed ? style.muted : style.text;
    // The canvas squeezes a line wider than the text area; long words stay whole here.
    wrapWords(ctx, item.text, b.textWidth, todo).forEach((line, li) => {
      const base = b.top + TODO_LINE_HEIGHT * li + 18;
      ctx.fillText(line, b.textX, base, Math.max(1, b.textWidth));
      if (item.completed && line !== "") {
        const w = Math.min(ctx.measureText(line).width, b.textWidth);
        ctx.beginPath();
        ctx.moveTo(b.textX, base - 16 / 3);
        ctx.lineTo(b.textX + w, base - 16 / 3);
        ctx.strokeStyle = style.muted;
        ctx.lineWidth = 1.5 * px;
        ctx.stroke();
      }
    });
  });

  if (todo.items.length > 1 && !todo.locked && (o.selected || o.editing || o.reordering)) {
    ctx.fillStyle = o.colors.textSecondary;
    for (const b of boxes) {
      const cx = todo.x + todo.width - 20;
      const cy = b.top + b.height / 2;
      for (const dx of [-2, 2]) {
        for (const dy of [-3, 0, 3]) {
          ctx.beginPath();
          ctx.arc(cx + dx * px, cy + dy * px, 1.5 * px, 0, Math.PI * 2);
          ctx.fill();
        }
      }
    }
  }
}
