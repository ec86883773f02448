// create-share-link: a view link to a board, with an expiry and optionally a
// password and a use limit.
// { board_id, access_level, expires_in_seconds, password|null, max_uses|null }
//   -> { id, token, url, access_level, expires_at, max_uses, created_at }
import { callerClient, rpc } from "../_shared/db.ts";
import { env } from "../_shared/env.ts";
import { json, optionalInteger, optionalString, readJsonObject, requiredString, serve, startInEdgeRuntime } from "../_shared/http.ts";

interface Link {
  id: string;
  token: string;
  access_level: string;
  expires_at: string;
  max_uses: number | null;
  created_at: string;
}

/** Where the web edition opens shared boards. */
function webBase(): string {
  return (env("QUENZA_WEB_URL") ?? env("SITE_URL") ?? "http://127.0.0.1:3000").replace(/\/+$/, "");
}

const handler = serve(["POST"], async (req) => {
  const body = await readJsonObject(req, 16 * 1024);
  const result = await rpc<Link>(callerClient(req), "create_share_link", {
    p_board_id: requiredString(body, "board_id"),
    p_access_level: optionalString(body, "access_level") ?? "view",
    p_expires_in_seconds: optionalInteger(body, "expires_in_seconds") ?? 604800,
    p_password: optionalString(body, "password") ?? null,
    p_max_uses: optionalInteger(body, "max_uses") ?? null,
  });
  if (!result.ok) return result.response;
  const link = result.data;
  return json(200, {
    id: link.id,
    token: link.token,
    url: `${webBase()}/shared/${encodeURIComponent(link.token)}`,
    access_level: link.access_level,
    expires_at: link.expires_at,
    max_uses: link.max_uses,
    created_at: link.created_at,
  });
});

export default handler;
startInEdgeRuntime(handler);
