import { SaveAsTemplateDialog, TemplatePicker } from "../sidebar/TemplateDialogs";
import { ExportDialog, useExportRequests } from "../export";
import { SignInDialog } from "../auth/SignInDialog";
import { SettingsDialog } from "./SettingsDialog";
import { useDialogStore } from "../ui/dialogStore";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { PublishDialog } from "../publishing";
import { VersionHistoryDialog } from "../versions";
import { FeedbackDialog } from "../feedback";

/** The one open modal dialog, if any. */
export function Dialogs() {
  const open = useDialogStore((s) => s.open);
  const close = useDialogStore((s) => s.close);
  useExportRequests();
  if (!open) return null;
  switch (open.kind) {
    case "settings":
      return <SettingsDialog initialTab={open.tab} onClose={close} />;
    case "templatePicker":
      return <TemplatePicker onClose={close} />;
    case "saveTemplate":
      return <SaveAsTemplateDialog boardId={open.boardId} boardName={open.boardName} onClose={close} />;
    case "shortcuts":
      return <ShortcutsDialog onClose={close} />;
    case "export":
      return <ExportDialog onClose={close} />;
    case "signIn":
      return <SignInDialog initialTab={open.tab} onClose={close} />;
    case "publish":
      return <PublishDialog boardId={open.boardId} boardName={open.boardName} onClose={close} />;
    case "versionHistory":
      return <VersionHistoryDialog boardId={open.boardId} boardName={open.boardName} onClose={close} />;
    case "feedback":
      return <FeedbackDialog prefill={open.prefill} onClose={close} />;
  }
}
