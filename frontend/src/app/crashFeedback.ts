import type { ComponentType } from "react";

export interface CrashFeedbackPrefill {
  category: "bug";
  message: string;
}

export interface CrashFeedbackFormProps {
  prefill: CrashFeedbackPrefill;
  onClose: () => void;
}

// The error panel replaces the whole tree, so the feedback form it opens has
// to be rendered by the panel itself. The help and feedback feature registers
// its form here; until then the panel's report button stays disabled.
let feedbackForm: ComponentType<CrashFeedbackFormProps> | null = null;

export function registerCrashFeedbackForm(form: ComponentType<CrashFeedbackFormProps> | null): void {
  feedbackForm = form;
}

export function getCrashFeedbackForm(): ComponentType<CrashFeedbackFormProps> | null {
  return feedbackForm;
}
