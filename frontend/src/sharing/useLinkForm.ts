import { useState } from "react";
import type { AccessLevel } from "./readers";
import { DEFAULT_LINK_LIFETIME, MIN_LINK_PASSWORD } from "./texts";
import type { LinkRequest } from "./useShareLinks";

/** What the next share link is to be: its access, its lifetime and its password. */
export function useLinkForm() {
  const [level, setLevel] = useState<AccessLevel>("view");
  const [lifetime, setLifetime] = useState(DEFAULT_LINK_LIFETIME);
  const [protect, setProtect] = useState(false);
  const [password, setPassword] = useState("");

  // A protected link needs a long enough password, also when none is typed.
  const passwordShort = protect && password.length < MIN_LINK_PASSWORD;

  const clearPassword = () => {
    setPassword("");
    setProtect(false);
  };

  const request = (): LinkRequest => ({ accessLevel: level, expiresInSeconds: lifetime, password: protect && password ? password : undefined });

  return { level, setLevel, lifetime, setLifetime, protect, setProtect, password, setPassword, passwordShort, clearPassword, request };
}

export type LinkForm = ReturnType<typeof useLinkForm>;
