import "./zodConfig";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AdapterProvider, createDesktopAdapters } from "../adapters";
import { App } from "./App";
import { ErrorBoundary } from "./ErrorBoundary";
import { preloadFonts } from "../ui/fontPreload";
import { installSvgDataSourcePolicy } from "../images/dataSourcePolicy";
import { bindOnboardingStore } from "../milestones/onboardingStore";
import { createRealtimeAdapter, listenAuthTokenChanged } from "../realtime/desktopRealtimeAdapter";
import { createLazyClient, loadDesktopRealtimeClient } from "../realtime/realtimeClient";
import "../styles/index.css";
import { FeedbackDialog } from "../feedback";
import { registerCrashFeedbackForm } from "./crashFeedback";

// The desktop build has no back-button bridge (that is for phones).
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

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("The page has no #root element");

createRoot(rootElement).render(
  <StrictMode>
    <ErrorBoundary>
      <AdapterProvider adapters={adapters}>
        <App />
      </AdapterProvider>
    </ErrorBoundary>
  </StrictMode>,
);
