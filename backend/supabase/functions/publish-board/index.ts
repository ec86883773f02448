// publish-board: publish a team board at an address of its own, change the
// address, regenerate the published copy, or take it down.
// { action: publish|rename|regenerate|unpublish, board_id, slug? } -> { slug, status, ... }
import { callerClient, rpc } from "../_shared/db.ts";
import { BadRequest, json, optionalString, readJsonObject, requiredString, serve, startInEdgeRuntime } from "../_shared/http.ts";

const handler = serve(["POST"], async (req) => {
  const body = await readJsonObject(req, 16 * 1024);
  const action = requiredString(body, "action");
  if (!["publish", "rename", "regenerate", "unpublish"].includes(action)) throw new BadRequest("Unknown action", 400, "INVALID_ACTION");
  const slug = action === "publish" || action === "rename" ? optionalString(body, "slug") ?? "" : null;
  const result = await rpc<Record<string, unknown>>(callerClient(req), "publish_board", {
    p_action: action,
    p_board_id: requiredString(body, "board_id"),
    p_slug: slug,
  });
  if (!result.ok) return result.response;
  return json(200, result.data);
});

export default handler;
startInEdgeRuntime(handler);
