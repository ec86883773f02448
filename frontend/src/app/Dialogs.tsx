import { SaveAsTemplateDialog, TemplatePicker } from "../sidebar/TemplateDialogs";
import { ExportDialog, useExportRequests } from "../export";
import { SignInDialog } from "../auth/SignInDialog";
import { SettingsDialog } from "./SettingsDialog";
import { useDialogStore } from "../ui/dialogStore";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { PublicationList, PublishPanel } from "../publishing";
import { VersionHistoryDialog } from "../versions";
import { FeedbackDialog } from "../feedback";
import { ShareDialog, useSharedWithMeStore } from "../sharing";
import { TeamDialog } from "../teams";

/** The one open modal dialog, if any. */
export function Dialogs() {
  const open = useDialogStore((s) => s.open);
  const close = useDialogStore((s) => s.close);
  const shareBase = useSharedWithMeStore((s) => s.shareBase);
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
    case "versionHistory":
      return <VersionHistoryDialog boardId={open.boardId} boardName={open.boardName} webAddress={shareBase} onClose={close} />;
    case "feedback":
      return <FeedbackDialog prefill={open.prefill} onClose={close} />;
    case "share":
      return (
        <ShareDialog
          boardId={open.boardId}
          boardName={open.boardName}
          shareBase={shareBase}
          onClose={close}
          publishing={<PublishPanel boardId={open.boardId} boardName={open.boardName} synced={open.synced} />}
        />
      );
    case "team":
      return <TeamDialog onClose={close} teamPublications={(teamId) => <PublicationList teamId={teamId} />} />;
  }
}
