import { useLayoutEffect, useRef, useState } from "react";
import { useBoard } from "../../host/boardHost";
import { editing, useEditingStore } from "../editing/editingStore";
import { TITLE_LIMIT } from "../../model/text";
import type { ColumnElement } from "../../model/column";
import { updateColumnTitle } from "./operations";

// The column's title field, laid over its title bar. Enter, Escape and
// losing the focus all keep what was typed: a title has no discard path.

export function ColumnTitleEditor() {
  const columnId = useEditingStore((s) => s.editingColumn);
  const column = useBoard((s) => (columnId ? (s.elements.find((e) => e.id === columnId && e.type === "column") as ColumnElement | undefined) : undefined));
  if (!columnId || !column) return null;
  return <TitleField key={columnId} column={column} />;
}

function TitleField({ column }: { column: ColumnElement }) {
  const { zoom, panX, panY, canvasWidth, canvasHeight } = useBoard((s) => s.viewport);
  const [text, setText] = useState(() => editing.state().editColumnTitle);
  const textRef = useRef(text);
  textRef.current = text;
  const field = useRef<HTMLInputElement>(null);
  const closed = useRef(false);

  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const handleColumnSave = () => {
    if (closed.current) return;
    closed.current = true;
    updateColumnTitle(column.id, textRef.current);
    editing.dispatch({ type: "close", what: "column", id: column.id });
  };

  const left = (column.x + column.padding - panX) * zoom + canvasWidth / 2;
  const top = (column.y + column.titleFontSize / 2 - panY) * zoom + canvasHeight / 2;
  return (
    <input
      ref={field}
      data-testid="column-title-editor"
      aria-label="Column title"
      value={text}
      maxLength={TITLE_LIMIT}
      onChange={(e) => {
        setText(e.target.value);
        editing.dispatch({ type: "type-column", title: e.target.value });
      }}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter" || e.key === "Escape") {
          e.preventDefault();
          handleColumnSave();
        }
      }}
      onBlur={handleColumnSave}
      onPointerDown={(e) => e.stopPropagation()}
      className="absolute z-10 rounded border border-border bg-surface text-center font-semibold text-text-primary outline-none"
      style={{
        left,
        top,
        width: (column.width - 2 * column.padding) * zoom,
        fontSize: column.titleFontSize * zoom,
        padding: `${4 * zoom}px ${8 * zoom}px`,
        fontFamily: "Outfit, sans-serif",
        boxSizing: "border-box",
      }}
    />
  );
}
