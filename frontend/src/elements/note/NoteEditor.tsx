import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useBoard } from "../../host/boardHost";
import { defaultNotePalette } from "../../settings/palette";
import { useSettingsStore } from "../../settings/settingsStore";
import { applyFormat, caretFromPoint, defaultMeasure, formatCommandForKey, NOTE_CARET_LAYOUT, type FormatCommand, type TextSelection } from "./markup";
import type { NoteElement } from "../../model/note";
import { noteColors, noteContentHeight, NOTE_PADDING } from "./note";
import { updateNoteContent } from "./operations";
import { editing, useEditingStore } from "../editing/editingStore";

// The note body editor laid over the canvas. At most one note is edited at a
// time (the editing state says which); the title is never touched here.

export const GROWTH_DELAY_MS = 100;
export const BLUR_RECHECK_MS = 50;

let measureCanvas: CanvasRenderingContext2D | null | undefined;
function measureContext() {
  if (measureCanvas === undefined) {
    try {
      measureCanvas = document.createElement("canvas").getContext("2d");
    } catch {
      measureCanvas = null;
    }
  }
  return measureCanvas ?? { font: "", measureText: (t: string) => ({ width: t.length * 16 * 0.6 }) };
}

/** The height the note grows to, or null when it keeps its height (notes only grow while edited). */
export function grownHeight(note: NoteElement, content: string, scrollHeight: number, zoom: number): number | null {
  const needed = Math.max(scrollHeight / zoom, noteContentHeight(measureContext(), { title: note.title, content }, note.width, false));
  return needed > note.height + 4 && needed >= 48 ? needed : null;
}

const HEADINGS: FormatCommand[] = ["heading1", "heading2", "heading3"];

export function NoteEditor() {
  const noteId = useEditingStore((s) => s.editingNote);
  const note = useBoard((s) => (noteId ? (s.elements.find((e) => e.id === noteId && e.type === "note") as NoteElement | undefined) : undefined));
  if (!noteId || !note) return null;
  return <NoteEditorOverlay key={noteId} note={note} />;
}

