// The project's edge functions through supabase-js: each one's main path,
// its refusals, and that another account cannot act on a user's things.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import pg from "pg";
import type { SupabaseClient } from "@supabase/supabase-js";
import { startInstance, call, type Instance } from "./helpers/instance.ts";
import { parseFaultRules } from "../src/gateway/faults.ts";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import type { KeySet } from "../src/gateway/caller.ts";
import { FunctionsRuntime } from "../src/functions-runtime/runtime.ts";
import { STORAGE_PREFIX } from "../src/storage/handler.ts";

type User = Awaited<ReturnType<Instance["user"]>>;

let inst: Instance;
let sql: pg.Pool;
let alice: User; // owns boards, owns a team
let bob: User; // a share recipient and team member
let eve: User; // no relation to anything of the others

async function fn(c: SupabaseClient, name: string, body?: unknown, method: "POST" | "GET" = "POST"): Promise<{ status: number; body: any }> {
  const { data, error } = await c.functions.invoke(name, { body: body as any, method });
  if (!error) return { status: 200, body: data };
  const res = (error as { context?: Response }).context;
  if (!res || typeof res.text !== "function") throw error;
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

async function board(u: User, id: string, name = "Board"): Promise<void> {
  const { error } = await u.client.from("boards").insert({ id, name });
  if (error) throw new Error(error.message);
}

before(async () => {
  inst = await startInstance();
  sql = new pg.Pool({ connectionString: inst.db.connectionString, max: 2 });
  alice = await inst.user("alice@example.com");
  bob = await inst.user("bob@example.com");
  eve = await inst.user("eve@example.com");
});

after(async () => {
  await sql?.end();
  await inst?.stop();
});

test("teams: admins manage members and the team's boards; others are refused with the texts the app shows", async () => {
  // Teams are made by the operator, with the secret key.
  const make = (body: object) => call(inst, "POST", "/rest/v1/rpc/create_team", { apikey: inst.secretKey, token: inst.secretKey, body: JSON.stringify(body) });
  assert.equal((await alice.client.rpc("create_team", { p_name: "Mine", p_owner_email: alice.email })).error?.code, "42501");
  const made = await make({ p_name: "Studio", p_owner_email: "Alice@example.com" });
  assert.equal(made.status, 200, made.text);
  const team = made.json().id;
  assert.equal((await make({ p_name: "Second", p_owner_email: "alice@example.com" })).status, 409);

  const got = await fn(alice.client, "manage-team", { action: "get_team", team_id: team });
  assert.equal(got.status, 200);
  assert.equal(got.body.success, true);
  assert.equal(got.body.data.team.name, "Studio");
  assert.deepEqual(Object.keys(got.body.data.team).sort(), ["created_at", "id", "name", "owner_id", "settings", "storage_limit", "storage_used"]);
  assert.equal(got.body.data.members[0].role, "owner");

  assert.deepEqual(await fn(eve.client, "manage-team", { action: "get_team", team_id: team }), { status: 404, body: { error: "Team not found", code: "TEAM_NOT_FOUND" } });

  assert.equal((await fn(alice.client, "manage-team", { action: "invite_member", team_id: team, email: "BOB@example.com" })).status, 200);
  const { data: membership } = await bob.client.from("team_members").select("team_id").limit(1);
  assert.deepEqual(membership, [{ team_id: team }]);
  const again = await fn(alice.client, "manage-team", { action: "invite_member", team_id: team, email: "bob@example.com" });
  assert.equal(again.body.error, "User is already a member of this team");

  // An address without an account waits as an invitation and joins when the account is made.
  await fn(alice.client, "manage-team", { action: "invite_member", team_id: team, email: "newcomer@example.com" });
  assert.equal((await fn(alice.client, "manage-team", { action: "get_team", team_id: team })).body.data.pending_invites, 1);
  const newcomer = await inst.user("newcomer@example.com");
  assert.equal((await newcomer.client.from("team_members").select("team_id").limit(1)).data?.[0]?.team_id, team);

  const plain = await fn(bob.client, "manage-team", { action: "invite_member", team_id: team, email: "eve@example.com" });
  assert.equal(plain.status, 403);
  assert.equal((await fn(eve.client, "manage-team", { action: "remove_member", team_id: team, user_id: bob.id })).status, 404);
  assert.equal((await fn(alice.client, "manage-team", { action: "promote_to_admin", team_id: team, user_id: bob.id })).status, 200);
  assert.equal((await fn(bob.client, "manage-team", { action: "demote_from_admin", team_id: team, user_id: alice.id })).body.error, "The team owner cannot be changed");
  assert.equal((await fn(alice.client, "manage-team", { action: "demote_from_admin", team_id: team, user_id: bob.id })).status, 200);
  const longName = await fn(alice.client, "manage-team", { action: "update_team", team_id: team, name: "x".repeat(101) });
  assert.deepEqual([longName.status, longName.body.error], [400, "Team name must be between 1 and 100 characters"]);
  assert.equal((await fn(alice.client, "manage-team", { action: "update_team", team_id: team, name: "Studio 2" })).status, 200);

  await board(alice, "team-board-a", "Shared work");
  await board(bob, "bobs-own");
  const tb = (body: object) => ({ team_id: team, ...body });
  const cases: [User, object, number, string | null][] = [
    [alice, { action: "create_team_board", board_id: "no-such-board" }, 404, "Board not found"],
    [bob, { action: "create_team_board", board_id: "team-board-a" }, 404, "Board not found"],
    [alice, { action: "create_team_board", board_id: "team-board-a" }, 200, null],
    [alice, { action: "create_team_board", board_id: "team-board-a" }, 409, "Board is already shared with this team"],
    [bob, { action: "soft_delete_board", board_id: "team-board-a" }, 403, "You can only delete boards you own. Contact a team admin."],
    [alice, { action: "soft_delete_board", board_id: "bobs-own" }, 404, "Board not found in this team"],
    [eve, { action: "soft_delete_board", board_id: "team-board-a" }, 404, "Team not found"],
    [alice, { action: "soft_delete_board", board_id: "team-board-a" }, 200, null],
    [alice, { action: "soft_delete_board", board_id: "team-board-a" }, 409, "Board is already in trash"],
    [bob, { action: "restore_board", board_id: "team-board-a" }, 403, "Only team admins can manage the trash"],
    [alice, { action: "restore_board", board_id: "team-board-a" }, 200, null],
  ];
  for (const [who, body, status, error] of cases) {
    const r = await fn(who.client, "manage-team-boards", tb(body));
    assert.equal(r.status, status, JSON.stringify(body) + " " + JSON.stringify(r.body));
    if (error) assert.equal(r.body.error, error, JSON.stringify(body));
  }
  // A team member now reads the board; the list shows it with its board.
  const list = await fn(bob.client, "manage-team-boards", tb({ action: "list_team_boards" }));
  assert.equal(list.body.data.length, 1);
  assert.equal(list.body.data[0].board.name, "Shared work");
  assert.equal(list.body.data[0].board.owner_id, alice.id);
  assert.equal((await bob.client.from("boards").select("id").eq("id", "team-board-a")).data?.length, 1);
  // A member may add an own board.
  assert.equal((await fn(bob.client, "manage-team-boards", tb({ action: "create_team_board", board_id: "bobs-own" }))).status, 200);
  // Deleting from the trash ends the board's place on the team but leaves the owner's board.
  await fn(alice.client, "manage-team-boards", tb({ action: "soft_delete_board", board_id: "bobs-own" }));
  assert.equal((await fn(alice.client, "manage-team-boards", tb({ action: "hard_delete_board", board_id: "bobs-own" }))).status, 200);
  assert.equal((await bob.client.from("boards").select("id").eq("id", "bobs-own")).data?.length, 1);
  assert.equal((await alice.client.from("boards").select("id").eq("id", "bobs-own")).data?.length, 0);
});

test("board shares: the owner shares, lists, changes and revokes; nobody else can", async () => {
  await board(alice, "share-me", "For Bob");
  const created = await fn(alice.client, "manage-board-shares", { action: "create", board_id: "share-me", email: "bob@example.com", access_level: "view" });
  assert.equal(created.status, 200);
  const share = created.body.data;
  assert.deepEqual([share.board_id, share.shared_with_id, share.shared_with_email, share.access_level], ["share-me", bob.id, "bob@example.com", "view"]);
  const { data: mine } = await bob.client.from("board_shares").select("id,board_id,access_level,created_at,boards(name,user_id,user_profiles(display_name,email))");
  assert.equal((mine?.find((r: any) => r.board_id === "share-me") as any)?.boards?.name, "For Bob");

  const noAccount = await fn(alice.client, "manage-board-shares", { action: "create", board_id: "share-me", email: "nobody@example.com", access_level: "view" });
  assert.equal(noAccount.status, 404);
  assert.match(noAccount.body.error, /not found/);

  for (const [who, body] of [
    [eve, { action: "create", board_id: "share-me", email: "eve@example.com", access_level: "edit" }],
    [bob, { action: "create", board_id: "share-me", email: "eve@example.com", access_level: "view" }],
    [eve, { action: "list", board_id: "share-me" }],
    [eve, { action: "update", share_id: share.id, access_level: "edit" }],
    [bob, { action: "update", share_id: share.id, access_level: "edit" }],
    [eve, { action: "delete", share_id: share.id }],
  ] as [User, object][]) {
    const r = await fn(who.client, "manage-board-shares", body);
    assert.equal(r.status, 404, JSON.stringify(body));
  }
  assert.equal((await fn(alice.client, "manage-board-shares", { action: "update", share_id: share.id, access_level: "owner" })).status, 400);
  assert.equal((await fn(alice.client, "manage-board-shares", { action: "update", share_id: share.id, access_level: "edit" })).status, 200);
  const listed = await fn(alice.client, "manage-board-shares", { action: "list", board_id: "share-me" });
  assert.deepEqual(listed.body.data.map((s: any) => s.access_level), ["edit"]);
  assert.equal((await fn(alice.client, "manage-board-shares", { action: "delete", share_id: share.id })).status, 200);
  assert.equal((await bob.client.from("boards").select("id").eq("id", "share-me")).data?.length, 0);
});

test("share links: the owner makes one with its address; others cannot, and bad values are refused", async () => {
  await board(alice, "link-me");
  const made = await fn(alice.client, "create-share-link", { board_id: "link-me", access_level: "view", expires_in_seconds: 604800, password: "long enough pw", max_uses: 5 });
  assert.equal(made.status, 200);
  assert.match(made.body.url, /^http:\/\/127\.0\.0\.1:3000\/shared\/[A-Za-z0-9_=-]+$/);
  assert.ok(made.body.url.endsWith(made.body.token));
  assert.equal(made.body.max_uses, 5);
  const { data: rows } = await alice.client.from("share_links").select("*").eq("board_id", "link-me");
  assert.equal(rows?.length, 1);
  assert.match(rows![0].password_hash, /^\$2[aby]\$/, "the password is kept as a slow hash");
  assert.equal((await eve.client.from("share_links").select("*").eq("board_id", "link-me")).data?.length, 0);

  for (const [who, body, status] of [
    [eve, { board_id: "link-me", access_level: "view", expires_in_seconds: 3600 }, 404],
    [alice, { board_id: "link-me", access_level: "edit", expires_in_seconds: 3600 }, 400],
    [alice, { board_id: "link-me", access_level: "view", expires_in_seconds: 1209601 }, 400],
    [alice, { board_id: "link-me", access_level: "view", expires_in_seconds: 3600, password: "short" }, 400],
    [alice, { board_id: "link-me", access_level: "view", expires_in_seconds: 3600, max_uses: 0 }, 400],
    [alice, { board_id: "link-me", access_level: "view", expires_in_seconds: "soon" }, 400],
  ] as [User, object, number][]) {
    const r = await fn(who.client, "create-share-link", body);
    assert.equal(r.status, status, JSON.stringify(body));
    assert.equal(typeof r.body.error, "string");
  }
});

const PNG = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 1, 2, 3, 4]);
const WEBP = Uint8Array.from([0x52, 0x49, 0x46, 0x46, 12, 0, 0, 0, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x4c, 1, 2, 3, 4]);
const b64 = (b: Uint8Array) => Buffer.from(b).toString("base64");

