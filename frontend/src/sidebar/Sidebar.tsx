import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect } from "react";
import { useAppStore } from "../boards/appStore";
import { useBoardOperations } from "../boards/boardOperations";
import { loadShareBase, SharedWithMeSection } from "../sharing";
import { TeamBoardsSection } from "../teams";
import { Tip } from "../ui/Tip";
import { BoardTree } from "./BoardTree";
import { CreationField } from "./CreationField";
import { NewBoardButton } from "./NewBoardButton";
import { SharedBoardMenu } from "./SharedBoardMenu";
import { SidebarFooter } from "./SidebarFooter";
import { SidebarHeader } from "./SidebarHeader";
import { useBoardCreation } from "./useBoardCreation";
import { useRowActions } from "./useRowActions";
import { useShortcutsKey } from "./useShortcutsKey";

export interface SidebarProps {
  variant?: "docked" | "drawer";
}

/** The board navigation: docked beside the canvas, or the drawer of a narrow window. */
export function Sidebar({ variant = "docked" }: SidebarProps) {
  useBoardOperations();
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  useEffect(() => void loadShareBase(), []);

  const actions = useRowActions();
  const creation = useBoardCreation();
  // While a board is being named or a row edited, "?" is the user's typing.
  useShortcutsKey(creation.creating || actions.busy);

  const hidden = variant === "docked" && !sidebarOpen;

  return (
    <aside
      data-testid="sidebar"
      aria-label="Board navigation"
      className="relative flex h-full shrink-0 flex-col border-r border-border bg-surface"
      style={{ width: variant === "docked" ? (sidebarOpen ? 240 : 0) : "100%", zIndex: "var(--z-sidebar)" }}
    >
      {variant === "docked" && <SidebarToggle open={sidebarOpen} />}
      <div className={hidden ? "hidden" : "flex min-h-0 flex-1 flex-col overflow-hidden"}>
        <SidebarHeader />
        <NewBoardButton onNew={creation.start} />
        {creation.creating && <CreationField onSubmit={creation.create} onCancel={creation.cancel} />}
        <BoardTree actions={actions} creating={creation.creating} />
        <TeamBoardsSection />
        <SharedWithMeSection openRowMenu={<SharedBoardMenu />} />
        <SidebarFooter />
      </div>
    </aside>
  );
}

function SidebarToggle({ open }: { open: boolean }) {
  const label = open ? "Collapse sidebar" : "Expand sidebar";
  return (
    <Tip text={label} side="right">
      <button
        type="button"
        data-testid="sidebar-toggle"
        aria-label={label}
        className="absolute -right-3 top-1/2 z-10 flex h-10 w-3 items-center justify-center rounded-r-md border border-l-0 border-border bg-surface"
        onClick={() => useAppStore.getState().toggleSidebar()}
      >
        {open ? <ChevronLeft size={10} /> : <ChevronRight size={10} />}
      </button>
    </Tip>
  );
}
