import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { openCheckedUrl } from "../../adapters/openUrl";
import { useBoardStore } from "../../boards/boardStore";
import { resetStores } from "../../test/resetStores";
import { validateElement } from "../../model/element";
import { followLink, linkMenuItems, linkPreviewPicture, pictureSource, saveLinkForm, updateLink } from "./controller";
import { linkLayout } from "./draw";
import {
  boardChoicePlaceholder,
  checkLinkForm,
  checkPreviewDataUrl,
  checkPreviewFileSize,
  INVALID_URL_MESSAGE,
  linkFormOf,
  linkHostLine,
  newLinkRecord,
  openableUrl,
  previewKind,
  targetBoards,
  type LinkForm,
} from "./link";
import { LinkEditorModal } from "./LinkEditorModal";
import { isAllowedLinkUrl, type LinkElement } from "../../model/link";

const link = (fields: Record<string, unknown> = {}): LinkElement =>
  validateElement({ id: "l", type: "link", x: 0, y: 0, width: 300, height: 100, rotation: 0, zIndex: 1, linkType: "url", label: "Site", ...fields }) as LinkElement;

const logger = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };

describe("web addresses", () => {
  it.each([
    ["https://example.com", true],
    ["  https://example.com/a?b=c  ", true],
    ["http://localhost:8080", true],
    ["mailto:someone@example.com", true],
    ["ftp://example.com/file", false],
    ["javascript:alert(1)", false],
    ["JavaScript:alert(1)", false],
    ["  javascript:alert(1)", false],
    ["java\tscript:alert(1)", false],
    ["data:text/html,<script>alert(1)</script>", false],
    ["file:///etc/passwd", false],
    ["vbscript:msgbox(1)", false],
    ["example.com", false],
    ["", false],
    ["   ", false],
  ])("%j allowed: %s", (url, allowed) => {
    expect(isAllowedLinkUrl(url)).toBe(allowed);
    expect(openableUrl(url) !== null).toBe(allowed);
  });

  it.each([
    ["  https://example.com  ", "https://example.com/"],
    // Control characters the parser drops must not reach the desktop's opener either.
    ["\u0001https://example.com/a", "https://example.com/a"],
    ["https://exa\tmple.com/a\nb", "https://example.com/ab"],
    ["HTTPS://Example.COM", "https://example.com/"],
  ])("%j opens as %j", (raw, opened) => expect(openableUrl(raw)).toBe(opened));

  it("keeps the blanks of a stored address while checking it trimmed, and refuses unsafe schemes on load", () => {
    expect(link({ url: " https://example.com " }).url).toBe(" https://example.com ");
    expect(() => link({ url: "javascript:alert(1)" })).toThrow("Invalid URL protocol. Only http, https, and mailto URLs are allowed");
  });

  it.each([
    ["https://www.example.com/a/very/long/path/that/goes/on", "www.example.com/a/very/long/path/th"],
    ["https://example.com/", "example.com"],
    ["mailto:me@example.com", "mailto:me@example.com"],
    ["not a url at all, but a long text here", "not a url at all, but a long t"],
  ])("host line of %j", (url, line) => expect(linkHostLine(url)).toBe(line));
});

describe("following a link", () => {
  it("opens a web link through the opener with its parsed address", async () => {
    const open = vi.fn(async () => undefined);
    await followLink(link({ url: " https://example.com/x " }), { loadBoard: vi.fn(), open });
    expect(open).toHaveBeenCalledWith("https://example.com/x");
  });

  it("never hands an unsafe address to the platform, and only logs the refusal", async () => {
    const platform = vi.fn(async () => undefined);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    // Records built around the schema (a board file written by hand) still meet the opener's own check.
    const unsafe = { ...link(), url: "javascript:alert(1)" } as LinkElement;
    await expect(followLink(unsafe, { loadBoard: vi.fn(), open: (u) => openCheckedUrl(u, platform, logger) })).resolves.toBeUndefined();
    expect(platform).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith("Failed to open URL:", expect.objectContaining({ message: "Invalid URL protocol: Only http:, https:, mailto: are allowed" }));
  });

  it("goes to a board link's target; failures are logged, links without target do nothing", async () => {
    const loadBoard = vi.fn(async () => {
      throw new Error("gone");
    });
    const open = vi.fn();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await followLink(link({ linkType: "board", targetBoardId: "b2" }), { loadBoard, open });
    expect(loadBoard).toHaveBeenCalledWith("b2");
    expect(error).toHaveBeenCalledWith("Failed to load linked board:", expect.any(Error));
    await followLink(link({ linkType: "board" }), { loadBoard, open });
    await followLink(link({ url: undefined }), { loadBoard, open });
    expect(loadBoard).toHaveBeenCalledTimes(1);
    expect(open).not.toHaveBeenCalled();
  });
});