async function uploadSmall(u: User, boardId: string, bytes: Uint8Array, type = "image/png"): Promise<string> {
  const plan = await fn(u.client, "upload-to-wasabi", { mode: "presign", board_id: boardId, content_type: type, size_bytes: bytes.length });
  assert.equal(plan.status, 200, JSON.stringify(plan.body));
  const put = await fetch(plan.body.upload_url, { method: "PUT", body: bytes as unknown as BodyInit, headers: { "Content-Type": type } });
  assert.equal(put.status, 200, await put.clone().text());
  const done = await fn(u.client, "upload-to-wasabi", { mode: "complete", board_id: boardId, path: plan.body.path, content_type: type, filename: "pic.png", width: 1, height: 2 });
  assert.equal(done.status, 200, JSON.stringify(done.body));
  return done.body.path;
}

test("images: upload in one piece or in parts, signed download, adoption and derived images, only for the board's people", async () => {
  await board(alice, "pics");
  await board(eve, "eves-board");
  const path = await uploadSmall(alice, "pics", PNG);
  assert.equal(path.split("/")[1], "pics");
  const signed = await fn(alice.client, "get-signed-url", { path, expires_in: 3600 });
  assert.ok(signed.body.url.startsWith(inst.url + "/"), "served on the project's own origin");
  const got = await fetch(signed.body.url);
  assert.equal(got.headers.get("content-type"), "image/png");
  assert.deepEqual(new Uint8Array(await got.arrayBuffer()), PNG);

  // Someone with no access to the board gets nothing of it.
  assert.equal((await fn(eve.client, "get-signed-url", { path, expires_in: 3600 })).status, 404);
  assert.equal((await fn(eve.client, "upload-to-wasabi", { mode: "presign", board_id: "pics", content_type: "image/png", size_bytes: 10 })).status, 404);
  assert.equal((await fn(eve.client, "upload-to-wasabi", { mode: "complete", board_id: "pics", path, content_type: "image/png" })).status, 404);
  assert.equal((await fn(eve.client, "upload-to-wasabi", { mode: "adopt", board_id: "eves-board", path })).status, 404);
  assert.equal((await fn(eve.client, "upload-to-wasabi", { mode: "attach_thumbnail", board_id: "pics", path, thumbnail: b64(WEBP), thumbnail_content_type: "image/webp" })).status, 404);
  // A path into another board's folder is not completed under one's own board.
  assert.equal((await fn(eve.client, "upload-to-wasabi", { mode: "complete", board_id: "eves-board", path, content_type: "image/png" })).status, 400);

  const svg = await fn(alice.client, "upload-to-wasabi", { mode: "presign", board_id: "pics", content_type: "image/svg+xml", size_bytes: 100 });
  assert.deepEqual([svg.status, svg.body.code], [400, "image_unsupported"]);
  // Bytes that are not what was declared are refused and not recorded.
  const fake = await fn(alice.client, "upload-to-wasabi", { mode: "presign", board_id: "pics", content_type: "image/png", size_bytes: 5 });
  await fetch(fake.body.upload_url, { method: "PUT", body: "hello", headers: { "Content-Type": "image/png" } });
  const fakeDone = await fn(alice.client, "upload-to-wasabi", { mode: "complete", board_id: "pics", path: fake.body.path, content_type: "image/png" });
  assert.deepEqual([fakeDone.status, fakeDone.body.code], [400, "image_unsupported"]);

  // 9 MiB go in two parts of 5 and 4 MiB.
  const big = new Uint8Array(9 * 1024 * 1024);
  big.set(PNG);
  const plan = await fn(alice.client, "upload-to-wasabi", { mode: "presign", board_id: "pics", content_type: "image/png", size_bytes: big.length });
  assert.ok(plan.body.upload_id);
  assert.deepEqual(plan.body.part_sizes, [5 * 1024 * 1024, 4 * 1024 * 1024]);
  const parts = [];
  let offset = 0;
  for (const [i, url] of plan.body.part_urls.entries()) {
    const size = plan.body.part_sizes[i];
    const res = await fetch(url, { method: "PUT", body: big.subarray(offset, offset + size) as unknown as BodyInit });
    offset += size;
    assert.equal(res.status, 200);
    parts.push({ part_number: i + 1, etag: res.headers.get("etag")! });
  }
  const done = await fn(alice.client, "upload-to-wasabi", { mode: "complete", board_id: "pics", path: plan.body.path, content_type: "image/png", filename: "big.png", width: 10, height: 10, upload_id: plan.body.upload_id, parts });
  assert.equal(done.status, 200, JSON.stringify(done.body));
  const { data: images } = await alice.client.from("images").select("storage_path,size_bytes").eq("board_id", "pics").order("size_bytes");
  assert.deepEqual(images?.map((i: any) => i.size_bytes), [PNG.length, big.length]);

  // Bob gets view access and adopts the image into his own board: a copy in his board's folder.
  await fn(alice.client, "manage-board-shares", { action: "create", board_id: "pics", email: "bob@example.com", access_level: "view" });
  await board(bob, "bobs-pics");
  const adopted = await fn(bob.client, "upload-to-wasabi", { mode: "adopt", board_id: "bobs-pics", path });
  assert.equal(adopted.status, 200, JSON.stringify(adopted.body));
  assert.equal(adopted.body.path.split("/")[1], "bobs-pics");
  assert.notEqual(adopted.body.path, path);
  // A viewer may not add to the board itself.
  assert.equal((await fn(bob.client, "upload-to-wasabi", { mode: "presign", board_id: "pics", content_type: "image/png", size_bytes: 10 })).status, 404);

  const thumb = await fn(alice.client, "upload-to-wasabi", { mode: "attach_thumbnail", board_id: "pics", path, thumbnail: b64(WEBP), thumbnail_content_type: "image/webp" });
  assert.equal(thumb.status, 200, JSON.stringify(thumb.body));
  assert.equal(thumb.body.thumbnail_path.split("/")[1], "pics");
  const notWebp = await fn(alice.client, "upload-to-wasabi", { mode: "attach_thumbnail", board_id: "pics", path, thumbnail: b64(PNG), thumbnail_content_type: "image/webp" });
  assert.equal(notWebp.status, 400);
  const renditions = await fn(alice.client, "upload-to-wasabi", { mode: "attach_publication_renditions", board_id: "pics", path, medium: b64(WEBP), large: b64(WEBP) });
  assert.equal(renditions.status, 200, JSON.stringify(renditions.body));
  const { data: row } = await alice.client.from("images").select("thumbnail_path,publication_medium_path,publication_large_path").eq("storage_path", path).single();
  assert.deepEqual(row, { thumbnail_path: thumb.body.thumbnail_path, ...renditions.body });
});

