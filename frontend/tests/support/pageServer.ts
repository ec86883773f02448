// Builds one page of the front end with Vite into a temporary folder and
// serves it on a local port, for the page tests that run it in Chromium.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { basename, extname, join, normalize } from "node:path";
import { build } from "vite";

const MIME: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };

export interface ServedPage {
  url: string;
  close(): Promise<void>;
}

export async function servePage(htmlPath: string): Promise<ServedPage> {
  const outDir = mkdtempSync(join(tmpdir(), "quenza-page-"));
  await build({
    root: join(htmlPath, ".."),
    configFile: false,
    logLevel: "silent",
    build: { outDir, emptyOutDir: true, rollupOptions: { input: htmlPath } },
  });
  const page = basename(htmlPath);
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
    let file = join(outDir, path);
    if (!file.startsWith(outDir) || !existsSync(file) || path.endsWith("/")) file = join(outDir, page);
    res.writeHead(200, { "Content-Type": MIME[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/${page}`,
    close: async () => {
      await new Promise((done) => server.close(done));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}
