// @vitest-environment node
//
// What the page's first script holds: the shell's skeleton and what it
// needs, and none of the parts the first frame does without, which come in
// chunks of their own after it.

import { resolve } from "node:path";
import { build, type Rolldown } from "vite";
import { beforeAll, describe, expect, it } from "vitest";

type Chunk = Rolldown.OutputChunk;
type Asset = Rolldown.OutputAsset;

let chunks: Chunk[];
let assets: Asset[];

beforeAll(async () => {
  const root = resolve(__dirname, "..");
  const output = await build({
    root,
    configFile: resolve(root, "vite.config.ts"),
    logLevel: "silent",
    build: { write: false },
  });
  const outputs = Array.isArray(output) ? output : [output];
  const files = outputs.flatMap((o) => ("output" in o ? o.output : []));
  chunks = files.filter((c): c is Chunk => c.type === "chunk");
  assets = files.filter((c): c is Asset => c.type === "asset");
}, 120_000);

const inChunk = (chunk: Chunk, part: string) => Object.keys(chunk.modules).some((id) => id.replaceAll("\\", "/").includes(part));

describe("the page's first script", () => {
  it("holds the entry and the shell's skeleton", () => {
    const entry = chunks.find((c) => c.isEntry)!;
    expect(entry).toBeTruthy();
    expect(inChunk(entry, "/src/app/main.tsx")).toBe(true);
    expect(inChunk(entry, "/src/app/shellSkeleton.ts")).toBe(true);
  });

  it.each([
    ["the application component", "/src/app/App.tsx"],
    ["React", "/node_modules/react/"],
    ["React's renderer", "/node_modules/react-dom/"],
    ["the board canvas", "/src/canvas/"],
    ["the element kinds", "/src/elements/"],
    ["the dialogs", "/src/app/Dialogs.tsx"],
    ["sharing", "/src/sharing/"],
    ["teams", "/src/teams/"],
    ["publishing", "/src/publishing/"],
    ["version history", "/src/versions/"],
    ["the feedback form", "/src/feedback/"],
    ["export", "/src/export/"],
    ["PureRef import", "/src/pureref/"],
    ["the cloud sync", "/src/cloudsync/"],
    ["pdf-lib", "/node_modules/pdf-lib/"],
    ["sql.js", "/node_modules/sql.js/"],
    ["the realtime client", "/node_modules/@supabase/realtime-js/"],
    ["zod", "/node_modules/zod/"],
    ["the tooltips", "/node_modules/@radix-ui/react-tooltip/"],
  ])("leaves out %s", (_name, part) => {
    const entry = chunks.find((c) => c.isEntry)!;
    expect(inChunk(entry, part)).toBe(false);
  });

  it("and the application's chunk leaves the realtime client to when the project is named", () => {
    const app = chunks.find((c) => inChunk(c, "/src/app/App.tsx"))!;
    expect(app).toBeTruthy();
    expect(inChunk(app, "/node_modules/@supabase/realtime-js/")).toBe(false);
  });
});

const assetText = (name: string) => {
  const asset = assets.find((a) => a.fileName === name);
  if (!asset) throw new Error(`no ${name} in the build`);
  return typeof asset.source === "string" ? asset.source : new TextDecoder().decode(asset.source);
};

/**
 * The custom properties `css` gives the document element in each theme:
 * dark from the plain `:root` rules, light with the light theme's rules on
 * top, each with its var() references put in.
 */
function rootProperties(css: string): Record<"dark" | "light", Map<string, string>> {
  const plain = new Map<string, string>();
  const light = new Map<string, string>();
  for (const [, selector, body] of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const target = { ":root": plain, ':root[data-theme="light"]': light }[selector.trim().replace(/\[data-theme=light\]$/, '[data-theme="light"]')];
    if (!target) continue;
    for (const [, name, value] of body.matchAll(/(--[\w-]+)\s*:\s*([^;]*)/g)) target.set(name, value.trim());
  }
  const resolved = (declarations: Map<string, string>) => {
    const value = (name: string, depth = 0): string => {
      const raw = declarations.get(name);
      if (raw === undefined || depth > 20) return "";
      return raw.replace(/var\((--[\w-]+)\)/g, (_all, inner: string) => value(inner, depth + 1));
    };
    return new Map([...declarations.keys()].map((name) => [name, value(name)]));
  };
  return { dark: resolved(plain), light: resolved(new Map([...plain, ...light])) };
}

describe("the page's document", () => {
  const html = () => assetText("index.html");
  const inlineStyle = () => [...html().matchAll(/<style>([^<]*)<\/style>/g)].map((m) => m[1]).join("");

  it("waits for no stylesheet before its first frame", () => {
    expect(html()).not.toMatch(/<link[^>]*rel="stylesheet"/);
    expect(inlineStyle()).not.toBe("");
  });

  it("has the application load the full stylesheet before it runs", () => {
    const app = chunks.find((c) => inChunk(c, "/src/app/App.tsx"))!;
    const css = [...(app.viteMetadata?.importedCss ?? [])];
    expect(css.some((name) => assetText(name).includes("@font-face"))).toBe(true);
  });

  const painted = ["--canvas", "--surface", "--border", "--text-primary", "--sidebar-width", "--header-height"];
  it.each((["dark", "light"] as const).flatMap((theme) => painted.map((name) => [theme, name] as const)))("paints the skeleton in the %s theme with the application's %s", (theme, name) => {
    const app = chunks.find((c) => inChunk(c, "/src/app/App.tsx"))!;
    const full = [...(app.viteMetadata?.importedCss ?? [])].map(assetText).join("\n");
    const expected = rootProperties(full)[theme].get(name);
    expect(expected).toBeTruthy();
    expect(rootProperties(inlineStyle())[theme].get(name)).toBe(expected);
  });
});