test("images: an editor or another account never reaches a stored picture through the upload modes or the store", async () => {
  await board(alice, "kept-pics");
  await board(bob, "bobs-uploads");
  const picture = await uploadSmall(alice, "kept-pics", PNG);
  await fn(alice.client, "manage-board-shares", { action: "create", board_id: "kept-pics", email: "bob@example.com", access_level: "edit" });
  // Alice's upload that she has not completed yet.
  const hers = await fn(alice.client, "upload-to-wasabi", { mode: "presign", board_id: "kept-pics", content_type: "image/png", size_bytes: PNG.length });
  await fetch(hers.body.upload_url, { method: "PUT", body: PNG as unknown as BodyInit, headers: { "Content-Type": "image/png" } });

  const attacks: [string, Record<string, unknown>][] = [
    ["complete her picture as another type", { mode: "complete", board_id: "kept-pics", path: picture, content_type: "image/gif" }],
    ["complete her picture again", { mode: "complete", board_id: "kept-pics", path: picture, content_type: "image/png" }],
    ["complete her picture as a multipart upload", { mode: "complete", board_id: "kept-pics", path: picture, content_type: "image/png", upload_id: "0".repeat(32), parts: [{ part_number: 1, etag: '"x"' }] }],
    ["abort her picture", { mode: "abort", board_id: "kept-pics", path: picture, upload_id: "0".repeat(32) }],
    ["complete her pending upload", { mode: "complete", board_id: "kept-pics", path: hers.body.path, content_type: "image/gif" }],
  ];
  for (const [what, body] of attacks) {
    const r = await fn(bob.client, "upload-to-wasabi", body);
    assert.deepEqual([r.status, r.body.code], [404, "UPLOAD_NOT_FOUND"], what);
  }
  const direct = await bob.client.rpc("image_record", { p_board_id: "kept-pics", p_path: picture, p_content_type: "image/gif", p_size_bytes: 1 });
  assert.ok(direct.error, "recording over her picture straight through the REST API");

  // The store refuses to copy her picture into his own presigned upload.
  const his = await fn(bob.client, "upload-to-wasabi", { mode: "presign", board_id: "bobs-uploads", content_type: "image/png", size_bytes: PNG.length });
  const copied = await fetch(his.body.upload_url, { method: "PUT", body: "", headers: { "Content-Type": "image/png", "x-amz-copy-source": `quenza-images/${picture}` } });
  assert.equal(copied.status, 403, await copied.clone().text());
  const taken = await fn(bob.client, "upload-to-wasabi", { mode: "complete", board_id: "bobs-uploads", path: his.body.path, content_type: "image/png" });
  assert.equal(taken.status, 404, JSON.stringify(taken.body));
  const hisUrl = await fn(bob.client, "get-signed-url", { path: his.body.path, expires_in: 60 });
  assert.notDeepEqual(hisUrl.status === 200 ? new Uint8Array(await (await fetch(hisUrl.body.url)).arrayBuffer()) : null, PNG);

  // Her picture, its row and her pending upload are as they were.
  const url = await fn(alice.client, "get-signed-url", { path: picture, expires_in: 60 });
  const got = await fetch(url.body.url);
  assert.equal(got.status, 200);
  assert.deepEqual(new Uint8Array(await got.arrayBuffer()), PNG);
  const { data: row } = await alice.client.from("images").select("content_type,size_bytes,deleted_at").eq("storage_path", picture).single();
  assert.deepEqual(row, { content_type: "image/png", size_bytes: PNG.length, deleted_at: null });
  const finished = await fn(alice.client, "upload-to-wasabi", { mode: "complete", board_id: "kept-pics", path: hers.body.path, content_type: "image/png" });
  assert.equal(finished.status, 200, JSON.stringify(finished.body));
  // A completed upload is not completed twice, and a refused one is over.
  assert.equal((await fn(alice.client, "upload-to-wasabi", { mode: "complete", board_id: "kept-pics", path: hers.body.path, content_type: "image/gif" })).status, 404);
  assert.equal((await fetch((await fn(alice.client, "get-signed-url", { path: hers.body.path, expires_in: 60 })).body.url)).status, 200);
});

