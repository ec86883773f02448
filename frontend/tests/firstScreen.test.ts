// @vitest-environment node
//
// What the page's first script holds: the shell's skeleton and what it
// needs, and none of the parts the first frame does without, which come in
// chunks of their own after it.

import { resolve } from "node:path";
import { build, type Rolldown } from "vite";
import { beforeAll, describe, expect, it } from "vitest";

type Chunk = Rolldown.OutputChunk;

let chunks: Chunk[];

beforeAll(async () => {
  const root = resolve(__dirname, "..");
  const output = await build({
    root,
    configFile: resolve(root, "vite.config.ts"),
    logLevel: "silent",
    build: { write: false },
  });
  const outputs = Array.isArray(output) ? output : [output];
  chunks = outputs.flatMap((o) => ("output" in o ? o.output : [])).filter((c): c is Chunk => c.type === "chunk");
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
