// The auth server's error bodies, in GoTrue's shape.
export class AuthError extends Error {
  constructor(readonly status: number, readonly errorCode: string, message: string, readonly extra: Record<string, unknown> = {}) {
    super(message);
  }
}

export function authErrorResponse(e: AuthError): Response {
  return new Response(JSON.stringify({ code: e.status, error_code: e.errorCode, msg: e.message, ...e.extra }), {
    status: e.status,
    headers: { "content-type": "application/json" },
  });
}
