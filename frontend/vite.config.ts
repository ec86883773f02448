/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

// zod probes whether it may compile validators with `new Function`. The
// page's policy forbids string evaluation and the page runs zod jitless
// (src/app/zodConfig.ts), so the probe is dead code; leaving it in would
// still put a Function("") call in the bundle.
function zodWithoutEvalProbe(): Plugin {
  const probe = /try \{\s*const F = Function;\s*new F\(""\);\s*return true;\s*\}\s*catch \(_\) \{\s*return false;\s*\}/;
  return {
    name: "zod-without-eval-probe",
    enforce: "pre",
    transform(code, id) {
      if (!/[\\/]zod[\\/]v4[\\/]core[\\/]util\.js$/.test(id)) return null;
      if (!probe.test(code)) this.error("zod's eval probe changed shape; update zodWithoutEvalProbe");
      return { code: code.replace(probe, "return false;"), map: null };
    },
  };
}

// The page's first frame is the shell's skeleton (src/app/shellSkeleton.ts),
// drawn before the stylesheet, which comes with the application's chunk. What
// that frame needs of the stylesheet goes into the document itself: the
// theme's colours the skeleton paints with, for both themes, and the page's
// frame (base.css). The colours are read from theme-colors.css and
// tokens.css, so the frame and the application cannot come to differ.
const SKELETON_TOKENS = ["--canvas", "--surface", "--border", "--text-primary"];
const SKELETON_SIZES = ["--sidebar-width", "--header-height"];

/** The declarations of each block of `css` whose selector is `selector`, in order. */
function blockDeclarations(css: string, selector: string): Map<string, string> {
  const declarations = new Map<string, string>();
  const blocks = new RegExp(`(?:^|\\n)\\s*${selector.replace(/[[\]"=]/g, "\\$&")}\\s*\\{([^}]*)\\}`, "g");
  for (const [, body] of css.replace(/\/\*[\s\S]*?\*\//g, "").matchAll(blocks))
    for (const [, name, value] of body.matchAll(/(--[\w-]+|color-scheme)\s*:\s*([^;]+);/g)) declarations.set(name, value.trim());
  return declarations;
}

/** `name`'s value with every var() of the same declarations put in. */
function resolveToken(declarations: Map<string, string>, name: string, seen: string[] = []): string {
  const value = declarations.get(name);
  if (value === undefined || seen.includes(name)) throw new Error(`the stylesheet gives no value for ${name}`);
  return value.replace(/var\((--[\w-]+)\)/g, (_all, inner: string) => resolveToken(declarations, inner, [...seen, name]));
}

function firstFrameStyle(stylesDir: string): string {
  const colours = readFileSync(resolve(stylesDir, "theme-colors.css"), "utf8");
  const tokens = blockDeclarations(readFileSync(resolve(stylesDir, "tokens.css"), "utf8"), ":root");
  const dark = blockDeclarations(colours, ":root");
  const light = new Map([...dark, ...blockDeclarations(colours, ':root[data-theme="light"]')]);
  const theme = (declarations: Map<string, string>) =>
    ["color-scheme", ...SKELETON_TOKENS].map((name) => `${name}:${resolveToken(declarations, name)}`).join(";");
  const sizes = SKELETON_SIZES.map((name) => `${name}:${resolveToken(tokens, name)}`).join(";");
  return (
    `:root{${theme(dark)};${sizes}}:root[data-theme="light"]{${theme(light)}}` +
    "html{background:var(--canvas)}body{margin:0;overflow:hidden}#root{width:100vw;height:100vh;overflow:hidden}"
  );
}

function firstFrameStyleSheet(): Plugin {
  const stylesDir = resolve(import.meta.dirname, "src/styles");
  return {
    name: "first-frame-style",
    transformIndexHtml() {
      return [{ tag: "style", children: firstFrameStyle(stylesDir), injectTo: "head" }];
    },
  };
}

// The native build embeds dist/ and serves it from quenza://localhost/, so
// everything must be plain files: no dev server, no inline scripts (the
// content security policy allows only 'self' scripts), no CDN.
export default defineConfig({
  plugins: [zodWithoutEvalProbe(), firstFrameStyleSheet(), react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Fonts and small images stay as files; the policy allows data: images
    // but fonts must come from 'self'.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    sourcemap: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "tests/**/*.test.ts"],
    restoreMocks: true,
    unstubGlobals: true,
    setupFiles: ["src/test/setup.ts"],
    // A hang guard, not a speed limit: on a machine busy with native builds a
    // jsdom test that renders the whole sidebar can take several seconds.
    testTimeout: 20_000,
  },
});
