import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "./ErrorBoundary";
import { preloadFonts } from "../ui/fontPreload";
import { StartupShell } from "./StartupShell";
import "../styles/index.css";

// The page's entry holds the shell's skeleton alone: the application (its
// stores, the canvas, the dialogs, the cloud) is a chunk of its own that
// loads once the skeleton's frame is on screen.
const loadApp = () => import("./appRoot").then((m) => m.AppRoot);

// The desktop build has no back-button bridge (that is for phones).
void preloadFonts();

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("The page has no #root element");

createRoot(rootElement).render(
  <StrictMode>
    <ErrorBoundary>
      <StartupShell load={loadApp} />
    </ErrorBoundary>
  </StrictMode>,
);
