import { CommandError } from "../bridge";

/**
 * What the native side answers a save that fails with: its text, and the
 * code of the cause when it has one; the last column tells whether the disk
 * is full, the one cause the user can mend by freeing space.
 */
export const saveFailures: [string, unknown, boolean][] = [
  ["a full disk", new CommandError("Failed to save board “Ideas”: Failed to write to temp file: No space left on device (os error 28)", "DISK_FULL"), true],
  ["a read-only disk", new CommandError("Failed to save board “Ideas”: Failed to create temp file: Read-only file system (os error 30)", "READ_ONLY"), false],
  ["a refused folder", new CommandError("Failed to save board “Ideas”: Failed to create temp file: Permission denied (os error 13)", "PERMISSION_DENIED"), false],
  ["a failure without a code", "Failed to save board “Ideas”: Failed to sync temp file: Input/output error (os error 5)", false],
];

/** The text a failure shows: the native side's own. */
export function failureText(failure: unknown): string {
  return failure instanceof CommandError ? failure.message : String(failure);
}
