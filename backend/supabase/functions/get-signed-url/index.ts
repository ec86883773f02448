// get-signed-url: a short-lived download URL for an image of a board the
// caller may read. { path, expires_in } -> { url }
import { callerClient, rpc } from "../_shared/db.ts";
import { BadRequest, json, optionalInteger, readJsonObject, requiredString, serve, startInEdgeRuntime } from "../_shared/http.ts";
import { presignGet } from "../_shared/storage.ts";

const handler = serve(["POST"], async (req) => {
  const body = await readJsonObject(req, 8 * 1024);
  const path = requiredString(body, "path");
  const expiresIn = optionalInteger(body, "expires_in") ?? 3600;
  if (expiresIn < 1 || expiresIn > 3600) throw new BadRequest("expires_in must be between 1 and 3600 seconds");
  const checked = await rpc<{ path: string }>(callerClient(req), "image_read_check", { p_path: path });
  if (!checked.ok) return checked.response;
  return json(200, { url: await presignGet(checked.data.path, expiresIn) });
});

export default handler;
startInEdgeRuntime(handler);
