// submit-feedback: a report from the help form, sent without an account.
// { category, message, website: "", stepsToReproduce?, expectedResult?, email?, mayContact?, systemInfo? } -> { success: true }
// Limited per sender (a hash of the address the request came from, as the platform saw it).
import { serviceClient, rpc } from "../_shared/db.ts";
import { BadRequest, json, readJsonObject, serve, startInEdgeRuntime } from "../_shared/http.ts";

const CATEGORIES = new Set(["bug", "feature", "question", "other", "feedback", "general", "performance", "sync", "account"]);

function text(body: Record<string, unknown>, key: string, max: number, required = false): string | null {
  const v = body[key];
  if (v === undefined || v === null || v === "") {
    if (required) throw new BadRequest(`${key} is required`);
    return null;
  }
  if (typeof v !== "string") throw new BadRequest(`${key} must be a string`);
  if (v.length > max) throw new BadRequest(`${key} is too long (at most ${max} characters)`);
  return v;
}

/**
 * The sender's address as the platform's edge wrote it: cf-connecting-ip,
 * which the edge sets over anything the caller sent; failing that, the last
 * X-Forwarded-For entry, the one the nearest proxy added. The first entry,
 * or any header a caller can write and the edge passes on, would let each
 * report claim a new sender.
 */
function senderAddress(req: Request): string {
  const edge = req.headers.get("cf-connecting-ip")?.trim();
  if (edge) return edge;
  const hops = req.headers.get("x-forwarded-for")?.split(",") ?? [];
  return hops[hops.length - 1]?.trim() || "unknown";
}

async function senderKey(req: Request): Promise<string> {
  const from = senderAddress(req);
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode("quenza-feedback:" + from));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

const handler = serve(["POST"], async (req) => {
  const body = await readJsonObject(req, 64 * 1024);
  const category = text(body, "category", 50, true)!;
  if (!CATEGORIES.has(category)) throw new BadRequest("Unknown category");
  const message = text(body, "message", 20000, true)!;
  if (message.trim() === "") throw new BadRequest("message is required");
  const email = text(body, "email", 254);
  if (email !== null && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) throw new BadRequest("email is not a valid address");
  const mayContact = body.mayContact;
  if (mayContact !== undefined && mayContact !== null && typeof mayContact !== "boolean") throw new BadRequest("mayContact must be true or false");
  const systemInfo = body.systemInfo;
  if (systemInfo !== undefined && systemInfo !== null && (typeof systemInfo !== "object" || Array.isArray(systemInfo))) {
    throw new BadRequest("systemInfo must be an object");
  }
  // The form's hidden field: people leave it empty, robots fill it in. Their reports are dropped quietly.
  if (typeof body.website === "string" && body.website !== "") return json(200, { success: true });
  const result = await rpc(serviceClient(), "submit_feedback", {
    p_sender_key: await senderKey(req),
    p_category: category,
    p_message: message,
    p_email: email,
    p_may_contact: mayContact === true,
    p_steps_to_reproduce: text(body, "stepsToReproduce", 20000),
    p_expected_result: text(body, "expectedResult", 20000),
    p_system_info: systemInfo ?? null,
  });
  if (!result.ok) return result.response;
  return json(200, { success: true });
});

export default handler;
startInEdgeRuntime(handler);