describe("the editor's checks and write", () => {
  const form = (f: Partial<LinkForm>): LinkForm => ({ linkType: "url", label: "Site", url: "https://example.com", targetBoardId: "", preview: "", ...f });

  it.each([
    ["a blank label", { label: "   " }, { label: "Label is required" }],
    ["a blank address", { url: "  " }, { url: "URL is required" }],
    ["an ftp address", { url: "ftp://example.com" }, { url: INVALID_URL_MESSAGE }],
    ["a mailto address", { url: "mailto:a@b.c" }, {}],
    ["a board link without a board", { linkType: "board" as const }, { targetBoardId: "Please select a target board" }],
    ["a board link with a board", { linkType: "board" as const, targetBoardId: "b2", url: "" }, {}],
  ])("%s", (_n, f, errors) => expect(checkLinkForm(form(f))).toEqual(errors));

  beforeEach(() => resetStores());

  it("switching a saved board link to a web link removes its target, and the label is trimmed and capped", () => {
    useBoardStore.getState().setElements([link({ linkType: "board", targetBoardId: "b2", label: "Old" })]);
    saveLinkForm("l", form({ label: `  ${"x".repeat(1200)}  `, url: " https://example.com ", preview: "icon:star" }));
    const saved = useBoardStore.getState().elements[0] as LinkElement;
    expect(saved).toMatchObject({ linkType: "url", url: "https://example.com", previewImageSrc: "icon:star" });
    expect(saved.label).toHaveLength(1000);
    expect("targetBoardId" in saved).toBe(false);
    saveLinkForm("l", form({ linkType: "board", targetBoardId: "b3" }));
    const back = useBoardStore.getState().elements[0] as LinkElement;
    expect(back.targetBoardId).toBe("b3");
    expect("url" in back || "previewImageSrc" in back).toBe(false);
  });

  it("refuses to update an id that is no link", () => {
    useBoardStore.getState().setElements([validateElement({ id: "n", type: "note", x: 0, y: 0, width: 1, height: 1, rotation: 0, zIndex: 0, title: "", content: "" })]);
    expect(() => updateLink("n", { label: "x" })).toThrow("Link with id n not found");
    expect(() => updateLink("none", { label: "x" })).toThrow("Link with id none not found");
  });

  it.each([
    [600_000, "File is 586KB. Maximum allowed size is 500KB."],
    [512_001, "File is 500KB. Maximum allowed size is 500KB."],
  ])("a picture of %d bytes is refused", (size, message) => expect(checkPreviewFileSize(size)).toEqual({ ok: false, title: "Image too large", message }));

  it.each([
    ["data:image/png;base64,AAAA", true],
    ["data:image/svg+xml;base64,AAAA", true],
    ["data:IMAGE/JPEG;base64,AAAA", true],
    ["data:text/html;base64,AAAA", false],
    ["data:image/png,AAAA", false],
    ["https://example.com/a.png", false],
  ])("picture data %s accepted: %s", (url, ok) => expect(checkPreviewDataUrl(url).ok).toBe(ok));

  it("reads a preview kind, an unknown icon as an icon choice with none chosen", () => {
    expect(previewKind(undefined)).toEqual({ kind: "none" });
    expect(previewKind("icon:star")).toEqual({ kind: "icon", id: "star" });
    expect(previewKind("icon:unicorn")).toEqual({ kind: "icon", id: null });
    expect(previewKind("data:image/png;base64,AA")).toEqual({ kind: "picture", src: "data:image/png;base64,AA" });
  });

  it("offers other boards by name, filtered without regard to case", () => {
    const boards = [
      { id: "1", name: "zebra" },
      { id: "2", name: "Apple moodboard" },
      { id: "cur", name: "current" },
    ];
    const { all, shown } = targetBoards(boards, "cur", "  MOOD ");
    expect(all.map((b) => b.id)).toEqual(["2", "1"]);
    expect(shown.map((b) => b.id)).toEqual(["2"]);
    expect(boardChoicePlaceholder(0, 0, "")).toBe("No other boards available");
    expect(boardChoicePlaceholder(2, 0, "x")).toBe("No boards match filter");
    expect(boardChoicePlaceholder(2, 1, "x")).toBe("Select a board... (1 available)");
  });
});

