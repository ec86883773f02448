// delete-my-data: GET tells whether a deletion is pending and how the user
// confirms one; POST { password } or {} asks for the account to be deleted.
import { callerClient, rpc } from "../_shared/db.ts";
import { fail, json, optionalString, readJsonObject, serve, startInEdgeRuntime } from "../_shared/http.ts";

const REFUSALS: Record<string, [number, string]> = {
  PASSWORD_REQUIRED: [400, "Please enter your password to confirm."],
  INVALID_PASSWORD: [403, "Incorrect password."],
  PASSWORD_ATTEMPTS_LOCKED: [429, "Too many incorrect passwords. Please try again in an hour."],
  REAUTH_REQUIRED: [401, "Please sign in again to confirm."],
};

const handler = serve(["GET", "POST"], async (req) => {
  const db = callerClient(req);
  if (req.method === "GET") {
    const status = await rpc(db, "account_deletion_status", {});
    return status.ok ? json(200, status.data) : status.response;
  }
  const hasBody = (req.headers.get("content-length") ?? "") !== "0" && req.headers.get("content-type") !== null;
  const body = hasBody ? await readJsonObject(req, 16 * 1024) : {};
  const result = await rpc<{ request?: unknown; refusal?: string }>(db, "request_account_deletion", {
    p_password: optionalString(body, "password") ?? null,
  });
  if (!result.ok) return result.response;
  if (result.data.refusal) {
    const [status, text] = REFUSALS[result.data.refusal] ?? [400, "Request refused"];
    return fail(status, text, result.data.refusal);
  }
  return json(200, { request: result.data.request });
});

export default handler;
startInEdgeRuntime(handler);
