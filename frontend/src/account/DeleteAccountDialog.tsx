import { useEffect, useRef, useState } from "react";
import { cancelOAuthSignIn, reauthenticateWithOAuth } from "../auth/useDesktopAuth";
import { Modal } from "../ui/Modal";
import { DELETION_TEXTS, EdgeFunctionError, PROVIDER_LABELS, failureText, readDeletionRequest, type Confirmation, type DeletionRequest, type EdgeFunctionCall } from "./edgeFunctions";

const TOO_LATE = "Too much time has passed since you signed in. Please sign in again to confirm.";

export interface DeleteAccountDialogProps {
  confirmation: Confirmation;
  email: string | null;
  call: EdgeFunctionCall;
  onScheduled(request: DeletionRequest | null): void;
  onClose(): void;
}

/** "Delete Your Account?": what goes, when, and the confirmation by password or by signing in again. */
export function DeleteAccountDialog({ confirmation, email, call, onScheduled, onClose }: DeleteAccountDialogProps) {
  const [password, setPassword] = useState("");
  const [step, setStep] = useState<"signin" | "confirm">("signin");
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const attempts = useRef(0);
  const reauthRunning = useRef(false);

  useEffect(
    () => () => {
      if (reauthRunning.current) void cancelOAuthSignIn();
    },
    [],
  );

  const close = () => {
    attempts.current++;
    setPassword("");
    setError(null);
    setStep("signin");
    onClose();
  };

  const reauth = async (provider: keyof typeof PROVIDER_LABELS) => {
    const mine = ++attempts.current;
    setError(null);
    reauthRunning.current = true;
    const result = await reauthenticateWithOAuth(provider);
    reauthRunning.current = false;
    if (mine !== attempts.current) return;
    if (result.success) setStep("confirm");
    else if (result.error) setError(result.error);
  };

  const remove = async () => {
    setDeleting(true);
    setError(null);
    try {
      const body = confirmation.method === "password" ? JSON.stringify({ password }) : "{}";
      const answer = await call("delete-my-data", "POST", body);
      setPassword("");
      onScheduled(readDeletionRequest(answer));
    } catch (failure) {
      if (failure instanceof EdgeFunctionError && failure.code === "REAUTH_REQUIRED") {
        setStep("signin");
        setError(TOO_LATE);
      } else setError(failureText(failure, DELETION_TEXTS, "Deletion request failed"));
    } finally {
      setDeleting(false);
    }
  };

  const canDelete = !deleting && (confirmation.method === "password" ? password !== "" : step === "confirm");
  const providers = confirmation.method === "reauth" ? confirmation.providers : [];
  return (
    <Modal
      title="Delete Your Account?"
      testId="delete-account-dialog"
      onClose={close}
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" onClick={close}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-danger" data-testid="delete-account-confirm" disabled={!canDelete} onClick={() => void remove()}>
            {deleting ? "Deleting..." : "Delete My Account"}
          </button>
        </>
      }
    >
      <div className="space-y-3 text-sm">
        <div>
          <p className="font-medium">This will permanently delete:</p>
          <ul className="list-disc pl-5">
            <li>All your boards and their contents</li>
            <li>All uploaded images</li>
            <li>Your account and profile data</li>
          </ul>
        </div>
        <div>
          <p className="font-medium">Timeline:</p>
          <ul className="list-disc pl-5">
            <li>Day 0: Deletion requested</li>
            <li>Day 30: Cool-off period ends, data soft-deleted</li>
            <li>Day 90: All data permanently removed</li>
          </ul>
        </div>
        {confirmation.method === "password" ? (
          <label className="block">
            <span>Enter your password to confirm</span>
            <input
              type="password"
              autoComplete="current-password"
              placeholder="Your password"
              data-testid="delete-account-password"
              className="mt-1 block w-full rounded-md border border-input bg-surface px-2 py-1"
              value={password}
              onChange={(e) => {
                setPassword(e.target.value);
                setError(null);
              }}
            />
          </label>
        ) : step === "confirm" ? (
          <p>You signed in again{email ? ` as ${email}` : ""}. Select Delete My Account to schedule the deletion.</p>
        ) : providers.length === 0 ? (
          <p>
            Your account doesn't use a password, and none of its sign-in methods can be confirmed here. Set a password for your account first, then use it to confirm the deletion.
          </p>
        ) : (
          <div className="space-y-2">
            {error === TOO_LATE && <p className="text-error">{TOO_LATE}</p>}
            <p>
              Your account signs in with {providers.map((p) => PROVIDER_LABELS[p]).join(" or ")}. To confirm it's you, sign in again. You'll be asked once more before anything is deleted.
            </p>
            {providers.map((p) => (
              <button key={p} type="button" className="btn btn-sm btn-secondary" onClick={() => void reauth(p)}>
                Sign in again with {PROVIDER_LABELS[p]}
              </button>
            ))}
          </div>
        )}
        {error && error !== TOO_LATE && (
          <p role="alert" className="text-error" data-testid="delete-account-error">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
