import { useLayoutEffect, useRef, useState } from "react";
import { Modal } from "../../ui/Modal";
import { useBoard } from "../../host/boardHost";
import { editing, useEditingStore } from "../editing/editingStore";
import { fenceKeys } from "../editing/keyFence";
import { TITLE_LIMIT } from "../../model/text";
import { hasTitleEntries, saveTitle } from "./operations";

// The title dialog of images, to-dos and swatches.

export function TitleDialog() {
  const id = useEditingStore((s) => s.editingTitle);
  const el = useBoard((s) => (id ? s.elements.find((e) => e.id === id) : undefined));
  if (!id || !el || !hasTitleEntries(el)) return null;
  return <TitleForm key={id} id={id} title={el.title ?? ""} />;
}

function TitleForm({ id, title }: { id: string; title: string }) {
  const [text, setText] = useState(title);
  const field = useRef<HTMLInputElement>(null);
  const close = () => editing.dispatch({ type: "close", what: "title", id });

  useLayoutEffect(() => {
    field.current?.focus();
    if (title) field.current?.select();
  }, [title]);

  const handleTitleSave = (e?: React.FormEvent) => {
    e?.preventDefault();
    saveTitle(id, text);
    close();
  };

  return (
    <Modal
      title={title ? "Edit Title" : "Add Title"}
      testId="title-dialog"
      onClose={close}
      footer={
        <div className="contents" onKeyDown={fenceKeys}>
          <button type="button" className="btn btn-ghost" onClick={close}>
            Cancel
          </button>
          <button type="submit" form="title-dialog-form" className="btn btn-primary">
            Save
          </button>
        </div>
      }
    >
      <form id="title-dialog-form" onSubmit={handleTitleSave} onKeyDown={fenceKeys} className="flex flex-col gap-2">
        <label htmlFor="title-dialog-input" className="text-sm font-medium">
          Title
        </label>
        <input
          ref={field}
          id="title-dialog-input"
          data-autofocus
          value={text}
          maxLength={TITLE_LIMIT}
          autoComplete="off"
          placeholder="Enter title..."
          onChange={(e) => setText(e.target.value)}
          className="rounded border border-border bg-surface px-2 py-1 text-text-primary"
        />
      </form>
    </Modal>
  );
}