test("images: a board's pictures presigned and completed in two batch calls land as the single modes land them, each picture refused on its own", async () => {
  await board(alice, "batch-pics");
  await board(eve, "eves-batch");
  const pictures = Array.from({ length: 12 }, (_, i) => {
    const bytes = new Uint8Array(PNG.length + i);
    bytes.set(PNG);
    return bytes;
  });
  const plan = await fn(alice.client, "upload-to-wasabi", {
    mode: "presign_batch",
    board_id: "batch-pics",
    images: [
      ...pictures.map((p) => ({ content_type: "image/png", size_bytes: p.length })),
      { content_type: "image/svg+xml", size_bytes: 100 },
      { content_type: "image/png" },
      "not an object",
    ],
  });
  assert.equal(plan.status, 200, JSON.stringify(plan.body));
  const uploads = plan.body.uploads;
  assert.equal(uploads.length, pictures.length + 3);
  // The refusals of the single mode, each in its place; the other pictures are planned all the same.
  assert.deepEqual([uploads[12].status, uploads[12].code], [400, "image_unsupported"]);
  assert.equal(uploads[13].status, 400);
  assert.equal(uploads[14].status, 400);
  const paths = uploads.slice(0, 12).map((u: any) => u.path);
  assert.equal(new Set(paths).size, 12);
  for (const path of paths) assert.equal(path.split("/")[1], "batch-pics");

  // The bytes go up in parallel, one PUT each; the sixth is not what it claims to be.
  await Promise.all(
    uploads.slice(0, 12).map(async (u: any, i: number) => {
      const body = i === 5 ? new TextEncoder().encode("not a picture") : pictures[i];
      const put = await fetch(u.upload_url, { method: "PUT", body: body as unknown as BodyInit, headers: { "Content-Type": "image/png" } });
      assert.equal(put.status, 200);
    }),
  );
  // Eve names Alice's pending uploads in a batch of her own board: none of them is hers.
  const stolen = await fn(eve.client, "upload-to-wasabi", {
    mode: "complete_batch",
    board_id: "eves-batch",
    images: paths.map((path: string) => ({ path, content_type: "image/png", board_id: "batch-pics" })),
  });
  assert.equal(stolen.status, 200, JSON.stringify(stolen.body));
  for (const r of stolen.body.results) assert.deepEqual([r.status, r.path], [400, undefined]);
  const alsoStolen = await fn(eve.client, "upload-to-wasabi", {
    mode: "complete_batch",
    board_id: "batch-pics",
    images: paths.map((path: string) => ({ path, content_type: "image/png" })),
  });
  for (const r of alsoStolen.body.results) assert.deepEqual([r.status, r.path], [404, undefined]);

  const done = await fn(alice.client, "upload-to-wasabi", {
    mode: "complete_batch",
    board_id: "batch-pics",
    images: paths.map((path: string, i: number) => ({ path, content_type: "image/png", filename: `p${i}.png`, width: 10 + i, height: 20 })),
  });
  assert.equal(done.status, 200, JSON.stringify(done.body));
  const results = done.body.results;
  assert.deepEqual([results[5].status, results[5].code], [400, "image_unsupported"]);
  const landed = paths.filter((_: string, i: number) => i !== 5);
  assert.deepEqual(results.filter((_: unknown, i: number) => i !== 5).map((r: any) => r.path), landed);
  const { data: rows } = await alice.client.from("images").select("storage_path,size_bytes,filename,width").eq("board_id", "batch-pics").order("size_bytes");
  assert.deepEqual(
    rows,
    landed.map((path: string) => {
      const i = paths.indexOf(path);
      return { storage_path: path, size_bytes: pictures[i].length, filename: `p${i}.png`, width: 10 + i };
    }),
  );
  for (const path of landed.slice(0, 3)) {
    const url = await fn(alice.client, "get-signed-url", { path, expires_in: 60 });
    assert.deepEqual(new Uint8Array(await (await fetch(url.body.url)).arrayBuffer()), pictures[paths.indexOf(path)]);
  }
  // Straight through the REST API, the batch procedures hold the same rules.
  const pending = await fn(alice.client, "upload-to-wasabi", { mode: "presign_batch", board_id: "batch-pics", images: [{ content_type: "image/png", size_bytes: PNG.length }] });
  const pendingPath = pending.body.uploads[0].path;
  for (const [name, args] of [
    ["image_upload_checks", { p_board_id: "batch-pics", p_images: [{ path: pendingPath }] }],
    ["image_records", { p_board_id: "batch-pics", p_images: [{ path: pendingPath, content_type: "image/png", size_bytes: 1 }] }],
    ["image_upload_paths", { p_board_id: "batch-pics", p_images: [{ content_type: "image/png", size_bytes: 1 }] }],
  ] as const) {
    const { data, error } = await eve.client.rpc(name, args);
    assert.equal(error, null, name);
    assert.equal(data[0].refused.code, "PT404", name);
  }
  const { data: stillPending } = await alice.client.rpc("image_upload_checks", { p_board_id: "batch-pics", p_images: [{ path: pendingPath }] });
  assert.deepEqual(stillPending, [{ path: pendingPath }]);

  // Completed once: a second batch finds none of them pending.
  const again = await fn(alice.client, "upload-to-wasabi", { mode: "complete_batch", board_id: "batch-pics", images: landed.map((path: string) => ({ path, content_type: "image/png" })) });
  for (const r of again.body.results) assert.deepEqual([r.status, r.code], [404, "UPLOAD_NOT_FOUND"]);

  // Someone with no access to the board plans nothing in it; a batch needs a list of 1 to 50.
  const eves = await fn(eve.client, "upload-to-wasabi", { mode: "presign_batch", board_id: "batch-pics", images: [{ content_type: "image/png", size_bytes: 10 }] });
  assert.deepEqual([eves.status, eves.body.uploads[0].status, eves.body.uploads[0].upload_url], [200, 404, undefined]);
  for (const images of [[], undefined, "x", Array.from({ length: 51 }, () => ({ content_type: "image/png", size_bytes: 10 }))])
    assert.equal((await fn(alice.client, "upload-to-wasabi", { mode: "presign_batch", board_id: "batch-pics", images })).status, 400);
});

