// manage-board-shares: an owner shares a board with another account.
// { action: create|list|update|delete, board_id?, share_id?, email?, access_level? } -> { success, data? }
import { callerClient, rpc } from "../_shared/db.ts";
import { BadRequest, json, optionalString, readJsonObject, requiredString, serve, startInEdgeRuntime } from "../_shared/http.ts";

const handler = serve(["POST"], async (req) => {
  const body = await readJsonObject(req, 16 * 1024);
  const action = requiredString(body, "action");
  if (!["create", "list", "update", "delete"].includes(action)) throw new BadRequest("Unknown action", 400, "INVALID_ACTION");
  const args = {
    p_action: action,
    p_board_id: action === "create" || action === "list" ? requiredString(body, "board_id") : null,
    p_share_id: action === "update" || action === "delete" ? requiredString(body, "share_id") : null,
    p_email: optionalString(body, "email") ?? null,
    p_access_level: optionalString(body, "access_level") ?? null,
  };
  const result = await rpc<{ data: unknown }>(callerClient(req), "manage_board_shares", args);
  if (!result.ok) return result.response;
  return json(200, result.data.data === null || result.data.data === undefined ? { success: true } : { success: true, data: result.data.data });
});

export default handler;
startInEdgeRuntime(handler);
