// Settings of the function runtime (Supabase's function secrets, or the
// local server's environment).

export function env(name: string): string | undefined {
  const g = globalThis as { Deno?: { env?: { get(k: string): string | undefined } }; process?: { env: Record<string, string | undefined> } };
  return g.Deno?.env?.get(name) ?? g.process?.env?.[name];
}

export function requireEnv(name: string): string {
  const v = env(name);
  if (!v) throw new Error(`${name} is not set`);
  return v;
}