function NoteEditorOverlay({ note }: { note: NoteElement }) {
  const viewport = useBoard((s) => s.viewport);
  const palette = useSettingsStore((s) => s.settings.noteColorPalette);
  const theme = document.documentElement.dataset.theme === "dark" ? "dark" : "light";
  const [text, setText] = useState(() => editing.state().editContent);
  const [headingMenu, setHeadingMenu] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const toolbar = useRef<HTMLDivElement>(null);
  const textRef = useRef(text);
  textRef.current = text;
  const growTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const closed = useRef(false);
  const { zoom, panX, panY, canvasWidth, canvasHeight } = viewport;
  const style = noteColors(note, palette.length > 0 ? palette : defaultNotePalette(), theme);

  const grow = () => {
    growTimer.current = null;
    const current = useBoard.getState().elements.find((e) => e.id === note.id);
    if (!current || current.type !== "note" || !area.current) return;
    const h = grownHeight(current, textRef.current, area.current.scrollHeight, useBoard.getState().viewport.zoom);
    if (h !== null) useBoard.getState().updateElement(note.id, { height: h });
  };

  const handleNoteSave = () => {
    if (closed.current) return;
    closed.current = true;
    if (growTimer.current !== null) {
      clearTimeout(growTimer.current);
      grow();
    }
    const current = useBoard.getState().elements.find((e) => e.id === note.id);
    try {
      if (current && current.type === "note") updateNoteContent(note.id, textRef.current, current.title);
    } catch (error) {
      console.error("[NoteEditor] Failed to save the note", error);
    }
    editing.dispatch({ type: "close", what: "note", id: note.id });
  };

  // The caret goes once per opened note: to the double-clicked character, else the end.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.focus();
    const at = editing.state().editClickCanvasPos;
    const caret = at
      ? caretFromPoint(textRef.current, at.x - note.x, at.y - note.y, { ...NOTE_CARET_LAYOUT, wrapWidth: note.width - 2 * NOTE_PADDING }, defaultMeasure)
      : textRef.current.length;
    el.setSelectionRange(caret, caret);
    // Only on opening; later renders must not move the caret.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => () => {
    if (growTimer.current !== null) clearTimeout(growTimer.current);
  }, []);

  const change = (value: string) => {
    setText(value);
    textRef.current = value;
    editing.dispatch({ type: "type-note", content: value });
    if (growTimer.current !== null) clearTimeout(growTimer.current);
    growTimer.current = setTimeout(grow, GROWTH_DELAY_MS);
  };

  const format = (command: FormatCommand) => {
    const el = area.current;
    if (!el) return;
    const next: TextSelection = applyFormat(command, { text: el.value, selectionStart: el.selectionStart, selectionEnd: el.selectionEnd });
    change(next.text);
    requestAnimationFrame(() => {
      el.focus();
      el.setSelectionRange(next.selectionStart, next.selectionEnd);
    });
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    e.stopPropagation();
    if (e.key === "Escape") {
      e.preventDefault();
      handleNoteSave();
      return;
    }
    const command = formatCommandForKey(e, navigator.platform ?? "");
    if (command) {
      e.preventDefault();
      format(command);
    }
  };

  const insideEditor = (node: Element | null) => !!node && (node === area.current || !!toolbar.current?.contains(node));
  const onBlur = (e: React.FocusEvent) => {
    if (insideEditor(e.relatedTarget as Element | null)) return;
    setTimeout(() => {
      if (!insideEditor(document.activeElement)) handleNoteSave();
    }, BLUR_RECHECK_MS);
  };

  // A press anywhere else saves before that press does anything: a click on
  // another board in the sidebar must not load it ahead of this note's text.
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (!insideEditor(e.target instanceof Element ? e.target : null)) handleNoteSave();
    };
    window.addEventListener("pointerdown", onPress, true);
    return () => window.removeEventListener("pointerdown", onPress, true);
  });

  const left = (note.x - panX) * zoom + canvasWidth / 2;
  const top = (note.y - panY) * zoom + canvasHeight / 2;
  const toolbarScale = Math.min(1.25, Math.max(0.75, 1 / Math.sqrt(zoom)));
  const keep = (e: React.MouseEvent) => e.preventDefault();
  const onToolbarKey = (e: React.KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    const buttons = [...(toolbar.current?.querySelectorAll<HTMLButtonElement>(":scope > button") ?? [])];
    const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (i < 0 || buttons.length === 0) return;
    e.preventDefault();
    buttons[(i + (e.key === "ArrowRight" ? 1 : -1) + buttons.length) % buttons.length].focus();
  };
  const button = "min-w-7 h-7 px-1 rounded text-sm hover:bg-black/10";

  return (
    <>
      <div
        ref={toolbar}
        role="toolbar"
        aria-label="Note formatting"
        onKeyDown={onToolbarKey}
        onBlur={onBlur}
        className="absolute z-20 flex items-center gap-1 rounded-md border bg-[var(--surface)] p-1 shadow"
        style={{ left, top: Math.max(8, top - 48), transform: `scale(${toolbarScale})`, transformOrigin: "left bottom" }}
      >
        <button type="button" className={`${button} font-bold`} aria-label="Bold" title="Bold (Ctrl+B)" onMouseDown={keep} onClick={() => format("bold")}>
          B
        </button>
        <button type="button" className={`${button} italic`} aria-label="Italic" title="Italic (Ctrl+I)" onMouseDown={keep} onClick={() => format("italic")}>
          I
        </button>
        <button type="button" className={button} aria-label="Heading" title="Headings" aria-haspopup="menu" aria-expanded={headingMenu} onMouseDown={keep} onClick={() => setHeadingMenu((v) => !v)}>
          H<span className="text-[0.6em]">▼</span>
        </button>
        <button type="button" className={button} aria-label="Bullet list" title="Bullet list" onMouseDown={keep} onClick={() => format("bullet")}>
          •
        </button>
        {headingMenu && (
          <div role="menu" className="absolute left-0 top-full mt-1 flex flex-col rounded-md border bg-[var(--surface)] p-1 shadow">
            {HEADINGS.map((h, i) => (
              <button
                key={h}
                type="button"
                role="menuitem"
                className="flex items-center gap-2 rounded px-2 py-1 text-left text-sm hover:bg-black/10"
                onMouseDown={keep}
                onClick={() => {
                  setHeadingMenu(false);
                  format(h);
                }}
              >
                <span className="font-bold text-base">H{i + 1}</span>
                {`Heading ${i + 1}`}
              </button>
            ))}
          </div>
        )}
      </div>
      <textarea
        ref={area}
        data-testid="note-editor"
        value={text}
        onChange={(e) => change(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={onBlur}
        onContextMenu={(e) => e.preventDefault()}
        onPointerDown={(e) => e.stopPropagation()}
        className="absolute z-10 resize-none overflow-hidden border-0 outline-none"
        style={{
          left,
          top,
          width: note.width * zoom,
          height: note.height * zoom,
          background: style.background,
          color: style.text,
          fontSize: 16 * zoom,
          padding: NOTE_PADDING * zoom,
          lineHeight: 1.4,
          fontFamily: "Inter, sans-serif",
          boxSizing: "border-box",
        }}
      />
    </>
  );
}
