// Silent changes (an optimised image's new source, a back-filled thumbnail)
// and remote reloads are not user edits. Records made during a silent change
// are linked to the record they replace, so the undo history can tell a silent
// rewrite of a state from a state the user made.

let silentDepth = 0;
let remoteReloadDepth = 0;
const replaced = new WeakMap<object, object>();

export function isSilentChange(): boolean {
  return silentDepth > 0;
}

export function isRemoteReload(): boolean {
  return remoteReloadDepth > 0;
}

export function runSilentChange<T>(fn: () => T): T {
  silentDepth++;
  try {
    return fn();
  } finally {
    silentDepth--;
  }
}

export function runRemoteReload<T>(fn: () => T): T {
  remoteReloadDepth++;
  try {
    return fn();
  } finally {
    remoteReloadDepth--;
  }
}

export function linkReplacement(next: object, previous: object): void {
  if (next !== previous) replaced.set(next, previous);
}

/** Whether `record` is `ancestor` or was made from it through silent changes. */
export function isDescendedFrom(record: object, ancestor: object): boolean {
  let cur: object | undefined = record;
  // The chain only ever points from newer to older records, so it ends.
  while (cur !== undefined) {
    if (cur === ancestor) return true;
    cur = replaced.get(cur);
  }
  return false;
}
