// Entry of the edge functions' worker thread: a worker does not inherit the
// TypeScript loader of the thread that starts it, so it registers its own.
import { register } from "tsx/esm/api";

register();
await import("./function-worker.ts");
