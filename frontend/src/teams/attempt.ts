import { getErrorMessage } from "../errors/errorMessage";
import { notifications } from "../notifications/notifications";

/**
 * Runs one of the team dialog's actions and says how it went: `done` when it
 * worked, else the service's words (the fallback when it gave none).
 * Answers whether it worked.
 */
export async function attempt(run: () => Promise<void>, done: string, fallback: string): Promise<boolean> {
  try {
    await run();
    notifications.success(done);
    return true;
  } catch (error) {
    notifications.error(getErrorMessage(error, fallback));
    return false;
  }
}
