import { describe, expect, it } from "vitest";
import { classifyImageSource, describeRefusedPath, localImageName, redactImageSource } from "./imageSource";

describe("classifyImageSource", () => {
  it.each([
    ["https://example.com/a.png", "external"],
    ["HTTP://EXAMPLE.COM/a.png", "external"],
    ["  \u0001https://example.com/a.png", "external"],
    ["ht\ttps://example.com/a.png", "external"],
    ["h\nttp://example.com", "external"],
    ["//cdn.example.com/a.png", "external"],
    ["\\\\server\\share\\a.png", "external"],
    ["/\\server/a.png", "external"],
    ["data:image/png;base64,AAAA", "inline"],
    ["blob:quenza://localhost/1234", "inline"],
    ["user-1/board-2/picture.webp", "cloud"],
    ["a/b", "cloud"],
    ["0b0e1c2d.png", "local"],
    ["/home/u/a.png", "local"],
    ["file:///etc/passwd", "local"],
    ["C:/pictures/a.png", "local"],
    ["ftp://example.com/a.png", "local"],
    ["", "local"],
    // Tabs and line breaks inside the head, more of them than the head is long.
    ["h\t\t\t\t\t\t\t\tt\nt\rps://example.com", "external"],
    ["/\n\t/cdn.example.com/a.png", "external"],
    ["\n\r\t d\na\tt\ra:image/png;base64,AAAA", "inline"],
    ["ht tp://example.com/a.png", "local"],
    [" \u0000https://example.com/a.png", "external"],
    ["x\u0000https://example.com/a.png", "local"],
  ])("%j is %s", (src, kind) => {
    expect(classifyImageSource(src)).toBe(kind);
  });

  it("reads a data address of megabytes by its head", () => {
    expect(classifyImageSource(`\t data:image/png;base64,${"A".repeat(2_000_000)}\n`)).toBe("inline");
    expect(classifyImageSource(`${"\n".repeat(100_000)}https://example.com/a.png`)).toBe("external");
  });
});

describe("localImageName", () => {
  it.each([
    ["0b0e1c2d.png", "0b0e1c2d.png"],
    ["user-1/board-2/picture.webp", "picture.webp"],
    ["user-1/board-2/", null],
    ["../secret.png", null],
    ["user/../../x.png", null],
    ["a..b.png", null],
    ["a\0.png", null],
    ["/etc/passwd", null],
    ["C:evil.png", null],
    ["C:\\pictures\\a.png", null],
    ["dir\\a.png", null],
    ["", null],
  ])("%j → %j", (src, name) => {
    expect(localImageName(src)).toBe(name);
  });
});

describe("log redaction", () => {
  it.each([
    ["data:image/png;base64,AAAA", "data:image/png;[26 chars]"],
    ["data:,hello", "data:unknown;[11 chars]"],
    ["blob:quenza://localhost/1234", "blob:"],
    ["https://user:pw@example.com/path/a.png?token=secret#frag", "https://example.com/path/a.png"],
    ["https://[bad", "http(s) URL [unparseable]"],
    ["user-1/board-2/picture.webp", "picture.webp"],
    ["/home/someone/private/a.png", "a.png"],
  ])("%j is logged as %j", (src, logged) => {
    expect(redactImageSource(src)).toBe(logged);
  });

  it.each([
    ["../../etc/passwd", "…(3 segments, traversal)/passwd"],
    ["/etc/passwd", "/…(1 segment)/passwd"],
    ["/passwd", "/…(rooted)/passwd"],
    ["a\0b/c.png", "…(1 segment, null byte)/c.png"],
    [`x/${"n".repeat(100)}`, `…(1 segment)/${"n".repeat(80)}…`],
  ])("a refused %j is logged as %j", (path, logged) => {
    expect(describeRefusedPath(path)).toBe(logged);
  });
});
