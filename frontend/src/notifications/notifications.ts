import { toast } from "sonner";

export type NotificationType = "success" | "info" | "warning" | "error";

export interface Notification {
  type: NotificationType;
  title: string;
  message?: string;
  /** Milliseconds; 0 means the toast stays until closed. */
  duration?: number;
  dismissible?: boolean;
  /** A fixed id: a later notice with the same id replaces this one instead of stacking. */
  id?: string;
}

export const DEFAULT_DURATIONS: Record<NotificationType, number> = {
  success: 4000,
  info: 5000,
  warning: 6000,
  error: Number.POSITIVE_INFINITY,
};

/** The time a toast stays: the type's default unless given; 0 (or infinity) means never. */
export function resolveDuration(type: NotificationType, duration?: number): number {
  const value = duration ?? DEFAULT_DURATIONS[type];
  return value === 0 || !Number.isFinite(value) ? Number.POSITIVE_INFINITY : value;
}

function newId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `n-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

export function notify(notification: Notification): string {
  const id = notification.id ?? newId();
  const options = {
    id,
    description: notification.message,
    duration: resolveDuration(notification.type, notification.duration),
    dismissible: notification.dismissible ?? true,
    closeButton: notification.dismissible ?? true,
  };
  toast[notification.type](notification.title, options);
  return id;
}

export const notifications = {
  notify,
  success: (title: string, message?: string, duration?: number) => notify({ type: "success", title, message, duration }),
  error: (title: string, message?: string, duration?: number) => notify({ type: "error", title, message, duration }),
  warning: (title: string, message?: string, duration?: number) => notify({ type: "warning", title, message, duration }),
  info: (title: string, message?: string, duration?: number) => notify({ type: "info", title, message, duration }),
  dismiss: (id: string) => {
    toast.dismiss(id);
  },
  dismissAll: () => {
    toast.dismiss();
  },
};

export type NotificationService = typeof notifications;
