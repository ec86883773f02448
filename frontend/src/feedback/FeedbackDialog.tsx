import { useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../bridge";
import { hasBridge } from "../bridge/core";
import { openUrl } from "../adapters";
import { clipboardAdapter } from "../adapters/clipboardAdapter";
import { useAuthStore } from "../auth/authStore";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { createBridgedLogger } from "../logging/logger";
import { SUPPORT_EMAIL } from "../settings/cloudAddresses";
import { Modal } from "../ui/Modal";
import {
  CATEGORY_LABELS,
  DETAIL_LIMIT,
  EMAIL_LIMIT,
  MESSAGE_LIMIT,
  buildReport,
  draftProblem,
  initialDraft,
  systemInfo,
  type FeedbackCategory,
  type FeedbackDraft,
  type SystemInfo,
} from "./feedbackReport";
import { FeedbackSendError, sendFeedback, type FeedbackFailureKind, type FeedbackTransport } from "./feedbackSender";
import { feedbackMailLink } from "./mailFallback";

const logger = createBridgedLogger({ module: "Feedback" });

export const FAILURE_REASONS: Record<FeedbackFailureKind, string> = {
  offline: "We could not reach the server. Your message is still here, so you can email it instead:",
  "rate-limited": "That is a few reports in a short time, so the server asked us to wait. You can email it instead:",
  server: "Something went wrong on our side. Your message is still here, so you can email it instead:",
  rejected: "The server would not accept that report. You can email it instead:",
};

type FormState = { kind: "form" } | { kind: "sending" } | { kind: "sent" } | { kind: "failed"; reason: FeedbackFailureKind };

async function collectSystemInfo(): Promise<SystemInfo> {
  let appVersion: string | null = null;
  try {
    appVersion = await invoke<string>("plugin:app|version");
  } catch {
    logger.debug("Could not read the app version for a feedback report");
  }
  const elements = useBoardStore.getState().elements;
  return systemInfo({
    appVersion,
    signedIn: useAuthStore.getState().status === "authenticated",
    boardCount: useAppStore.getState().boards.length,
    imageCount: elements.filter((e) => e.type === "image").length,
    platform: hasBridge() ? window.__QUENZA__?.platform : undefined,
    userAgent: navigator.userAgent,
    language: navigator.language,
  });
}

export interface FeedbackDialogProps {
  prefill?: Partial<FeedbackDraft>;
  onClose(): void;
  transport?: FeedbackTransport;
}

/** "Help & Feedback": a report to the support inbox, or by e-mail when that fails. */
export function FeedbackDialog({ prefill, onClose, transport }: FeedbackDialogProps) {
  const userEmail = useAuthStore((s) => s.profile?.email ?? "");
  const [draft, setDraft] = useState<FeedbackDraft>(() => initialDraft(userEmail, prefill));
  const [state, setState] = useState<FormState>({ kind: "form" });
  const [problem, setProblem] = useState<string | null>(null);
  const [info, setInfo] = useState<SystemInfo | null>(null);
  const [copyNote, setCopyNote] = useState<string | null>(null);
  const [openNote, setOpenNote] = useState<string | null>(null);
  const sending = useRef(false);

  useEffect(() => {
    let live = true;
    collectSystemInfo().then(
      (collected) => live && setInfo(collected),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  // The account's address fills an empty field once it is known.
  useEffect(() => {
    if (userEmail) setDraft((d) => (d.email === "" ? { ...d, email: userEmail } : d));
  }, [userEmail]);

  useEffect(() => {
    if (copyNote !== "Copied") return;
    const timer = setTimeout(() => setCopyNote(null), 2000);
    return () => clearTimeout(timer);
  }, [copyNote]);

  const change = (patch: Partial<FeedbackDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const mailLink = useMemo(() => feedbackMailLink(SUPPORT_EMAIL, draft, draft.includeSystemInfo ? info : null), [draft, info]);

  const send = async () => {
    if (sending.current) return;
    const why = draftProblem(draft);
    setProblem(why);
    if (why) return;
    sending.current = true;
    setState({ kind: "sending" });
    try {
      await sendFeedback(buildReport(draft, info), transport);
      setState({ kind: "sent" });
    } catch (error) {
      setState({ kind: "failed", reason: error instanceof FeedbackSendError ? error.kind : "offline" });
    } finally {
      sending.current = false;
    }
  };

  if (state.kind === "sent")
    return (
      <Modal title="Help & Feedback" testId="feedback-dialog" onClose={onClose} footer={<button type="button" className="btn btn-sm btn-primary" onClick={onClose}>Close</button>}>
        <p className="text-sm" data-testid="feedback-sent">
          Thank you. Your message is on its way to our support inbox.
        </p>
      </Modal>
    );

  const isBug = draft.category === "bug";
  return (
    <Modal
      title="Help & Feedback"
      testId="feedback-dialog"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-primary" data-testid="feedback-send" disabled={state.kind === "sending"} onClick={() => void send()}>
            {state.kind === "sending" ? "Sending..." : state.kind === "failed" ? "Try again" : "Send"}
          </button>
        </>
      }
    >
      <div className="space-y-3 text-sm">
        <fieldset>
          <legend className="mb-1 font-medium">What is this about?</legend>
          <div className="flex flex-wrap gap-3">
            {(Object.keys(CATEGORY_LABELS) as FeedbackCategory[]).map((c) => (
              <label key={c} className="flex items-center gap-1">
                <input type="radio" name="feedback-category" checked={draft.category === c} onChange={() => change({ category: c })} /> {CATEGORY_LABELS[c]}
              </label>
            ))}
          </div>
        </fieldset>
        <label className="block">
          <span className="font-medium">What happened?</span>
          <textarea
            data-testid="feedback-message"
            rows={5}
            maxLength={MESSAGE_LIMIT}
            aria-invalid={problem ? true : undefined}
            className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1"
            value={draft.message}
            onChange={(e) => change({ message: e.target.value })}
          />
        </label>
        {isBug && (
          <>
            <label className="block">
              <span className="font-medium">Steps to reproduce</span>
              <textarea rows={3} maxLength={DETAIL_LIMIT} className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1" value={draft.stepsToReproduce} onChange={(e) => change({ stepsToReproduce: e.target.value })} />
            </label>
            <label className="block">
              <span className="font-medium">What did you expect?</span>
              <textarea rows={2} maxLength={DETAIL_LIMIT} className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1" value={draft.expectedResult} onChange={(e) => change({ expectedResult: e.target.value })} />
            </label>
          </>
        )}
        <label className="block">
          <span className="font-medium">Your email (optional)</span>
          <input type="email" data-testid="feedback-email" maxLength={EMAIL_LIMIT} className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1" value={draft.email} onChange={(e) => change({ email: e.target.value })} />
          <span className="text-xs text-text-secondary">Leave it blank to report anonymously. We will not be able to reply.</span>
        </label>
        {draft.email.trim() !== "" && (
          <label className="flex items-center gap-2">
            <input type="checkbox" role="switch" checked={draft.mayContact} onChange={(e) => change({ mayContact: e.target.checked })} /> You may contact me about this
          </label>
        )}
        <div>
          <label className="flex items-center gap-2">
            <input type="checkbox" role="switch" data-testid="feedback-system-info" checked={draft.includeSystemInfo} onChange={(e) => change({ includeSystemInfo: e.target.checked })} /> Include system info
          </label>
          <p className="text-xs text-text-secondary">Off by default. Never your board names, file paths or images.</p>
          <details>
            <summary className="cursor-pointer text-xs">See exactly what would be sent</summary>
            <pre className="overflow-auto whitespace-pre-wrap text-xs">{info ? JSON.stringify(info, null, 2) : "Nothing could be collected on this device."}</pre>
          </details>
        </div>
        {problem && (
          <p role="alert" className="text-error" data-testid="feedback-problem">
            {problem}
          </p>
        )}
        {state.kind === "failed" && (
          <div role="alert" className="rounded-md border border-border p-2" data-testid="feedback-failed" data-kind={state.reason}>
            <p>{FAILURE_REASONS[state.reason]}</p>
            <div className="mt-1 flex items-center gap-2">
              <code className="select-all">{SUPPORT_EMAIL}</code>
              <button
                type="button"
                className="btn btn-sm btn-ghost"
                onClick={() =>
                  clipboardAdapter.writeText(SUPPORT_EMAIL).then(
                    () => setCopyNote("Copied"),
                    () => setCopyNote("Could not copy automatically. Select the address above instead."),
                  )
                }
              >
                {copyNote === "Copied" ? "Copied" : "Copy"}
              </button>
              <button
                type="button"
                className="btn btn-sm btn-ghost"
                onClick={() => {
                  setOpenNote(null);
                  openUrl(mailLink).catch(() => setOpenNote("No mail app opened. Copy the address above and use whatever you normally send mail with."));
                }}
              >
                Open in mail app
              </button>
            </div>
            {copyNote && copyNote !== "Copied" && <p className="text-xs">{copyNote}</p>}
            {openNote && <p className="text-xs">{openNote}</p>}
          </div>
        )}
      </div>
    </Modal>
  );
}
