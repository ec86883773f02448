import { invoke } from "../bridge";
import { readAnswer, readShareLinks, readSharedWithMe, boardShareSchema, createdShareLinkSchema, sharedBoardAnswerSchema, type AccessLevel } from "./readers";
import { z } from "zod";

// The native sharing commands, one member each; answers are read and checked.

export interface NewShareLink {
  boardId: string;
  accessLevel: AccessLevel;
  expiresInSeconds: number;
  /** Sent only when the link is protected. */
  password?: string;
}

export const sharingAdapter = {
  async createShareLink(request: NewShareLink) {
    const body: Record<string, unknown> = { boardId: request.boardId, accessLevel: request.accessLevel, expiresInSeconds: request.expiresInSeconds };
    if (request.password) body.password = request.password;
    return readAnswer(createdShareLinkSchema, await invoke("create_share_link", { request: body }), "create_share_link");
  },
  async listShareLinks(boardId: string) {
    return readShareLinks(await invoke("list_share_links", { boardId }));
  },
  async deleteShareLink(linkId: string): Promise<void> {
    await invoke("delete_share_link", { linkId });
  },
  async createBoardShare(boardId: string, email: string, accessLevel: AccessLevel) {
    return readAnswer(boardShareSchema, await invoke("create_board_share", { request: { boardId, email, accessLevel } }), "create_board_share");
  },
  async listBoardShares(boardId: string) {
    return readAnswer(z.array(boardShareSchema), await invoke("list_board_shares", { boardId }), "list_board_shares");
  },
  async updateBoardShare(shareId: string, accessLevel: AccessLevel): Promise<void> {
    await invoke("update_board_share", { shareId, accessLevel });
  },
  async deleteBoardShare(shareId: string): Promise<void> {
    await invoke("delete_board_share", { shareId });
  },
  async getShareBaseUrl(): Promise<string> {
    return readAnswer(z.string().min(1), await invoke("get_share_base_url"), "get_share_base_url");
  },
  async getSharedWithMeBoards() {
    return readSharedWithMe(await invoke("get_shared_with_me_boards"));
  },
  async loadSharedBoard(boardId: string) {
    return readAnswer(sharedBoardAnswerSchema, await invoke("load_shared_board", { boardId }), "load_shared_board");
  },
  /** Brings one board from the cloud to this computer, as a change notice would. */
  async pullSharedBoard(boardId: string): Promise<void> {
    await invoke("apply_remote_change", { table: "boards", id: boardId });
  },
  async copyToClipboard(text: string): Promise<void> {
    await invoke("plugin:clipboard-manager|write_text", { text });
  },
};

export type SharingAdapter = typeof sharingAdapter;
