import { describe, expect, it } from "vitest";
import { classifyDrop, dropImagePosition, emptyDropNotice, extensionLabel, itemName, splitImagesByName } from "./dropClassification";

describe("names of dropped and picked items", () => {
  it.each([
    [{ path: "/tmp/x", name: "  Photo.PNG  " }, "Photo.PNG"],
    [{ path: "/tmp/x.png", name: "   " }, "/tmp/x.png"],
    ["https://example.com/a.jpg?size=large#top", "https://example.com/a.jpg"],
    ["file:///home/u/a.png?x", "file:///home/u/a.png"],
    ["/home/u/what?.png", "/home/u/what?.png"],
  ])("%j is judged as %j", (item, name) => {
    expect(itemName(item)).toBe(name);
  });

  it.each([
    ["a.PDF", ".pdf"],
    ["README", "unknown"],
    ["archive.tar.GZ", ".gz"],
  ])("%s has the extension label %s", (name, label) => {
    expect(extensionLabel(name)).toBe(label);
  });

  it("splits picked files into images and distinct rejected extensions", () => {
    expect(splitImagesByName(["a.png", "b.pdf", "c.BMP", "d.PDF", "e", { path: "/x/tmp123", name: "f.webp" }])).toEqual({
      images: ["a.png", "c.BMP", { path: "/x/tmp123", name: "f.webp" }],
      rejectedCount: 3,
      rejectedExtensions: [".pdf", "unknown"],
    });
  });
});

describe("classifyDrop", () => {
  it.each([
    ["two local PNGs", ["/a/1.png", "/a/2.png"], { images: ["/a/1.png", "/a/2.png"], pureRef: [], remoteCount: 0, fileLinkCount: 0, rejectedCount: 0 }],
    ["a PureRef board beside an image", ["/a/board.PUR", "/a/1.jpg"], { images: ["/a/1.jpg"], pureRef: ["/a/board.PUR"], rejectedCount: 0 }],
    ["web, data and ftp drops", ["https://x/a.png", "data:image/png;base64,AA", "ftp://x/a.png", "ftps://x/b.png"], { images: [], remoteCount: 4 }],
    ["a file link", ["file:///home/u/a.png"], { images: [], fileLinkCount: 1 }],
    ["a Windows-looking path counts as local", ["C:\\pics\\a.gif"], { images: ["C:\\pics\\a.gif"] }],
    ["a PDF", ["/a/doc.pdf"], { images: [], rejectedCount: 1, rejectedExtensions: [".pdf"] }],
  ])("%s", (_name, paths, expected) => {
    expect(classifyDrop(paths)).toMatchObject(expected);
  });
});

describe("emptyDropNotice", () => {
  it.each([
    ["a web image", ["https://x/a.png"], "Can't drop from a browser"],
    ["a web image and a file link", ["file:///a.png", "https://x/a.png"], "Can't drop from a browser"],
    ["a file link", ["file:///a.png"], "Can't read that drop"],
    ["a PDF", ["/a/doc.pdf"], "Invalid File Type"],
  ])("names %s", (_name, paths, title) => {
    expect(emptyDropNotice(classifyDrop(paths))?.title).toBe(title);
  });

  it("lists the rejected extensions after Dropped", () => {
    expect(emptyDropNotice(classifyDrop(["/a/doc.pdf", "/a/README", "/a/x.PDF"]))?.message).toBe(
      "Only image files are supported (.jpg, .jpeg, .png, .gif, .bmp, .webp, .svg). Dropped: .pdf, unknown",
    );
  });

  it("says nothing when there are images or only a PureRef board", () => {
    expect(emptyDropNotice(classifyDrop(["/a/1.png", "https://x/a.png"]))).toBeNull();
    expect(emptyDropNotice(classifyDrop(["/a/board.pur"]))).toBeNull();
  });
});

describe("dropImagePosition", () => {
  const viewport = { zoom: 2, panX: 100, panY: -50 };
  // The canvas sits right of a 240 px sidebar and below a 48 px header.
  const canvas = { left: 240, top: 48, width: 1000, height: 800 };
  it.each([
    ["the first image is centred on the drop point", 0, { x: 940, y: 448 }, { x: 200 - 20, y: -50 - 10 }],
    ["the canvas's middle is the pan point whatever the chrome around it", 0, { x: 740, y: 448 }, { x: 100 - 20, y: -50 - 10 }],
    ["later images step 30 units", 2, { x: 940, y: 448 }, { x: 200 - 20 + 60, y: -50 - 10 + 60 }],
    ["a drop without a position goes to the view's centre", 1, null, { x: 130, y: -20 }],
  ])("%s", (_name, index, drop, expected) => {
    expect(dropImagePosition(index, { width: 40, height: 20 }, drop, canvas, viewport)).toEqual(expected);
  });
});
