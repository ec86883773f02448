// What a help and feedback report holds, and what it may say about the
// machine: never board names, file paths or pictures.

export type FeedbackCategory = "bug" | "feature" | "question" | "other";

export const CATEGORY_LABELS: Record<FeedbackCategory, string> = { bug: "Bug", feature: "Feature request", question: "Question", other: "Other" };

export const MESSAGE_LIMIT = 4000;
export const DETAIL_LIMIT = 2000;
export const EMAIL_LIMIT = 254;

export interface FeedbackDraft {
  category: FeedbackCategory;
  message: string;
  stepsToReproduce: string;
  expectedResult: string;
  email: string;
  mayContact: boolean;
  includeSystemInfo: boolean;
}

export function initialDraft(email = "", prefill: Partial<FeedbackDraft> = {}): FeedbackDraft {
  return { category: "question", message: "", stepsToReproduce: "", expectedResult: "", email, mayContact: true, includeSystemInfo: false, ...prefill };
}

export interface SystemInfo {
  platform: "desktop";
  appVersion?: string;
  syncEnabled: boolean;
  boardCount: number;
  imageCount: number;
  os?: string;
  userAgent: string;
  arch?: string;
  locale?: string;
}

export interface FeedbackReport {
  category: FeedbackCategory;
  message: string;
  website: "";
  stepsToReproduce?: string;
  expectedResult?: string;
  email?: string;
  mayContact?: true;
  systemInfo?: SystemInfo;
}

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** Why the draft cannot be sent yet, or null. */
export function draftProblem(draft: FeedbackDraft): string | null {
  const message = draft.message.trim();
  if (message === "") return "Please tell us what happened before sending.";
  if (message.length > MESSAGE_LIMIT) return "That message is too long. Please keep it under 4000 characters.";
  const email = draft.email.trim();
  if (email !== "" && !EMAIL_PATTERN.test(email)) return "That email address does not look right. Fix it, or clear it to report anonymously.";
  return null;
}

export function buildReport(draft: FeedbackDraft, systemInfo: SystemInfo | null): FeedbackReport {
  const report: FeedbackReport = { category: draft.category, message: draft.message.trim(), website: "" };
  if (draft.category === "bug") {
    const steps = draft.stepsToReproduce.trim();
    const expected = draft.expectedResult.trim();
    if (steps) report.stepsToReproduce = steps;
    if (expected) report.expectedResult = expected;
  }
  const email = draft.email.trim();
  if (email && draft.mayContact) {
    report.email = email.toLowerCase();
    report.mayContact = true;
  }
  if (draft.includeSystemInfo && systemInfo) report.systemInfo = systemInfo;
  return report;
}

const clampCount = (n: number) => (Number.isFinite(n) ? Math.min(10_000_000, Math.max(0, Math.round(n))) : 0);

export function archFromUserAgent(ua: string): string | undefined {
  if (/aarch64|arm64/i.test(ua)) return "arm64";
  if (/x86_64|Win64|x64|WOW64|amd64/i.test(ua)) return "x86_64";
  if (/i686|i386|x86/i.test(ua)) return "x86";
  return undefined;
}

export function osFromUserAgent(ua: string): string | undefined {
  if (/Android/.test(ua)) return "Android";
  if (/iPhone|iPad|iPod/.test(ua)) return "iOS";
  if (/Windows/.test(ua)) return "Windows";
  if (/Mac OS X|Macintosh/.test(ua)) return "macOS";
  if (/CrOS/.test(ua)) return "ChromeOS";
  if (/Linux|X11/.test(ua)) return "Linux";
  return undefined;
}

const OS_NAMES: Record<string, string> = { linux: "Linux", windows: "Windows", macos: "macOS", android: "Android", ios: "iOS" };

export interface SystemFacts {
  appVersion: string | null;
  signedIn: boolean;
  boardCount: number;
  imageCount: number;
  /** The shell's platform name ("linux"), when known. */
  platform?: string;
  userAgent: string;
  language?: string;
}

export function systemInfo(facts: SystemFacts): SystemInfo {
  const info: SystemInfo = {
    platform: "desktop",
    syncEnabled: facts.signedIn,
    boardCount: clampCount(facts.boardCount),
    imageCount: clampCount(facts.imageCount),
    userAgent: facts.userAgent.slice(0, 400),
  };
  const version = facts.appVersion?.trim();
  if (version) info.appVersion = version;
  const os = (facts.platform && OS_NAMES[facts.platform.toLowerCase()]) || osFromUserAgent(facts.userAgent);
  if (os) info.os = os;
  const arch = archFromUserAgent(facts.userAgent);
  if (arch) info.arch = arch;
  const locale = facts.language?.trim();
  if (locale) info.locale = locale;
  return info;
}
