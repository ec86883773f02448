import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { imageFileUrl, loadImageSource, sourceBlobOf, type ImageLoadDeps } from "./loadImageSource";

const quiet = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };

function decoder(fail = false) {
  const urls: string[] = [];
  const decode: ImageLoadDeps["decode"] = async (url) => {
    urls.push(url);
    if (fail) throw new Error("bad image");
    const image = new Image();
    image.src = url;
    return image;
  };
  return { decode, urls };
}

let bridge: FakeBridge;
let blobs: Blob[];
let revoked: string[];
const objectUrls = {
  createObjectURL: (blob: Blob) => {
    blobs.push(blob);
    return `blob:quenza://localhost/${blobs.length}`;
  },
  revokeObjectURL: (url: string) => revoked.push(url),
};

beforeEach(() => {
  bridge = installFakeBridge();
  blobs = [];
  revoked = [];
  quiet.warn.mockClear();
});

describe("loadImageSource", () => {
  it.each([
    ["../boards.json"],
    ["../../../../etc/passwd.png"],
    ["images/../../secret.png"],
    ["a..png"],
    ["pic\0.png"],
    ["/home/u/a.png"],
    ["C:\\a.png"],
    ["dir\\a.png"],
    ["file:///etc/passwd"],
    ["https://tracker.example/pixel.png"],
    ["//tracker.example/pixel.png"],
  ])("never asks the native side for %j", async (src) => {
    bridge.on("load_image", () => new Uint8Array([1]));
    bridge.on("load_cloud_image", () => new Uint8Array([1]));
    const { decode, urls } = decoder();
    expect(await loadImageSource(src, { decode, logger: quiet, ...objectUrls })).toBeNull();
    expect(bridge.calls.filter((c) => c.cmd === "load_image" || c.cmd === "load_cloud_image")).toEqual([]);
    expect(quiet.warn).toHaveBeenCalledTimes(1);
    // Nor, in the shell, for the address of a file.
    expect(await loadImageSource(src, { decode, fileUrl: imageFileUrl, logger: quiet, ...objectUrls })).toBeNull();
    expect(urls).toEqual([]);
    expect(bridge.calls).toEqual([]);
  });

  it("reads a local file name, types the blob by extension and remembers it for the image", async () => {
    bridge.on("load_image", () => new Uint8Array([137, 80, 78, 71]).buffer);
    const { decode } = decoder();
    const image = await loadImageSource("abc.png", { decode, logger: quiet, ...objectUrls });
    expect(image).not.toBeNull();
    expect(bridge.callsOf("load_image").map((c) => c.args)).toEqual([{ imagePath: "abc.png" }]);
    expect(blobs[0].type).toBe("image/png");
    expect(sourceBlobOf(image!)).toBe(blobs[0]);
  });

  it("takes a text answer as Base64", async () => {
    bridge.on("load_image", () => btoa("\x01\x02\x03"));
    const { decode } = decoder();
    await loadImageSource("abc.unknownext", { decode, logger: quiet, ...objectUrls });
    expect(new Uint8Array(await blobs[0].arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));
    expect(blobs[0].type).toBe("");
  });

  it("tries a cloud path's file name first, then the whole storage path", async () => {
    bridge.on("load_image", () => {
      throw "Image not found: c.webp";
    });
    bridge.on("load_cloud_image", () => new Uint8Array([9]));
    const { decode } = decoder();
    expect(await loadImageSource("a/b/c.webp", { decode, logger: quiet, ...objectUrls })).not.toBeNull();
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["load_image", { imagePath: "c.webp" }],
      ["load_cloud_image", { storagePath: "a/b/c.webp" }],
    ]);
  });

  it("gives nothing when a local file is missing, without trying the cloud", async () => {
    bridge.on("load_image", () => {
      throw "Image not found: x.png";
    });
    expect(await loadImageSource("x.png", { decode: decoder().decode, logger: quiet, ...objectUrls })).toBeNull();
    expect(bridge.callsOf("load_cloud_image")).toEqual([]);
  });

  it("revokes the object URL of an image that fails to decode", async () => {
    bridge.on("load_image", () => new Uint8Array([0]));
    const { decode } = decoder(true);
    expect(await loadImageSource("x.png", { decode, logger: quiet, ...objectUrls })).toBeNull();
    expect(revoked).toEqual(["blob:quenza://localhost/1"]);
    expect(quiet.warn).toHaveBeenCalledWith("Failed to decode image", { src: "x.png" });
  });

  describe("in the desktop shell", () => {
    it("decodes a local file from the shell's address, with no command call and no blob", async () => {
      const { decode, urls } = decoder();
      const image = await loadImageSource("my photo_thumb.webp", { decode, fileUrl: imageFileUrl, logger: quiet, ...objectUrls });
      expect(image).not.toBeNull();
      expect(urls).toEqual(["/images/my%20photo_thumb.webp"]);
      expect(bridge.calls).toEqual([]);
      expect(blobs).toEqual([]);
    });

    it("reads a cloud picture missing from the images folder from the cloud store, and gives nothing for a missing local file", async () => {
      bridge.on("load_cloud_image", () => new Uint8Array([9]));
      // The shell answers no file: the element fails to load it.
      const decode: ImageLoadDeps["decode"] = async (url) => {
        if (url.startsWith("/images/")) throw new Error("not found");
        return new Image();
      };
      expect(await loadImageSource("a/b/c.webp", { decode, fileUrl: imageFileUrl, logger: quiet, ...objectUrls })).not.toBeNull();
      expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([["load_cloud_image", { storagePath: "a/b/c.webp" }]]);
      expect(blobs).toHaveLength(1);

      expect(await loadImageSource("x.png", { decode, fileUrl: imageFileUrl, logger: quiet, ...objectUrls })).toBeNull();
      expect(bridge.calls).toHaveLength(1);
      expect(quiet.warn).toHaveBeenLastCalledWith("Failed to read image file", { src: "x.png", error: "Error: not found" });
    });
  });

  it("loads inline sources through an image element with anonymous cross-origin mode", async () => {
    const seen: Array<[string, boolean]> = [];
    const decode: ImageLoadDeps["decode"] = async (url, crossOrigin) => {
      seen.push([url, crossOrigin]);
      return new Image();
    };
    expect(await loadImageSource("data:image/png;base64,AAAA", { decode, logger: quiet, ...objectUrls })).not.toBeNull();
    expect(seen).toEqual([["data:image/png;base64,AAAA", true]]);
    expect(bridge.calls).toEqual([]);
  });

  it("logs a web address without its query", async () => {
    await loadImageSource("https://example.com/a.png?who=me", { decode: decoder().decode, logger: quiet, ...objectUrls });
    expect(quiet.warn).toHaveBeenCalledWith("Blocked external image src (desktop loads no remote images)", { src: "https://example.com/a.png" });
  });
});
