import { notifications, type NotificationService } from "./notifications";

/** The notification service for components; it holds no React state, so it is the same object on every render. */
export function useNotifications(): NotificationService {
  return notifications;
}
