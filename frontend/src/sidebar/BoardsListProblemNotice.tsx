import { useState } from "react";
import { refreshBoardList } from "../boards/boardOperations";
import { boardsRootText, type BoardsListProblem } from "../boards/loadProblem";

/** In place of the board tree while the boards list cannot be read: why, that nothing changed, and what can be done. */
export function BoardsListProblemNotice({ problem }: { problem: BoardsListProblem }) {
  const [trying, setTrying] = useState(false);
  const retry = () => {
    setTrying(true);
    void refreshBoardList("Sidebar").finally(() => setTrying(false));
  };
  return (
    <div role="alert" data-testid="boards-list-problem" className="mx-2 my-3 rounded-md border border-error p-3 text-sm">
      <p className="font-semibold">Your boards could not be read</p>
      <p className="mt-1 break-words" data-testid="boards-list-problem-reason">
        {problem.reason}
      </p>
      <p className="mt-1 text-text-secondary">
        Nothing was changed: your boards are still on disk, but Quenza cannot list them, create or delete boards until the list is readable.
      </p>
      <p className="mt-1 text-text-secondary">
        The list is the file boards.json in{" "}
        <code className="break-all" data-testid="boards-list-problem-folder">
          {boardsRootText(problem.folder)}
        </code>
        . If you have a good copy of it (a backup, for example), put it in its place, then try again.
      </p>
      <button type="button" className="btn btn-sm btn-secondary mt-2" data-testid="boards-list-retry" disabled={trying} onClick={retry}>
        {trying ? "Reading…" : "Try again"}
      </button>
    </div>
  );
}
