// export-my-data: everything the account holds as one JSON document, at most
// once a day.
import { callerClient, rpc } from "../_shared/db.ts";
import { fail, json, serve, startInEdgeRuntime } from "../_shared/http.ts";

const handler = serve(["POST"], async (req) => {
  const result = await rpc(callerClient(req), "export_my_data", {});
  if (result.ok) return json(200, result.data);
  if (result.error.code === "57014") {
    return fail(504, "The export took too long. Please try again, or contact support if it keeps happening.", "EXPORT_TIMED_OUT");
  }
  return result.response;
});

export default handler;
startInEdgeRuntime(handler);
