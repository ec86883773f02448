import { getErrorMessage } from "../errors/errorMessage";
import { notifications } from "../notifications/notifications";

/** A team action's failure, in the service's words when it gave some, else in the fallback's. */
export const fail = (error: unknown, fallback: string) => notifications.error(getErrorMessage(error, fallback));