test("images: a batch completion that finds no picture to record answers each one as the single mode does, and loses no pending upload", async () => {
  await board(alice, "unsent-pics");
  const faults = (rules: unknown[]) => inst.server.faults.set(parseFaultRules(rules));
  const plan = async () => (await fn(alice.client, "upload-to-wasabi", { mode: "presign", board_id: "unsent-pics", content_type: "image/png", size_bytes: PNG.length })).body;
  const lookFails = (path: string) => [{ path: `^/storage-s3/.*${path.split("/").pop()}$`, method: "GET", action: "status", status: 503, times: 1 }];
  const cases = [
    { name: "the caller's own upload, never sent", caller: alice, sent: false, storeFails: false },
    { name: "another account names it, never sent", caller: eve, sent: false, storeFails: false },
    { name: "the caller's own upload, the store fails to answer", caller: alice, sent: true, storeFails: true },
    { name: "another account names it, the store fails to answer", caller: eve, sent: true, storeFails: true },
  ];
  for (const c of cases) {
    const planned = await plan();
    if (c.sent) assert.equal((await fetch(planned.upload_url, { method: "PUT", body: PNG as unknown as BodyInit, headers: { "Content-Type": "image/png" } })).status, 200, c.name);
    const ask = { path: planned.path, content_type: "image/png" };
    if (c.storeFails) faults(lookFails(planned.path));
    const single = await fn(c.caller.client, "upload-to-wasabi", { mode: "complete", board_id: "unsent-pics", ...ask });
    if (c.storeFails) faults(lookFails(planned.path));
    const batch = await fn(c.caller.client, "upload-to-wasabi", { mode: "complete_batch", board_id: "unsent-pics", images: [ask] });
    faults([]);
    assert.notEqual(single.status, 200, c.name);
    assert.equal(batch.status, 200, c.name);
    assert.deepEqual([batch.body.results[0].status, batch.body.results[0].code], [single.status, single.body.code], c.name);
    // The upload is still Alice's to finish: sent now if it was not, it is recorded.
    if (!c.sent) assert.equal((await fetch(planned.upload_url, { method: "PUT", body: PNG as unknown as BodyInit, headers: { "Content-Type": "image/png" } })).status, 200, c.name);
    const done = await fn(alice.client, "upload-to-wasabi", { mode: "complete_batch", board_id: "unsent-pics", images: [ask] });
    assert.deepEqual(done.body.results, [{ path: planned.path }], c.name);
  }
});

