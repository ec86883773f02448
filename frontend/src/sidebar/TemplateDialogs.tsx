import { useEffect, useRef, useState } from "react";
import { Modal } from "../ui/Modal";
import { getErrorMessage } from "../errors/errorMessage";
import { StorageService } from "../storage/StorageService";
import type { Board } from "../storage/types";
import { validateBoardName } from "../storage/validation";
import { useAppStore } from "../boards/appStore";
import { deleteBoardById, refreshBoardList } from "../boards/boardOperations";
import { createBoardFromTemplate, saveBoardAsTemplate, templateSummary } from "../boards/templates";

/** Front-end errors carry a message worth showing; native failures (plain strings) get the fallback. */
const messageOf = (error: unknown, fallback: string) => (error instanceof Error ? getErrorMessage(error, fallback) : fallback);

export function SaveAsTemplateDialog({ boardId, boardName, onClose }: { boardId: string; boardName: string; onClose(): void }) {
  const [name, setName] = useState(`${boardName} Template`);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.select(), []);
  const save = async () => {
    const check = validateBoardName(name);
    if (!check.ok) {
      setError(check.message || "Invalid template name");
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await saveBoardAsTemplate(boardId, name);
      onClose();
    } catch (failure) {
      setError(messageOf(failure, "Failed to save template"));
      setSaving(false);
    }
  };
  return (
    <Modal
      title="Save as Template"
      testId="save-as-template-dialog"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-primary" data-testid="save-template-confirm" disabled={saving} onClick={() => void save()}>
            {saving ? "Saving..." : "Save Template"}
          </button>
        </>
      }
    >
      <label className="block text-sm">
        Template name
        <input
          ref={input}
          data-autofocus
          data-testid="template-name-input"
          placeholder="Enter template name"
          className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && void save()}
        />
      </label>
      {error && <p className="mt-1 text-xs text-error">{error}</p>}
      <p className="mt-3 text-xs text-text-secondary">Images are saved as empty placeholders, so the template keeps the layout without copying any image files.</p>
    </Modal>
  );
}

export function TemplatePicker({ onClose }: { onClose(): void }) {
  const templates = useAppStore((s) => s.templates);
  const [summaries, setSummaries] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    for (const template of templates) {
      StorageService.getBoard(template.id)
        .then((data) => live && setSummaries((s) => ({ ...s, [template.id]: templateSummary(data.elements) })))
        .catch(() => {});
    }
    return () => {
      live = false;
    };
  }, [templates]);

  const act = async (action: () => Promise<unknown>, fallback: string, closeAfter: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      if (closeAfter) onClose();
    } catch (failure) {
      setError(messageOf(failure, fallback));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title="New Board from Template" testId="template-picker" onClose={onClose}>
      {error && <p className="mb-2 text-sm text-error">{error}</p>}
      {templates.length === 0 ? (
        <p data-testid="template-picker-empty" className="text-sm text-text-secondary">
          No templates yet. Open a board, then choose “Save as Template” from its menu to reuse its layout.
        </p>
      ) : (
        <ul className="space-y-1">
          {templates.map((template: Board) => (
            <li key={template.id} className="flex items-center gap-2">
              <button
                type="button"
                data-testid={`use-template-${template.id}`}
                disabled={busy}
                className="flex flex-1 flex-col rounded-md border border-border px-3 py-2 text-left hover:bg-surface-hover"
                onClick={() => void act(() => createBoardFromTemplate(template), "Failed to create board", true)}
              >
                <span className="text-sm font-medium">{template.name}</span>
                {summaries[template.id] && <span className="text-xs text-text-secondary">{summaries[template.id]}</span>}
              </button>
              <button
                type="button"
                data-testid={`delete-template-${template.id}`}
                aria-label={`Delete template ${template.name}`}
                disabled={busy}
                className="btn btn-xs btn-ghost"
                onClick={() =>
                  void act(
                    async () => {
                      await deleteBoardById(template.id);
                      await refreshBoardList("useBoardTemplates");
                    },
                    "Failed to delete template",
                    false,
                  )
                }
              >
                Delete
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
