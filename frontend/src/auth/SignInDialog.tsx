import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { Modal, ModalAction } from "../ui/Modal";
import { emailError, failureText, newPasswordError, PASSWORD_RULES } from "./authTexts";
import { cancelOAuthSignIn, resetPassword, signIn, signInWithOAuth, signUp } from "./useDesktopAuth";

type Mode = { kind: "auth" } | { kind: "reset" } | { kind: "confirmation-pending"; email: string };
type Tab = "signin" | "signup";

const TITLES = { auth: "Sign in to sync", reset: "Reset your password", "confirmation-pending": "Confirm your email" };
const DESCRIPTIONS = {
  auth: "Sign in or create an account to enable cloud sync features including syncing across devices and an automatic cloud backup.",
  reset: "Enter your email address to receive a password reset link.",
  "confirmation-pending": "Your account has been created. Open the confirmation link we emailed you, then sign in.",
};

function Field({ label, type, value, error, disabled, onChange, testId, autoComplete }: {
  label: string; type: string; value: string; error?: string | null; disabled: boolean; onChange(v: string): void; testId: string; autoComplete?: string;
}) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      {label}
      <input
        data-testid={testId}
        className="input rounded border border-border bg-surface px-2 py-1"
        type={type}
        value={value}
        disabled={disabled}
        autoComplete={autoComplete}
        aria-invalid={error ? true : undefined}
        onChange={(e) => onChange(e.target.value)}
      />
      {error && <span role="alert" className="text-xs text-red-600">{error}</span>}
    </label>
  );
}

function PasswordForm({ tab, onDone }: { tab: Tab; onDone(result: { confirmationEmail?: string }): void }) {
  const formId = useId();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [errors, setErrors] = useState<Record<string, string | null>>({});
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const signingUp = tab === "signup";

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const next: Record<string, string | null> = {
      email: emailError(email),
      password: signingUp ? newPasswordError(password) : password === "" ? "Password is required" : null,
    };
    if (signingUp) next.confirm = confirm === "" ? "Please confirm your password" : confirm !== password ? "Passwords do not match" : null;
    setErrors(next);
    if (Object.values(next).some(Boolean)) return;
    setBusy(true);
    setFailure(null);
    const trimmed = email.trim();
    const result = signingUp ? await signUp(trimmed, password) : await signIn(trimmed, password);
    setBusy(false);
    if (!result.success) {
      setFailure(failureText(result.error));
      return;
    }
    onDone(result.requiresEmailConfirmation ? { confirmationEmail: result.email ?? trimmed } : {});
  };

  return (
    <form id={formId} className="flex flex-col gap-3" onSubmit={(e) => void submit(e)} noValidate data-testid={`${tab}-form`}>
      {failure && <div role="alert" data-testid="auth-failure" className="rounded border border-red-400 p-2 text-sm">{failure}</div>}
      <Field label="Email" type="email" testId="auth-email" autoComplete="email" value={email} error={errors.email} disabled={busy} onChange={(v) => { setEmail(v); setErrors({ ...errors, email: null }); }} />
      <Field label="Password" type="password" testId="auth-password" autoComplete={signingUp ? "new-password" : "current-password"} value={password} error={errors.password} disabled={busy} onChange={(v) => { setPassword(v); setErrors({ ...errors, password: null }); }} />
      {signingUp && (
        <>
          <ul className="text-xs text-text-secondary">
            {PASSWORD_RULES.map((r) => (
              <li key={r.label}>{r.met(password) ? "✓" : "○"} {r.label}</li>
            ))}
          </ul>
          <Field label="Confirm Password" type="password" testId="auth-confirm" autoComplete="new-password" value={confirm} error={errors.confirm} disabled={busy} onChange={(v) => { setConfirm(v); setErrors({ ...errors, confirm: null }); }} />
        </>
      )}
      <ModalAction>
        <button type="submit" form={formId} data-testid="auth-submit" className="btn btn-primary" disabled={busy}>
          {signingUp ? (busy ? "Creating account..." : "Sign up") : busy ? "Signing in..." : "Sign in"}
        </button>
      </ModalAction>
    </form>
  );
}

function ProviderButtons({ onSignedIn }: { onSignedIn(): void }) {
  const attempt = useRef(0);
  const [waiting, setWaiting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const reset = (e: PageTransitionEvent) => {
      if (e.persisted) {
        attempt.current++;
        setWaiting(false);
      }
    };
    window.addEventListener("pageshow", reset);
    return () => {
      window.removeEventListener("pageshow", reset);
      if (waitingRef.current) void cancelOAuthSignIn();
    };
  }, []);
  const waitingRef = useRef(false);
  waitingRef.current = waiting;

  const start = async () => {
    const mine = ++attempt.current;
    setFailure(null);
    setWaiting(true);
    const result = await signInWithOAuth("google");
    if (mine !== attempt.current) return;
    setWaiting(false);
    if (result.success) onSignedIn();
    else if (result.error) setFailure(result.error);
  };
  const cancel = () => {
    attempt.current++;
    setWaiting(false);
    void cancelOAuthSignIn();
    setTimeout(() => button.current?.focus(), 0);
  };

  return (
    <div className="flex flex-col gap-2">
      {failure && <div role="alert" data-testid="oauth-failure" className="text-sm text-red-600">{failure}</div>}
      {waiting ? (
        <div className="flex items-center justify-between text-sm" data-testid="oauth-waiting">
          <span>Finish signing in with Google in your browser…</span>
          <button type="button" className="btn btn-secondary" onClick={cancel}>Cancel</button>
        </div>
      ) : (
        <button ref={button} type="button" data-testid="oauth-google" className="btn btn-secondary flex items-center justify-center gap-2" onClick={() => void start()}>
          <svg width="16" height="16" viewBox="0 0 48 48" aria-hidden>
            <path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9 3.6l6.7-6.7C35.6 2.5 30.2 0 24 0 14.6 0 6.6 5.4 2.7 13.3l7.8 6.1C12.4 13.6 17.7 9.5 24 9.5z" />
            <path fill="#4285F4" d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.3-4.6 6.9l7.4 5.7c4.3-4 6.9-9.9 6.9-17.1z" />
            <path fill="#FBBC05" d="M10.5 28.6c-.5-1.4-.8-3-.8-4.6s.3-3.2.8-4.6l-7.8-6.1C1 16.6 0 20.2 0 24s1 7.4 2.7 10.7l7.8-6.1z" />
            <path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.4-5.7c-2.1 1.4-4.8 2.3-8.5 2.3-6.3 0-11.6-4.1-13.5-9.9l-7.8 6.1C6.6 42.6 14.6 48 24 48z" />
          </svg>
          Continue with Google
        </button>
      )}
      <div className="text-center text-xs text-text-secondary">or</div>
    </div>
  );
}

