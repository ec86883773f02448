import { useEffect, useRef } from "react";
import { LivePill } from "../realtime/LivePill";
import { RemoteCursorLayer } from "../realtime/RemoteCursorLayer";
import { useBoardCollaboration } from "../realtime/useBoardCollaboration";
import { useRealtimeSync } from "../realtime/useRealtimeSync";
import { useAdapters } from "../adapters";
import { sidebarStateForWindow, useAppStore } from "../boards/appStore";
import { useAutoSave } from "../boards/autoSave";
import { useBoardStore } from "../boards/boardStore";
import { installCloseGuard } from "../boards/closeGuard";
import { Header } from "../header/Header";
import { ToastArea } from "../ui/ToastArea";
import { ChecklistPanel } from "../onboarding/ChecklistPanel";
import { TipCard } from "../onboarding/TipCard";
import { WelcomeScreen } from "../onboarding/WelcomeScreen";
import { useWelcomeGate } from "../onboarding/welcomeGate";
import { useIsNarrowWindow } from "../platform/platform";
import { useSettingsStore } from "../settings/settingsStore";
import { Sidebar } from "../sidebar/Sidebar";
import { SidebarDrawer } from "../sidebar/SidebarDrawer";
import { BoardCanvas } from "../canvas/BoardCanvas";
import { installConversionTracking } from "../images/imageConversions";
import { AppShell, CompactHidden } from "./AppShell";
import { Dialogs } from "./Dialogs";
import { checkAuthStatus, useAuthTokenChanges, useStaleSessionRecovery } from "../auth/useDesktopAuth";
import { UnsavedChangesDialog } from "./UnsavedChangesDialog";
import { SaveProblemBanner } from "./SaveProblemBanner";
import { KeptAsideNotice } from "./KeptAsideNotice";
import { scheduleOrphanImageCleanup } from "./orphanImageCleanup";
import { applyNativeTheme, applyThemeAttribute } from "../ui/theme";
import { CompactBar } from "../window";
import { useWindowFeatures } from "./useWindowFeatures";
import { UpdateNotice } from "../updates";
import { FirstSyncOverlay, useCloudSync } from "../cloudsync";
import { useAutoRepublish } from "../publishing";
import { useInitialImageSizeSync } from "../account";
import { useAuthStore } from "../auth/authStore";
import { startThumbnailBackfill } from "../images/cloudThumbnailBackfill";

/** Cloud thumbnails for opened boards, while a cloud account stands behind the command. */
function useCloudThumbnailBackfill(): void {
  const signedIn = useAuthStore((s) => s.status === "authenticated");
  useEffect(() => (signedIn ? startThumbnailBackfill() : undefined), [signedIn]);
}

/** The sidebar follows the window: closed when it turns narrow, the stored preference when it widens again. */
function useSidebarFollowsWindow(narrow: boolean): void {
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const app = useAppStore.getState();
    if (narrow) {
      if (app.sidebarOpen) useAppStore.setState({ sidebarOpen: false });
    } else {
      const preferred = sidebarStateForWindow();
      if (preferred !== app.sidebarOpen && !app.compactMode) useAppStore.setState({ sidebarOpen: preferred });
    }
  }, [narrow]);
}

/** The grid settings drive the canvas grid. */
function useGridFromSettings(): void {
  const showGrid = useSettingsStore((s) => s.settings.showGrid);
  const gridSize = useSettingsStore((s) => s.settings.gridSize);
  useEffect(() => {
    useBoardStore.getState().setGridEnabled(showGrid);
    useBoardStore.getState().setGridSize(gridSize);
  }, [showGrid, gridSize]);
}

export function App() {
  const { imageStorage } = useAdapters();
  const theme = useAppStore((s) => s.theme);
  const { flags: windowFlags, onSeeThroughRects } = useWindowFeatures();
  const compact = windowFlags.compactLayout;
  const narrow = useIsNarrowWindow();
  useSidebarFollowsWindow(narrow);
  useGridFromSettings();
  useWelcomeGate();

  useEffect(() => {
    installConversionTracking();
    scheduleOrphanImageCleanup(imageStorage);
  }, [imageStorage]);

  useEffect(() => {
    applyThemeAttribute(theme);
    applyNativeTheme(theme);
  }, [theme]);

  const { savedGeneration } = useAutoSave({ delay: 500 });
  useAutoRepublish(savedGeneration);
  useInitialImageSizeSync();
  useCloudThumbnailBackfill();
  useEffect(() => installCloseGuard(), []);
  useEffect(() => {
    checkAuthStatus().catch((e) => console.warn("[App] Auth status check failed:", e));
  }, []);
  useStaleSessionRecovery();
  useAuthTokenChanges();
  useRealtimeSync();
  useBoardCollaboration();
  useCloudSync();

  return (
    <AppShell
      banner={
        <>
          <SaveProblemBanner />
          <KeptAsideNotice />
        </>
      }
      sidebar={
        narrow ? null : (
          <CompactHidden hidden={compact}>
            <Sidebar />
          </CompactHidden>
        )
      }
      header={
        <CompactHidden hidden={compact}>
          <Header />
        </CompactHidden>
      }
      canvas={
        <>
          <BoardCanvas seeThrough={windowFlags.seeThroughActive} onSeeThroughRects={onSeeThroughRects} />
          <RemoteCursorLayer />
          <WelcomeScreen />
        </>
      }
      footer={compact ? <CompactBar /> : <LivePill />}
      transparentBackground={windowFlags.transparentSeeThrough}
      overlays={
        <>
          {narrow && <SidebarDrawer />}
          {!compact && <UpdateNotice />}
          {!compact && <ChecklistPanel />}
          <TipCard />
          <FirstSyncOverlay />
          <Dialogs />
          <UnsavedChangesDialog />
          <ToastArea theme={theme} />
        </>
      }
    />
  );
}
