import { describe, expect, it } from "vitest";
import { emailError, failureText, newPasswordError, oauthFailureText } from "./authTexts";

describe("account form texts", () => {
  it.each([
    ["", "Email is required"],
    ["   ", "Email is required"],
    ["a b@example.com", "Please enter a valid email address"],
    ["no-at.example.com", "Please enter a valid email address"],
    ["a@b.c", "Please enter a valid email address"],
    [" ok@example.com ", null],
  ])("e-mail %j gives %j", (email, error) => {
    expect(emailError(email)).toBe(error);
  });

  it.each([
    ["", "Password is required"],
    ["short1A", "Password must be at least 12 characters"],
    ["abcdefghijkl", "Password must contain at least one uppercase letter"],
    ["ABCDEFGHIJKL", "Password must contain at least one lowercase letter"],
    ["Abcdefghijkl", "Password must contain at least one number"],
    ["Abcdefghijk1", null],
  ])("new password %j gives %j", (password, error) => {
    expect(newPasswordError(password)).toBe(error);
  });

  it("maps known failures and cuts long ones", () => {
    expect(failureText("AuthApiError: <b>Invalid login credentials</b>")).toBe("Invalid email or password");
    expect(failureText("fetch failed")).toBe("Connection error. Please check your internet and try again.");
    expect(failureText(undefined)).toBe("An error occurred");
    const long = "x".repeat(250);
    expect(failureText(long)).toBe(`${"x".repeat(197)}...`);
  });

  it.each([
    ["OAUTH_CANCELLED: sign-in was cancelled", null],
    ["OAUTH_PROVIDER_ERROR:access_denied:", "Sign-in was cancelled."],
    ["OAUTH_PROVIDER_ERROR:access_denied:unknown", "Sign-in was cancelled."],
    ["OAUTH_PROVIDER_ERROR:server_error:user_banned", "This account has been suspended."],
    ["OAUTH_PROVIDER_ERROR:access_denied:user_banned", "This account has been suspended."],
    ["OAUTH_PROVIDER_ERROR:server_error:unknown", "Could not sign in with that provider. Please try again."],
    ["OAUTH_PROVIDER_ERROR:constructor:toString", "Could not sign in with that provider. Please try again."],
    ["OAUTH_TIMEOUT: no sign-in callback within 300s", "Sign-in timed out. Please try again."],
    ["OAUTH_ACCOUNT_MISMATCH: signed in as a different account", expect.stringContaining("different account")],
    ["Failed to open the browser: no handler", "Failed to open the browser: no handler"],
  ])("browser sign-in failure %j", (message, text) => {
    expect(oauthFailureText(message)).toEqual(text);
  });
});
