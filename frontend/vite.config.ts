/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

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

// The native build embeds dist/ and serves it from quenza://localhost/, so
// everything must be plain files: no dev server, no inline scripts (the
// content security policy allows only 'self' scripts), no CDN.
export default defineConfig({
  plugins: [zodWithoutEvalProbe(), react(), tailwindcss()],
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
