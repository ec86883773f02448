import "../styles/index.css";
import { startPage } from "./startPage";

// The page's entry holds the shell's skeleton alone: the application (React,
// its stores, the canvas, the dialogs, the cloud) is a chunk of its own that
// loads once the skeleton's frame is on screen.

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("The page has no #root element");

void startPage(rootElement, () => import("./appRoot").then((m) => m.renderApp));