test("publishing: a team board gets an address; taken, reserved and retired addresses are refused with their codes", async () => {
  const team = (await sql.query<{ team_id: string }>("select team_id from public.team_members where user_id = $1", [alice.id])).rows[0].team_id;
  await board(alice, "to-publish", "Lookbook");
  const pub = (body: object) => fn(alice.client, "publish-board", { board_id: "to-publish", ...body });
  assert.equal((await pub({ action: "publish", slug: "lookbook" })).body.code, "PUBLISH_BOARD_HAS_NO_TEAM");
  const added = await fn(alice.client, "manage-team-boards", { action: "create_team_board", team_id: team, board_id: "to-publish" });
  assert.equal(added.status, 200, JSON.stringify(added.body));
  assert.equal((await pub({ action: "publish", slug: "-bad" })).body.code, "PUBLISH_SLUG_INVALID");
  assert.equal((await pub({ action: "publish", slug: "admin" })).body.code, "PUBLISH_SLUG_RESERVED");
  assert.equal((await pub({ action: "regenerate" })).body.code, "PUBLICATION_NOT_FOUND");
  assert.deepEqual((await pub({ action: "publish", slug: "lookbook" })).body, { slug: "lookbook", status: "published", old_address_still_live: false });
  assert.deepEqual((await pub({ action: "regenerate" })).body, { slug: "lookbook", status: "published", unchanged: true });
  assert.deepEqual((await pub({ action: "rename", slug: "lookbook-2" })).body, { slug: "lookbook-2", status: "published", old_address_still_live: false });

  await board(alice, "other-publish");
  await fn(alice.client, "manage-team-boards", { action: "create_team_board", team_id: team, board_id: "other-publish" });
  const other = (slug: string) => fn(alice.client, "publish-board", { action: "publish", board_id: "other-publish", slug });
  assert.equal((await other("lookbook-2")).body.code, "PUBLISH_SLUG_TAKEN");
  assert.equal((await other("lookbook")).body.code, "PUBLISH_SLUG_RETIRED");

  const stranger = await fn(eve.client, "publish-board", { action: "unpublish", board_id: "to-publish" });
  assert.deepEqual([stranger.status, stranger.body.code], [404, "BOARD_NOT_FOUND"]);
  assert.equal((await pub({ action: "unpublish" })).body.status, "unpublished");
  const { data: state } = await alice.client.rpc("board_publish_state", { p_board_id: "to-publish" });
  assert.equal(state[0].status, "unpublished");
});

