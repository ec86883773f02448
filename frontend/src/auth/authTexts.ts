// What the account forms check and show.

export const MIN_PASSWORD_LENGTH = 12;
const EMAIL = /^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$/;

export function isValidEmail(email: string): boolean {
  return !/\s/.test(email) && EMAIL.test(email);
}

export function emailError(email: string): string | null {
  if (email.trim() === "") return "Email is required";
  if (!isValidEmail(email.trim())) return "Please enter a valid email address";
  return null;
}

export const PASSWORD_RULES: { label: string; message: string; met(p: string): boolean }[] = [
  {
    label: `At least ${MIN_PASSWORD_LENGTH} characters`,
    message: `Password must be at least ${MIN_PASSWORD_LENGTH} characters`,
    met: (p) => [...p].length >= MIN_PASSWORD_LENGTH,
  },
  { label: "One uppercase letter", message: "Password must contain at least one uppercase letter", met: (p) => /[A-Z]/.test(p) },
  { label: "One lowercase letter", message: "Password must contain at least one lowercase letter", met: (p) => /[a-z]/.test(p) },
  { label: "One number", message: "Password must contain at least one number", met: (p) => /[0-9]/.test(p) },
];

export function newPasswordError(password: string): string | null {
  if (password === "") return "Password is required";
  return PASSWORD_RULES.find((r) => !r.met(password))?.message ?? null;
}

const FAILURE_KEYS: [string[], string][] = [
  [["Invalid login credentials", "invalid_credentials"], "Invalid email or password"],
  [["Email not confirmed"], "Please check your email to confirm your account"],
  [["Request rate limit reached", "rate_limit_exceeded"], "Too many attempts. Please try again in a few minutes."],
  [["Unable to validate email address"], "Please enter a valid email address"],
  [["User already registered"], "An account with this email already exists"],
  [["Email rate limit exceeded"], "Too many attempts. Please try again later."],
  [["Network request failed", "fetch failed"], "Connection error. Please check your internet and try again."],
];

/** The text a form shows for a failure: known causes mapped, the rest cut short. */
export function failureText(raw: string | null | undefined): string {
  if (!raw) return "An error occurred";
  const text = raw.replace(/<[^>]*>/g, "");
  const lower = text.toLowerCase();
  for (const [keys, shown] of FAILURE_KEYS) if (keys.some((k) => lower.includes(k.toLowerCase()))) return shown;
  return text.length > 200 ? `${text.slice(0, 197)}...` : text;
}

const PROVIDER_CODE_TEXTS: Record<string, string> = {
  signup_disabled: "New sign-ups are currently disabled.",
  user_banned: "This account has been suspended.",
  provider_email_needs_verification: "Please verify your email address with the provider, then try again.",
  email_address_not_authorized: "This email address is not allowed to sign in.",
};
const PROVIDER_ERROR_TEXTS: Record<string, string> = {
  access_denied: "Sign-in was cancelled.",
};

/** The text for a failed browser sign-in; null when the user cancelled. */
export function oauthFailureText(message: string): string | null {
  if (message.startsWith("OAUTH_CANCELLED")) return null;
  if (message.startsWith("OAUTH_ACCOUNT_MISMATCH"))
    return "You signed in with a different account, so nothing was changed. Sign in again with the account you are using here.";
  if (message.startsWith("OAUTH_TIMEOUT")) return "Sign-in timed out. Please try again.";
  if (message.startsWith("OAUTH_PROVIDER_ERROR:")) {
    const [error = "", code = ""] = message.slice("OAUTH_PROVIDER_ERROR:".length).split(":");
    return (
      (Object.hasOwn(PROVIDER_CODE_TEXTS, code) ? PROVIDER_CODE_TEXTS[code] : undefined) ??
      (Object.hasOwn(PROVIDER_ERROR_TEXTS, error) ? PROVIDER_ERROR_TEXTS[error] : undefined) ??
      "Could not sign in with that provider. Please try again."
    );
  }
  return message;
}
