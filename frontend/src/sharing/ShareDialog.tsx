import { useEffect, useState, type ReactNode } from "react";
import { Modal } from "../ui/Modal";
import { TabBar } from "../ui/Tabs";
import { sharingAdapter, type SharingAdapter } from "./adapter";
import { LinkTab } from "./LinkTab";
import { PeopleTab } from "./PeopleTab";
import type { AccessLevel } from "./readers";
import { useBoardShares } from "./useBoardShares";
import { useLinkForm } from "./useLinkForm";
import { useShareLinks } from "./useShareLinks";

export interface ShareDialogProps {
  boardId: string;
  boardName: string;
  shareBase: string;
  onClose(): void;
  adapter?: SharingAdapter;
  /** The board's publishing panel, shown at the foot of the Link tab. */
  publishing?: ReactNode;
}

type Tab = "link" | "people";

const TABS = [
  { id: "link", label: "Link" },
  { id: "people", label: "People" },
] as const;

/** The owner's sharing dialog: links anyone can open, and people by e-mail. */
export function ShareDialog({ boardId, boardName, shareBase, onClose, adapter = sharingAdapter, publishing }: ShareDialogProps) {
  const [tab, setTab] = useState<Tab>("link");
  const links = useShareLinks(adapter, boardId, shareBase);
  const shares = useBoardShares(adapter, boardId);
  // Both forms live here, above the tabs: a tab's choices outlast a look at the other.
  const linkForm = useLinkForm();
  const [email, setEmail] = useState("");
  const [personLevel, setPersonLevel] = useState<AccessLevel>("view");

  const { reload: reloadLinks } = links;
  const { reload: reloadShares } = shares;
  useEffect(() => {
    void (async () => {
      await reloadLinks();
      await reloadShares();
    })();
  }, [reloadLinks, reloadShares]);

  // What was typed on the tab left behind goes: the address, or the password.
  const switchTo = (next: Tab) => {
    setTab(next);
    if (next === "link") setEmail("");
    else linkForm.clearPassword();
  };

  const createLink = () => {
    if (linkForm.passwordShort) return;
    void links.create(linkForm.request(), linkForm.clearPassword);
  };

  return (
    <Modal title={`Share "${boardName}"`} testId="share-dialog" onClose={onClose} size="md">
      <TabBar label="Sharing" testIdPrefix="share" tabs={TABS} selected={tab} onSelect={switchTo} />
      {tab === "link" ? (
        <LinkTab form={linkForm} links={links} onCreate={createLink} publishing={publishing} />
      ) : (
        <PeopleTab
          email={email}
          onEmailChange={setEmail}
          level={personLevel}
          onLevelChange={setPersonLevel}
          shares={shares}
          onShare={() => void shares.share(email, personLevel, () => setEmail(""))}
        />
      )}
    </Modal>
  );
}