test("feedback: sent without a key or token, kept, and limited per sender", async () => {
  // Each sender is its own loopback address, as another machine's requests come from another address.
  const send = (body: unknown, headers: Record<string, string> = {}, from = "127.0.4.1") =>
    call(inst, "POST", "/functions/v1/submit-feedback", { apikey: null, body: JSON.stringify(body), headers, from });
  const report = { category: "bug", message: "The canvas froze", website: "", email: "me@example.com", mayContact: true, systemInfo: { os: "linux" } };
  const ok = await send(report);
  assert.deepEqual([ok.status, ok.json()], [200, { success: true }]);
  const robot = await send({ ...report, website: "http://spam.example" });
  assert.equal(robot.json().success, true);
  assert.equal((await sql.query("select count(*)::int as n from public.feedback_submissions")).rows[0].n, 1, "the robot's report is dropped");
  assert.equal((await send({ category: "bug" })).status, 400);
  assert.equal((await call(inst, "POST", "/functions/v1/submit-feedback", { apikey: null, body: "{not json" })).status, 400);
  let last = 0;
  for (let i = 0; i < 5; i++) last = (await send(report)).status;
  assert.equal(last, 429);
  assert.equal(typeof (await send(report)).json().error, "string");
  // Forwarding headers are the caller's own writing: a new one each time is still the same sender.
  const spoofs: Record<string, string>[] = [
    { "x-forwarded-for": "198.51.100.1" }, { "x-forwarded-for": "198.51.100.2, 127.0.4.1" }, { "x-real-ip": "198.51.100.3" }, { "cf-connecting-ip": "198.51.100.4" },
  ];
  for (const spoofed of spoofs) {
    assert.equal((await send(report, spoofed)).status, 429, JSON.stringify(spoofed));
  }
  assert.equal((await send(report, {}, "127.0.4.2")).status, 200, "another sender is not limited");
});

test("feedback: every report the app's help form can send is taken; a category it never offers is refused", async () => {
  let sender = 0;
  const send = (body: unknown) =>
    call(inst, "POST", "/functions/v1/submit-feedback", { apikey: null, body: JSON.stringify(body), from: `127.0.5.${++sender}` });
  const fullest = {
    category: "bug",
    message: "m".repeat(4000),
    website: "",
    stepsToReproduce: "s".repeat(2000),
    expectedResult: "e".repeat(2000),
    email: `${"a".repeat(240)}@example.com`,
    mayContact: true,
    systemInfo: {
      platform: "desktop", appVersion: "1.4.0", syncEnabled: true, boardCount: 10000000, imageCount: 0, os: "Linux",
      userAgent: "u".repeat(400), arch: "x86_64", locale: "de-DE",
    },
  };
  const accepted: [string, object][] = [
    ...["bug", "feature", "question", "other"].map((category): [string, object] => [category, { category, message: "More colours, please.", website: "" }]),
    ["the fullest bug report", fullest],
    ["a report whose JSON is 65,536 bytes", { ...fullest, systemInfo: { ...fullest.systemInfo, locale: "x".repeat(65536 - JSON.stringify(fullest).length + "de-DE".length) } }],
  ];
  for (const [what, report] of accepted) {
    const res = await send(report);
    assert.deepEqual([res.status, res.json()], [200, { success: true }], what);
  }
  assert.equal(JSON.stringify(accepted[5][1]).length, 65536);
  const idea = await send({ category: "idea", message: "More colours, please.", website: "" });
  assert.equal(idea.status, 400);
  assert.equal(idea.json().error, "Unknown category");
});

test("account deletion: confirmed by password, once, cancelled only by its owner; export once a day with only one's own data", async () => {
  const carol = await inst.user("carol@example.com", "Carol-Password-1");
  const status = await fn(carol.client, "delete-my-data", undefined, "GET");
  assert.deepEqual(status.body, { hasPendingDeletion: false, request: null, confirmation: { method: "password" } });
  const wrong = await fn(carol.client, "delete-my-data", { password: "nope" });
  assert.deepEqual([wrong.status, wrong.body.code], [403, "INVALID_PASSWORD"]);
  const made = await fn(carol.client, "delete-my-data", { password: "Carol-Password-1" });
  assert.equal(made.status, 200);
  assert.ok(made.body.request.id && made.body.request.requestedAt && made.body.request.cooloffEndsAt);
  const twice = await fn(carol.client, "delete-my-data", { password: "Carol-Password-1" });
  assert.deepEqual([twice.status, twice.body.error], [409, "A deletion request already exists."]);
  assert.equal((await fn(carol.client, "delete-my-data", undefined, "GET")).body.hasPendingDeletion, true);
  assert.equal((await fn(eve.client, "cancel-deletion", { requestId: made.body.request.id })).status, 404);
  assert.equal((await fn(carol.client, "cancel-deletion", { requestId: made.body.request.id })).status, 200);
  assert.equal((await fn(carol.client, "delete-my-data", undefined, "GET")).body.hasPendingDeletion, false);

  let code = "";
  for (let i = 0; i < 6; i++) code = (await fn(carol.client, "delete-my-data", { password: "guess" + i })).body.code;
  assert.equal(code, "PASSWORD_ATTEMPTS_LOCKED");

  await board(carol, "carols-board", "Carol's");
  const exported = await fn(carol.client, "export-my-data", {});
  assert.equal(exported.status, 200);
  assert.deepEqual(exported.body.boards.map((b: any) => b.id), ["carols-board"]);
  assert.ok(!JSON.stringify(exported.body).includes("alice@example.com"));
  const again = await fn(carol.client, "export-my-data", {});
  assert.deepEqual([again.status, again.body.code], [429, "EXPORT_RATE_LIMITED"]);
});