function ResetForm({ onBack }: { onBack(): void }) {
  const formId = useId();
  const [email, setEmail] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (sentTo)
    return (
      <div className="flex flex-col gap-2 text-sm">
        <h3 className="font-semibold">Check your email</h3>
        <p>We've sent a password reset link to {sentTo}. Please check your inbox and spam folder.</p>
        <button type="button" className="btn btn-secondary" onClick={onBack}>Back to sign in</button>
      </div>
    );
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const bad = emailError(email);
    setError(bad);
    if (bad) return;
    setBusy(true);
    const result = await resetPassword(email.trim());
    setBusy(false);
    if (result.success) setSentTo(email.trim());
    else setFailure(failureText(result.error));
  };
  return (
    <form id={formId} className="flex flex-col gap-3" onSubmit={(e) => void submit(e)} noValidate>
      {failure && <div role="alert" className="rounded border border-red-400 p-2 text-sm">{failure}</div>}
      <p className="text-sm">Enter your email address and we'll send you a link to reset your password.</p>
      <Field label="Email" type="email" testId="reset-email" value={email} error={error} disabled={busy} onChange={(v) => { setEmail(v); setError(null); }} />
      <ModalAction>
        <button type="submit" form={formId} className="btn btn-primary" disabled={busy}>{busy ? "Sending..." : "Send reset link"}</button>
      </ModalAction>
      <button type="button" className="btn btn-ghost" onClick={onBack}>Back to sign in</button>
    </form>
  );
}

export function SignInDialog({ initialTab = "signin", onClose }: { initialTab?: Tab; onClose(): void }) {
  const [mode, setMode] = useState<Mode>({ kind: "auth" });
  const [tab, setTab] = useState<Tab>(initialTab);
  return (
    <Modal
      title={TITLES[mode.kind]}
      testId="sign-in-dialog"
      onClose={onClose}
      footer={<button type="button" className="btn btn-ghost" onClick={onClose}>Stay local</button>}
    >
      <p className="sr-only">{DESCRIPTIONS[mode.kind]}</p>
      {mode.kind === "auth" && (
        <div className="flex flex-col gap-4">
          <div className="rounded border border-border p-3 text-sm">
            <p className="font-medium">Enable cloud sync to:</p>
            <ul className="ml-4 list-disc">
              <li>Sync across devices</li>
              <li>Automatic cloud backup</li>
              <li>Your data is encrypted</li>
            </ul>
          </div>
          <ProviderButtons onSignedIn={onClose} />
          <div role="tablist" className="flex gap-2">
            {(["signin", "signup"] as const).map((t) => (
              <button key={t} role="tab" type="button" aria-selected={tab === t} data-testid={`tab-${t}`} className={`btn ${tab === t ? "btn-primary" : "btn-ghost"}`} onClick={() => setTab(t)}>
                {t === "signin" ? "Sign In" : "Sign Up"}
              </button>
            ))}
          </div>
          <PasswordForm
            key={tab}
            tab={tab}
            onDone={(r) => (r.confirmationEmail ? setMode({ kind: "confirmation-pending", email: r.confirmationEmail }) : onClose())}
          />
          {tab === "signin" && (
            <button type="button" className="btn btn-ghost text-sm" onClick={() => setMode({ kind: "reset" })}>Forgot password?</button>
          )}
        </div>
      )}
      {mode.kind === "reset" && <ResetForm onBack={() => setMode({ kind: "auth" })} />}
      {mode.kind === "confirmation-pending" && (
        <div className="flex flex-col gap-2 text-sm" data-testid="confirmation-pending">
          <h3 className="font-semibold">Check your email</h3>
          <p>We've sent a confirmation link to <b>{mode.email}</b></p>
          <p>Please click the link in the email to confirm your account and get started.</p>
          <p className="font-medium">What's next?</p>
          <ol className="ml-4 list-decimal">
            <li>Open your email inbox</li>
            <li>Look for an email from Quenza</li>
            <li>Click the confirmation link</li>
            <li>Return here to sign in</li>
          </ol>
          <p>Don't see the email? Check your spam folder.</p>
          <button type="button" className="btn btn-secondary" onClick={() => { setMode({ kind: "auth" }); setTab("signin"); }}>Back to sign in</button>
        </div>
      )}
    </Modal>
  );
}
