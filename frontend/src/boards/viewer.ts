import type { Viewer } from "./boardOrder";

// Sign-in arrives with the account features; until then every board on this
// device belongs to nobody in particular and the viewer is "no account".
let currentViewer: Viewer = null;

export function getViewerId(): Viewer {
  return currentViewer;
}

export function setViewerId(viewer: Viewer): void {
  currentViewer = viewer;
}