test("functions refuse a missing or forged token and bodies that are not JSON objects", async () => {
  assert.equal((await call(inst, "POST", "/functions/v1/manage-team", { body: "{}" })).status, 401);
  assert.equal((await call(inst, "POST", "/functions/v1/manage-team", { body: "{}", token: alice.accessToken.slice(0, -4) + "AAAA" })).status, 401);
  for (const body of ["[1,2]", "{\"action\":", "null"]) {
    const r = await call(inst, "POST", "/functions/v1/manage-board-shares", { body, token: alice.accessToken });
    assert.equal(r.status, 400, body);
  }
  const wrongType = await call(inst, "POST", "/functions/v1/manage-board-shares", { body: "{}", token: alice.accessToken, headers: { "content-type": "text/plain" } });
  assert.equal(wrongType.status, 415);
  // A body nested past what any report or request holds is refused before it is read, not a server error.
  const deep = `{"category": "bug", "message": "m", "website": "", "systemInfo": {"a": ${"[".repeat(30000)}${"]".repeat(30000)}}}`;
  const overDeep = await call(inst, "POST", "/functions/v1/submit-feedback", { apikey: null, body: deep });
  assert.deepEqual([overDeep.status, overDeep.json().code], [400, "INVALID_JSON"]);
});

test("the procedures behind the functions hold their rules when called straight through the REST API", async () => {
  await board(alice, "direct-a", "Alice's");
  const anon = inst.client();
  const cases: [string, SupabaseClient, string, Record<string, unknown>][] = [
    ["stranger shares another's board", eve.client, "manage_board_shares", { p_action: "create", p_board_id: "direct-a", p_email: "eve@example.com", p_access_level: "edit" }],
    ["stranger links another's board", eve.client, "create_share_link", { p_board_id: "direct-a" }],
    ["stranger reads another's image folder", eve.client, "image_read_check", { p_path: `${alice.id}/direct-a/x.png` }],
    ["stranger records an image on another's board", eve.client, "image_record", { p_board_id: "direct-a", p_path: `${alice.id}/direct-a/x.png`, p_content_type: "image/png", p_size_bytes: 10 }],
    ["stranger publishes another's board", eve.client, "publish_board", { p_action: "unpublish", p_board_id: "direct-a" }],
    ["stranger adds another's board to a team", eve.client, "manage_team_boards", { p_action: "create_team_board", p_team_id: "00000000-0000-0000-0000-000000000000", p_board_id: "direct-a" }],
    ["a user sends feedback past the limit", alice.client, "submit_feedback", { p_sender_key: "x", p_category: "bug", p_message: "m" }],
    ["anonymous asks for a deletion", anon, "request_account_deletion", {}],
    ["anonymous exports", anon, "export_my_data", {}],
  ];
  for (const [what, c, name, args] of cases) {
    const { error } = await c.rpc(name, args);
    assert.ok(error, what);
  }
  assert.equal((await sql.query("select count(*)::int as n from public.images where board_id = 'direct-a'")).rows[0].n, 0);
  assert.equal((await sql.query("select count(*)::int as n from public.board_shares where board_id = 'direct-a'")).rows[0].n, 0);
  assert.equal((await sql.query("select count(*)::int as n from public.share_links where board_id = 'direct-a'")).rows[0].n, 0);
});

/** Every file under `dir`, by its path inside it. */
function filesUnder(dir: string): string[] {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath ?? e.path, e.name).slice(dir.length))
    .sort();
}

test("the functions' warm-up at the start stores nothing, records nothing and tells of no failure", async () => {
  const settings = inst.server.settings;
  const env = {
    SUPABASE_URL: inst.url,
    SUPABASE_ANON_KEY: inst.publishableKey,
    SUPABASE_SERVICE_ROLE_KEY: inst.secretKey,
    S3_ENDPOINT: `${inst.url}${STORAGE_PREFIX}`,
    S3_REGION: settings.storage.region,
    S3_BUCKET: settings.storage.bucket,
    S3_ACCESS_KEY_ID: settings.storage.accessKeyId,
    S3_SECRET_ACCESS_KEY: settings.storage.secretAccessKey,
  };
  const count = async (table: string) => Number((await sql.query(`select count(*) from ${table}`)).rows[0].count);
  const objects = filesUnder(settings.storage.dir);
  const [pending, images] = [await count("private.image_uploads"), await count("public.images")];
  const lines: string[] = [];
  // Only the warm-up runs on this thread: no call reaches it.
  const runtime = new FunctionsRuntime(settings.functionsDir, {} as KeySet, () => env, (line) => lines.push(line));
  try {
    await runtime.preload();
  } finally {
    await runtime.close();
  }
  assert.deepEqual(lines, []);
  assert.deepEqual(filesUnder(settings.storage.dir), objects);
  assert.deepEqual([await count("private.image_uploads"), await count("public.images")], [pending, images]);
});
