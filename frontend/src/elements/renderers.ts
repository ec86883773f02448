import { installElementKinds } from "./registry";

/** Each kind's own drawing replaces the canvas's plain stand-in for it. */
export function installElementRenderers(): void {
  installElementKinds();
}
