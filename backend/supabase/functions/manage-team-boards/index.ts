// manage-team-boards: a team's boards and its trash.
// { action, team_id, board_id? } -> { success, data }
import { callerClient, rpc } from "../_shared/db.ts";
import { BadRequest, json, optionalString, readJsonObject, requiredString, serve, startInEdgeRuntime } from "../_shared/http.ts";

const ACTIONS = new Set(["list_team_boards", "create_team_board", "soft_delete_board", "restore_board", "hard_delete_board"]);

const handler = serve(["POST"], async (req) => {
  const body = await readJsonObject(req, 16 * 1024);
  const action = requiredString(body, "action");
  if (!ACTIONS.has(action)) throw new BadRequest("Unknown action", 400, "INVALID_ACTION");
  const boardId = optionalString(body, "board_id") ?? null;
  if (action !== "list_team_boards" && !boardId) throw new BadRequest("board_id is required");
  const result = await rpc<{ data: unknown; message?: string }>(callerClient(req), "manage_team_boards", {
    p_action: action,
    p_team_id: requiredString(body, "team_id"),
    p_board_id: boardId,
  });
  if (!result.ok) return result.response;
  return json(200, { success: true, data: result.data.data ?? null, ...(result.data.message ? { message: result.data.message } : {}) });
});

export default handler;
startInEdgeRuntime(handler);
