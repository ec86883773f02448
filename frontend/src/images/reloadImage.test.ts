import { describe, expect, it } from "vitest";
import type { LoaderImageElement } from "./progressiveLoader";
import { answerImageReloads, reloadImageElement } from "./reloadImage";

const box = { x: 0, y: 0, width: 10, height: 10 };
const elements: LoaderImageElement[] = [
  { id: "pic", type: "image", src: "pic.png", ...box },
  { id: "waiting", type: "image", src: "", isPlaceholder: true, ...box },
  { id: "text", type: "note", ...box },
];

describe("reload requests", () => {
  it.each([
    ["an image is loaded again", "pic", ["pic.png"]],
    ["a placeholder has no file to load", "waiting", []],
    ["another kind is not an image", "text", []],
    ["an id not on the board reloads nothing", "gone", []],
  ])("%s", (_name, id, expected) => {
    const reloaded: (string | undefined)[] = [];
    const stop = answerImageReloads(() => elements, (el) => void reloaded.push(el.src));
    reloadImageElement(id);
    stop();
    reloadImageElement(id);
    expect(reloaded).toEqual(expected);
  });
});
