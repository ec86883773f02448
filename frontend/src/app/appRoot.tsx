// First, so that its rules come before those a component's module brings.
import "../styles/index.css";
import "./zodConfig";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AdapterProvider, createDesktopAdapters } from "../adapters";
import { FeedbackDialog } from "../feedback";
import { installSvgDataSourcePolicy } from "../images/dataSourcePolicy";
import { bindOnboardingStore } from "../milestones/onboardingStore";
import { createRealtimeAdapter, listenAuthTokenChanged } from "../realtime/desktopRealtimeAdapter";
import { createLazyClient, loadDesktopRealtimeClient } from "../realtime/realtimeClient";
import { App } from "./App";
import { preloadFonts } from "../ui/fontPreload";
import { registerCrashFeedbackForm } from "./crashFeedback";
import { ErrorBoundary } from "./ErrorBoundary";

// The application's own chunk, which the page's entry loads once the shell's
// skeleton is on screen (main.tsx). Its module start is the rest of the
// bootstrap, before the application renders.

// The desktop build has no back-button bridge (that is for phones). The
// skeleton draws no text, so the fonts are asked for here, after its frame.
void preloadFonts();
bindOnboardingStore();
// Every SVG that reaches a board as a data URL is sanitised on the way in.
installSvgDataSourcePolicy();
// The crash screen's "Report this problem" opens the feedback form.
registerCrashFeedbackForm(FeedbackDialog);

const adapters = {
  ...createDesktopAdapters(),
  // The realtime client runs over the native socket commands once the core
  // has named the project.
  realtime: createRealtimeAdapter(createLazyClient(loadDesktopRealtimeClient), { onAuthTokenChanged: listenAuthTokenChanged }),
};

/** The application in the page's root; its first render takes the skeleton's place. */
export function renderApp(root: HTMLElement): void {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <AdapterProvider adapters={adapters}>
          <App />
        </AdapterProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}
