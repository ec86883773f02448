"""End-to-end test of an account in the real app against the local backend:
sign up in the dialog, see the account in the settings, restart and still be
signed in (the session is in the test session's keyring), sign out with the
boards made before still there, then sign in again and find them claimed.

    python3 test_accounts.py --app <path to quenza>
"""
import os

import local_cloud
import webdriver

from webdriver import check

BOARDS_JS = """
window.__QUENZA__.invoke('list_boards').then(b => done(b.map(x => x.name)), e => done({error: String(e)}));
"""
STATUS_JS = """
window.__QUENZA__.invoke('get_auth_status').then(done, e => done({error: String(e)}));
"""
SIGN_OUT_JS = """
window.__QUENZA__.invoke('sign_out').then(() => done(null), e => done({error: String(e)}));
"""
FILL_JS = """
const [testId, value] = arguments;
const el = document.querySelector(`[data-testid="${testId}"]`);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
el.dispatchEvent(new Event('input', {bubbles: true}));
"""


def click(s, test_id, timeout=15):
    s.wait_for(f"return !!document.querySelector('[data-testid=\"{test_id}\"]')", timeout=timeout)
    s.execute(f"document.querySelector('[data-testid=\"{test_id}\"]').click()")


def shown(s, test_id, timeout=20):
    return s.wait_for(f"return !!document.querySelector('[data-testid=\"{test_id}\"]')", timeout=timeout)


def sign_out_through_menu(s):
    """Signs out from the user menu; once the account has synced, signing out
    asks first, and this confirms. Answers whether the sign-in button shows again."""
    click(s, "user-avatar")
    click(s, "menu-sign-out")
    s.wait_for("return !!document.querySelector('[data-testid=\"sign-out-confirm\"],"
               " [data-testid=\"enable-cloud-sync\"]')", timeout=30)
    if s.execute("return !!document.querySelector('[data-testid=\"sign-out-confirm\"]')"):
        click(s, "sign-out-anyway")
    return shown(s, "enable-cloud-sync", timeout=30)


def sign_in_through_dialog(s, tab, email, password):
    click(s, "enable-cloud-sync")
    click(s, f"tab-{tab}")
    s.execute(FILL_JS, "auth-email", email)
    s.execute(FILL_JS, "auth-password", password)
    if tab == "signup":
        s.execute(FILL_JS, "auth-confirm", password)
    click(s, "auth-submit")
    return shown(s, "user-avatar", timeout=30)


def run(app, email, password):
    s = app.start()
    webdriver.wait_ready(s)
    shown(s, "enable-cloud-sync")
    webdriver.new_board(s, "Made offline")

    check("signing up in the dialog signs in", sign_in_through_dialog(s, "signup", email, password))
    status = s.execute_async(STATUS_JS)
    check("the native side holds the session", status.get("isAuthenticated") and status.get("email") == email, status)
    check("the page never sees a token", "token" not in str(status).lower(), status)
    check("the board made before is the account's now", "Made offline" in s.execute_async(BOARDS_JS))

    click(s, "user-avatar")
    click(s, "menu-settings")
    shown(s, "account-email")
    shown_email = s.execute("return document.querySelector('[data-testid=\"account-email\"]').textContent")
    check("the settings show the account", shown_email == email, shown_email)

    # A restart: a new session of the same app on the same data folder.
    s.close()
    app.session = None
    s = app.start()
    webdriver.wait_ready(s)
    check("after a restart the user is still signed in", shown(s, "user-avatar", timeout=30))

    # The sync after sign-in may have run by now: signing out asks first.
    check("signing out shows the sign-in button again", sign_out_through_menu(s))
    boards = s.execute_async(BOARDS_JS)
    check("the board is still on this device after signing out", "Made offline" in boards, boards)
    status = s.execute_async(STATUS_JS)
    check("the native side is signed out", status.get("isAuthenticated") is False, status)

    try:
        check("signing in again works", sign_in_through_dialog(s, "signin", email, password))
        boards = s.execute_async(BOARDS_JS)
        check("the local boards are claimed by the account again", "Made offline" in boards, boards)
    finally:
        # The keyring is the test session's: later tests must start signed out.
        s.execute_async(SIGN_OUT_JS)


def main():
    with local_cloud.backend() as cloud:
        email = f"e2e-{os.getpid()}@example.com"
        return webdriver.run_app(lambda app: webdriver.step("run", run, app, email, "Quenza-E2E-test1"),
                                 extra_env=cloud.env)


if __name__ == "__main__":
    raise SystemExit(main())
