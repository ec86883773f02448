import { z } from "zod";

// The page's content security policy allows no string evaluation, so zod
// must never try to compile its validators.
z.config({ jitless: true });