describe("the card", () => {
  it.each([
    ["without a preview", {}, 42, 12],
    ["with a preview", { previewImageSrc: "icon:star" }, 66, 22],
  ])("puts the label %s at x + %d", (_n, fields, dx, dy) => {
    const lay = linkLayout(link({ x: 10, y: 20, ...fields }));
    expect(lay.labelX).toBe(10 + dx);
    expect(lay.labelY).toBe(20 + dy);
  });

  it.each([
    [100, true],
    [50, false],
  ])("a 300 × %d web link draws its host line: %s", (height, shown) => {
    expect(linkLayout(link({ height, url: "https://example.com" })).hostY !== null).toBe(shown);
  });

  it("a picture that fails to load is asked for once and leaves the placeholder; a loaded one redraws", async () => {
    const failing = vi.fn(async () => null);
    expect(linkPreviewPicture("data:image/png;base64,BAD", failing)).toBeUndefined();
    await Promise.resolve();
    expect(linkPreviewPicture("data:image/png;base64,BAD", failing)).toBeUndefined();
    expect(failing).toHaveBeenCalledTimes(1);

    const img = new Image();
    const ok = vi.fn(async () => img);
    linkPreviewPicture("asset://localhost/pic%201.png", ok);
    await new Promise((r) => setTimeout(r, 0));
    expect(ok).toHaveBeenCalledWith("pic 1.png");
    expect(linkPreviewPicture("asset://localhost/pic%201.png", ok)).toBe(img);
    expect(pictureSource("asset://localhost/a/b.webp?x=1")).toBe("b.webp");
  });

  it("never fetches a preview named by a web address: the loader refuses it and the card keeps its placeholder", async () => {
    const { loadImageSource } = await import("../../images/loadImageSource");
    const fetched = vi.fn();
    const warn = vi.fn();
    const load = (src: string) => loadImageSource(src, { decode: fetched, logger: { ...logger, warn } });
    expect(linkPreviewPicture("https://tracker.example/pixel.png", load)).toBeUndefined();
    await new Promise((r) => setTimeout(r, 0));
    expect(linkPreviewPicture("https://tracker.example/pixel.png", load)).toBeUndefined();
    expect(fetched).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalled();

    // The card itself never asks the canvas's direct picture cache, which would load any address.
    const { installLinkKind } = await import("./controller");
    const { drawKind } = await import("../../canvas/render/kinds");
    const { CANVAS_THEMES } = await import("../../draw/theme");
    installLinkKind();
    const images = { get: vi.fn(() => undefined) };
    const ctx = new Proxy({} as Record<string, unknown>, {
      get: (t, k) => (k in t ? t[k as string] : k === "measureText" ? () => ({ width: 10 }) : () => undefined),
      set: (t, k, v) => ((t[k as string] = v), true),
    });
    const remote = { ...link(), previewImageSrc: "https://tracker.example/pixel.png" } as LinkElement;
    drawKind({ ctx: ctx as never, element: remote, selected: false, zoom: 1, pixelRatio: 1, theme: "light", colors: CANVAS_THEMES.light, lookup: () => undefined, images });
    expect(images.get).not.toHaveBeenCalled();
  });

  it.each([
    ["a board link with a target", { linkType: "board", targetBoardId: "b" }, ["Edit Link", "Go to Board", "Copy Board ID"]],
    ["a web link with an address", { url: "https://example.com" }, ["Edit Link", "Open URL", "Copy URL"]],
    ["a link without either", {}, ["Edit Link"]],
  ])("menu of %s", (_n, fields, labels) => {
    const items = linkMenuItems(link(fields));
    expect(items.map((i) => i.label)).toEqual(labels);
    if (labels.length === 3) expect(items[2].separator).toBe(true);
  });

  it("a new link is a board link labelled New Link", () => {
    expect(newLinkRecord({ id: "x", x: 1, y: 2, zIndex: 3 })).toMatchObject({ linkType: "board", label: "New Link", width: 300, height: 100, rotation: 0 });
  });
});

describe("the link editor", () => {
  const boards = [{ id: "b2", name: "Other board" }];
  const open = (l: LinkElement, onSave = vi.fn()) => {
    render(<LinkEditorModal link={l} boards={boards} currentBoardId="b1" onSave={onSave} onClose={vi.fn()} onError={vi.fn()} />);
    return onSave;
  };

  it("shows each message under its field and saves nothing while any is shown", () => {
    const onSave = open({ ...link({ label: "   " }), url: "ftp://example.com" });
    fireEvent.click(screen.getByTestId("link-save"));
    expect(screen.getByText("Label is required")).toBeTruthy();
    expect(screen.getByText(INVALID_URL_MESSAGE)).toBeTruthy();
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.change(screen.getByTestId("link-label-input"), { target: { value: "Docs" } });
    expect(screen.queryByText("Label is required")).toBeNull();
  });

  it("saves a board link with its chosen board", () => {
    const onSave = open(link({ linkType: "board", label: "New Link" }));
    expect((screen.getByTestId("link-label-input") as HTMLInputElement).value).toBe("New Link");
    fireEvent.change(screen.getByTestId("link-target-board"), { target: { value: "b2" } });
    fireEvent.click(screen.getByTestId("link-save"));
    expect(onSave).toHaveBeenCalledWith({ ...linkFormOf(link({ linkType: "board", label: "New Link" })), targetBoardId: "b2" });
  });
});
