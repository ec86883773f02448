// Paints the sample board's eight pictures in Chromium and writes them as
// WebP data URLs into assets.ts. Run from frontend/: node src/images/sampleAssets/generate.mjs
import { writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";

const executablePath = process.env.QUENZA_CHROMIUM || execFileSync("which", ["chromium"], { encoding: "utf8" }).trim();
const browser = await chromium.launch({ executablePath, args: ["--disable-gpu"] });
const page = await browser.newPage();
const pictures = await page.evaluate(() => {
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const make = (w, h, paint, quality = 0.7) => {
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext("2d");
    paint(g, w, h);
    return canvas.toDataURL("image/webp", quality);
  };
  const circle = (g, x, y, r, color) => {
    g.fillStyle = color;
    g.beginPath();
    g.arc(x, y, r, 0, Math.PI * 2);
    g.fill();
  };
  return [
    ["dusk-field", make(1200, 800, (g, w, h) => {
      const sky = g.createLinearGradient(0, 0, 0, h);
      sky.addColorStop(0, "#24123a");
      sky.addColorStop(0.55, "#7a3b6a");
      sky.addColorStop(1, "#f29a4a");
      g.fillStyle = sky;
      g.fillRect(0, 0, w, h);
    })],
    ["sand-texture", make(900, 1200, (g, w, h) => {
      g.fillStyle = "#dac8a6";
      g.fillRect(0, 0, w, h);
      for (let i = 0; i < 9000; i++) {
        g.fillStyle = random() < 0.5 ? "rgba(120,95,60,0.28)" : "rgba(255,250,235,0.32)";
        g.fillRect(Math.floor(random() * w), Math.floor(random() * h), 4, 4);
      }
    }, 0.15)],
    ["clay-palette", make(1000, 420, (g, w, h) => {
      g.fillStyle = "#f6efe4";
      g.fillRect(0, 0, w, h);
      ["#5a3826", "#8b5a3b", "#b8825a", "#dcb58e", "#f2e2cb"].forEach((c, i) => {
        g.fillStyle = c;
        g.fillRect(40 + i * 188, 60, 168, h - 120);
      });
    })],
    ["soft-circles", make(1000, 1000, (g, w, h) => {
      g.fillStyle = "#f3f0e9";
      g.fillRect(0, 0, w, h);
      circle(g, 400, 420, 260, "rgba(90,140,220,0.45)");
      circle(g, 620, 440, 240, "rgba(110,190,140,0.45)");
      circle(g, 510, 640, 250, "rgba(250,170,130,0.50)");
    })],
    ["horizon-bands", make(1200, 600, (g, w, h) => {
      ["#cdd6df", "#aebccb", "#8d9fb1", "#6c8092", "#4d6072", "#303c48"].forEach((c, i, all) => {
        g.fillStyle = c;
        g.fillRect(0, (i * h) / all.length, w, h / all.length + 1);
      });
    })],
    ["ink-wash", make(800, 1000, (g, w, h) => {
      g.fillStyle = "#ffffff";
      g.fillRect(0, 0, w, h);
      for (const [x, y, r, a] of [[260, 300, 200, 0.35], [520, 560, 240, 0.25], [330, 760, 150, 0.3], [600, 220, 120, 0.2]]) {
        const blot = g.createRadialGradient(x, y, 0, x, y, r);
        blot.addColorStop(0, `rgba(60,60,66,${a})`);
        blot.addColorStop(1, "rgba(60,60,66,0)");
        g.fillStyle = blot;
        g.fillRect(0, 0, w, h);
      }
    })],
    ["grid-study", make(1000, 1000, (g, w, h) => {
      g.fillStyle = "#1e2227";
      g.fillRect(0, 0, w, h);
      const colors = ["#56677a", "#2f8f8a", "#c4623f", "#d8c39a", "#f1e9da"];
      for (let row = 0; row < 5; row++) for (let col = 0; col < 5; col++) {
        g.fillStyle = colors[(row * 2 + col) % colors.length];
        g.fillRect(70 + col * 176, 70 + row * 176, 150, 150);
      }
    })],
    ["arc-study", make(1200, 800, (g, w, h) => {
      g.fillStyle = "#f4ecdc";
      g.fillRect(0, 0, w, h);
      g.lineWidth = 46;
      ["#e8872f", "#c8402f", "#23345e", "#2f8f8a"].forEach((c, i) => {
        g.strokeStyle = c;
        g.beginPath();
        g.arc(w / 2, h, 520 - i * 90, Math.PI, 0);
        g.stroke();
      });
    })],
  ];
});
await browser.close();

const lines = pictures.map(([id, url]) => `  { id: "${id}", url: "${url}", mimeType: "image/webp" },`);
const sizes = pictures.map(([id, url]) => `${id}: ${Math.round((url.length - 23) * 0.75 / 1024)} KB`);
writeFileSync(
  new URL("./assets.ts", import.meta.url),
  `// Written by generate.mjs next to this file; the sample board's pictures.\nimport type { SampleImageAsset } from "../sampleBoard";\n\nexport const SAMPLE_IMAGE_ASSETS: readonly SampleImageAsset[] = [\n${lines.join("\n")}\n];\n`,
);
console.log(sizes.join("\n"));
