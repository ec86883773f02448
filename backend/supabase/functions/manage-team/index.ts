// manage-team: read a team and manage its members and name.
// { action, team_id, email? | name? | user_id? } -> { success, data, message? }
import { callerClient, rpc } from "../_shared/db.ts";
import { BadRequest, json, optionalString, readJsonObject, requiredString, serve, startInEdgeRuntime } from "../_shared/http.ts";

const ACTIONS = new Set(["get_team", "invite_member", "cancel_invite", "remove_member", "promote_to_admin", "demote_from_admin", "update_team"]);

const handler = serve(["POST"], async (req) => {
  const body = await readJsonObject(req, 16 * 1024);
  const action = requiredString(body, "action");
  if (!ACTIONS.has(action)) throw new BadRequest("Unknown action", 400, "INVALID_ACTION");
  const result = await rpc<{ data: unknown; message?: string }>(callerClient(req), "manage_team", {
    p_action: action,
    p_team_id: requiredString(body, "team_id"),
    p_email: optionalString(body, "email") ?? null,
    p_name: optionalString(body, "name") ?? null,
    p_user_id: optionalString(body, "user_id") ?? null,
  });
  if (!result.ok) return result.response;
  return json(200, { success: true, data: result.data.data ?? null, ...(result.data.message ? { message: result.data.message } : {}) });
});

export default handler;
startInEdgeRuntime(handler);
