// cancel-deletion: withdraws the user's pending deletion request. { requestId } -> { success, request }
import { callerClient, rpc } from "../_shared/db.ts";
import { json, readJsonObject, requiredString, serve, startInEdgeRuntime } from "../_shared/http.ts";

const handler = serve(["POST"], async (req) => {
  const body = await readJsonObject(req, 16 * 1024);
  const result = await rpc(callerClient(req), "cancel_account_deletion", { p_request_id: requiredString(body, "requestId") });
  return result.ok ? json(200, result.data) : result.response;
});

export default handler;
startInEdgeRuntime(handler);
