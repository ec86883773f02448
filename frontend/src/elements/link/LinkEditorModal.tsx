import { useEffect, useMemo, useRef, useState } from "react";
import { Modal } from "../../ui/Modal";
import { useAppStore } from "../../boards/appStore";
import { useBoard } from "../../host/boardHost";
import { editing, useEditingStore } from "../editing/editingStore";
import { notifications } from "../../notifications/notifications";
import { TITLE_LIMIT } from "../../model/text";
import { saveLinkForm } from "./controller";
import {
  boardChoicePlaceholder,
  checkLinkForm,
  EXAMPLE_URL,
  linkFormOf,
  NEW_LINK_LABEL,
  targetBoards,
  type LinkForm,
  type LinkFormErrors,
} from "./link";
import type { LinkElement } from "../../model/link";
import { PreviewImageField } from "./PreviewImageField";

export interface LinkEditorModalProps {
  link: LinkElement;
  boards: readonly { id: string; name: string }[];
  currentBoardId: string | null;
  onSave(form: LinkForm): void;
  onClose(): void;
  onError?(title: string, message: string): void;
}

/** A link's type, label, target (a board or a web address) and preview image, checked before saving. */
export function LinkEditorModal({ link, boards, currentBoardId, onSave, onClose, onError = (t, m) => notifications.error(t, m) }: LinkEditorModalProps) {
  const [form, setForm] = useState<LinkForm>(() => linkFormOf(link));
  const [errors, setErrors] = useState<LinkFormErrors>({});
  const [filter, setFilter] = useState("");
  const labelRef = useRef<HTMLInputElement>(null);

  // Opening another link starts over from its own values.
  useEffect(() => {
    setForm(linkFormOf(link));
    setErrors({});
    setFilter("");
    const input = labelRef.current;
    if (input) {
      input.focus();
      if (link.label === NEW_LINK_LABEL) input.select();
    }
  }, [link.id]); // eslint-disable-line react-hooks/exhaustive-deps

  const { all, shown } = useMemo(() => targetBoards(boards, currentBoardId, filter), [boards, currentBoardId, filter]);

  // A chosen board that the filter hides is unchosen, while the filter still leaves some.
  useEffect(() => {
    if (form.targetBoardId && shown.length > 0 && !shown.some((b) => b.id === form.targetBoardId)) {
      setForm((f) => ({ ...f, targetBoardId: "" }));
    }
  }, [shown, form.targetBoardId]);

  const change = (patch: Partial<LinkForm>, field?: keyof LinkFormErrors) => {
    setForm((f) => ({ ...f, ...patch }));
    if (field) setErrors((e) => ({ ...e, [field]: undefined }));
  };

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    const found = checkLinkForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    onSave(form);
  };

  const placeholder = boardChoicePlaceholder(all.length, shown.length, filter);

  return (
    <Modal title="Edit Link" testId="link-editor" onClose={onClose}>
      <form onSubmit={submit} className="space-y-3 text-sm" data-testid="link-editor-form">
        <fieldset>
          <legend className="mb-1 font-medium">Link Type</legend>
          <div role="radiogroup" aria-label="Link Type" className="flex gap-4">
            {(["board", "url"] as const).map((t) => (
              <label key={t} className="flex items-center gap-1">
                <input
                  type="radio"
                  name="link-type"
                  value={t}
                  checked={form.linkType === t}
                  onChange={() => {
                    setForm((f) => ({ ...f, linkType: t }));
                    setErrors({});
                    setFilter("");
                  }}
                />
                {t === "board" ? "Board Link" : "Web URL"}
              </label>
            ))}
          </div>
        </fieldset>

        <label className="block">
          <span className="font-medium">Label</span>
          <input
            ref={labelRef}
            data-autofocus
            data-testid="link-label-input"
            className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1"
            placeholder="Enter link label"
            maxLength={TITLE_LIMIT}
            value={form.label}
            onChange={(e) => change({ label: e.target.value }, "label")}
          />
          {errors.label && <span className="mt-1 block text-xs text-error">{errors.label}</span>}
        </label>

        {form.linkType === "board" ? (
          <div>
            <span className="font-medium">Target Board</span>
            <input
              className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1"
              placeholder="Filter boards..."
              aria-label="Filter boards"
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            />
            <select
              data-testid="link-target-board"
              aria-label="Target Board"
              className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1"
              disabled={all.length === 0}
              value={form.targetBoardId}
              onChange={(e) => change({ targetBoardId: e.target.value }, "targetBoardId")}
            >
              <option value="">{placeholder}</option>
              {shown.map((b) => (
                <option key={b.id} value={b.id}>
                  {b.name}
                </option>
              ))}
            </select>
            {errors.targetBoardId && <span className="mt-1 block text-xs text-error">{errors.targetBoardId}</span>}
          </div>
        ) : (
          <label className="block">
            <span className="font-medium">URL</span>
            <input
              data-testid="link-url-input"
              className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1"
              placeholder={EXAMPLE_URL}
              value={form.url}
              onChange={(e) => change({ url: e.target.value }, "url")}
            />
            {errors.url && <span className="mt-1 block text-xs text-error">{errors.url}</span>}
          </label>
        )}

        <PreviewImageField key={link.id} stored={link.previewImageSrc} preview={form.preview} onChange={(preview) => change({ preview })} onError={onError} />

        <div className="flex justify-end gap-2 border-t border-border pt-3">
          <button type="button" className="btn btn-sm btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn-sm btn-primary" data-testid="link-save">
            Save
          </button>
        </div>
      </form>
    </Modal>
  );
}

/** The editor for the link the board store names as being edited. */
export function LinkEditorHost() {
  const id = useEditingStore((s) => s.editingLink);
  const link = useBoard((s) => (id ? s.elements.find((e) => e.id === id && e.type === "link") : undefined)) as LinkElement | undefined;
  const readOnly = useBoard((s) => s.sharedBoardAccess?.readOnly === true);
  const boards = useAppStore((s) => s.boards);
  const currentBoardId = useBoard((s) => s.currentBoard?.id ?? null);
  const close = () => editing.dispatch({ type: "close", what: "link", id: id ?? undefined });
  if (!id || !link || readOnly) return null;
  return (
    <LinkEditorModal
      link={link}
      boards={boards}
      currentBoardId={currentBoardId}
      onClose={close}
      onSave={(form) => {
        try {
          saveLinkForm(link.id, form);
          close();
        } catch (error) {
          console.error("Failed to save link:", error);
          notifications.error("Failed to save link", error instanceof Error ? error.message : String(error));
        }
      }}
    />
  );
}
