export { TeamDialog } from "./TeamDialog";
export { TeamBoardsSection } from "./TeamBoardsSection";
export { AddToTeamDialog, RemoveFromTeamDialog } from "./TeamBoardDialogs";
export { useTeamStore, isTeamAdmin, activeTeamBoards, lookUpTeamAgain } from "./teamStore";
