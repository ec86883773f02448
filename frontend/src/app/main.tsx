import { startPage } from "./startPage";

// The page's entry holds the shell's skeleton alone: the application (React,
// its stores, the canvas, the dialogs, the cloud) is a chunk of its own that
// loads once the skeleton's frame is on screen. The stylesheet is the
// application's too (appRoot.tsx): the first frame needs only the document's
// own small style sheet, and the application's chunk runs once the full one
// has loaded, so the application is never drawn without it.

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("The page has no #root element");

void startPage(rootElement, () => import("./appRoot").then((m) => m.renderApp));
