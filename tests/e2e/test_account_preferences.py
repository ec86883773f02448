"""End-to-end test of the account's preferences and data settings: two
Quenza processes on two data folders, signed in to one account on the local
backend, each driven through its own WebKitWebDriver.

The initial image size picked in Settings -> Images on one app reaches the
other when that one signs in again, and back; when both changed it, the
newer choice wins, also over an older one made while signed out. Settings ->
Account's Delete My Account, confirmed with the password, schedules the
deletion, and Cancel Deletion takes it back, as the backend then says.

    python3 test_account_preferences.py --app <path to quenza>
"""
import json
import math
import time
from datetime import datetime, timezone

import webdriver
from webdriver import check
from test_accounts import click, shown, sign_in_through_dialog
from test_accounts import sign_out_through_menu as sign_out
from two_apps import PASSWORD, run_two

INVOKE_JS = """
window.__QUENZA__.invoke(arguments[0], arguments[1]).then(v => done({value: v === undefined ? null : v}),
  e => done({error: String(e)}));
"""
FILL_JS = """
const [selector, value] = arguments;
const el = document.querySelector(selector);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
el.dispatchEvent(new Event('input', {bubbles: true}));
"""
DIALOG = "document.querySelector('[data-testid=\"settings-dialog\"]')"
# The label of the picked initial image size in the open Images tab, or null.
PICKED_JS = f"""
const radio = {DIALOG} && {DIALOG}.querySelector('input[name="image-size"]:checked');
return radio ? radio.closest('label').textContent.trim() : null;
"""
PICK_JS = f"""
const label = Array.from({DIALOG}.querySelectorAll('label'))
  .find(l => l.querySelector('input[name="image-size"]') && l.textContent.trim().startsWith(arguments[0]));
label.querySelector('input').click();
"""
TAB_JS = f"""
Array.from({DIALOG}.querySelectorAll('[role="tab"]')).find(t => t.textContent.trim() === arguments[0]).click();
"""
BUTTON_JS = """
const [scope, text] = arguments;
const root = scope ? document.querySelector(scope) : document;
const button = Array.from(root.querySelectorAll('button')).find(b => b.textContent.trim() === text);
if (!button || button.disabled) return false;
button.click();
return true;
"""


def invoke(s, command, args=None):
    answer = s.execute_async(INVOKE_JS, command, args or {})
    if "error" in answer:
        raise RuntimeError(f"{command}: {answer['error']}")
    return answer["value"]


def wait_until(test, timeout=30):
    end = time.monotonic() + timeout
    while True:
        seen = test()
        if seen or time.monotonic() > end:
            return seen
        time.sleep(0.2)


def open_settings(s, tab):
    s.execute("document.querySelector('button[aria-label=\"Settings\"]').click()")
    shown(s, "settings-dialog")
    s.execute(TAB_JS, tab)


def close_settings(s):
    s.execute(BUTTON_JS, "[data-testid=\"settings-dialog\"]", "Done")
    s.wait_for(f"return !{DIALOG}", timeout=10)


def pick_size(s, label):
    """Picks the initial image size in Settings -> Images, as a user does."""
    open_settings(s, "Images")
    s.execute(PICK_JS, label)
    picked = s.execute(PICKED_JS)
    close_settings(s)
    return picked


def shown_size(s, wanted, timeout=30):
    """Waits until Settings -> Images shows `wanted` picked; answers what it shows."""
    open_settings(s, "Images")
    picked = wait_until(lambda: (lambda p: p if p and p.startswith(wanted) else None)(s.execute(PICKED_JS)),
                        timeout)
    picked = picked or s.execute(PICKED_JS)
    close_settings(s)
    return picked


def cloud_size(s):
    """The initial image size the backend keeps for the signed-in account."""
    user = invoke(s, "get_auth_status")["userId"]
    prefs = invoke(s, "get_account_preferences", {"userId": user})
    entry = (prefs or {}).get("initialImageSize") if isinstance(prefs, dict) else None
    return entry.get("value") if isinstance(entry, dict) else None


def wait_cloud_size(s, wanted, timeout=30):
    return wait_until(lambda: (lambda v: v if v == wanted else None)(cloud_size(s)), timeout) or cloud_size(s)


def sign_in_again(s, email):
    return (check("signing out through the menu works", sign_out(s))
            and check("signing in again works", sign_in_through_dialog(s, "signin", email, PASSWORD)))


def size_follows_between_apps(first, second, email):
    picked = pick_size(first, "Small")
    check("the first app shows Small picked", picked and picked.startswith("Small"), picked)
    check("the account keeps Small", wait_cloud_size(first, "small") == "small")

    if sign_in_again(second, email):
        picked = shown_size(second, "Small")
        check("the second app takes Small at its next sign-in", picked and picked.startswith("Small"), picked)
        check("signing in again leaves the account's Small as it was", cloud_size(second) == "small", cloud_size(second))

    picked = pick_size(second, "Large")
    check("the second app shows Large picked", picked and picked.startswith("Large"), picked)
    check("the account keeps Large", wait_cloud_size(second, "large") == "large")
    if sign_in_again(first, email):
        picked = shown_size(first, "Large")
        check("the first app follows with Large", picked and picked.startswith("Large"), picked)
        check("the account still keeps Large", cloud_size(first) == "large", cloud_size(first))


def newer_choice_wins(first, second, email):
    # The first app's choice is made while signed out, so it is the older one
    # when the second picks another size afterwards.
    check("the first app signs out", sign_out(first))
    pick_size(first, "Fit to screen")
    pick_size(second, "Small")
    check("the account keeps the second app's newer Small", wait_cloud_size(second, "small") == "small")
    check("the first app signs in again", sign_in_through_dialog(first, "signin", email, PASSWORD))
    picked = shown_size(first, "Small")
    check("the newer Small wins over the older choice made signed out", picked and picked.startswith("Small"), picked)
    # Taking Small was the sign-in sync's decision: nothing was sent.
    check("the account still keeps Small", cloud_size(first) == "small", cloud_size(first))

    # The other way round: a newer choice made signed out goes to the account.
    check("the second app signs out", sign_out(second))
    pick_size(second, "Fit to screen")
    check("the second app signs in again", sign_in_through_dialog(second, "signin", email, PASSWORD))
    check("the newer choice made signed out reaches the account", wait_cloud_size(second, "fit") == "fit")
    if sign_in_again(first, email):
        picked = shown_size(first, "Fit to screen")
        check("the first app follows with Fit to screen", picked and picked.startswith("Fit"), picked)


def deletion_status(s):
    return json.loads(invoke(s, "invoke_edge_function", {"functionName": "delete-my-data", "method": "GET"}))


def delete_then_cancel(s):
    open_settings(s, "Account")
    shown(s, "delete-my-account")
    s.wait_for("return !document.querySelector('[data-testid=\"delete-my-account\"]').disabled", timeout=30)
    click(s, "delete-my-account")
    shown(s, "delete-account-password")
    check("Delete My Account waits for the password",
          s.execute("return document.querySelector('[data-testid=\"delete-account-confirm\"]').disabled"))
    s.execute(FILL_JS, "[data-testid=\"delete-account-password\"]", PASSWORD)
    click(s, "delete-account-confirm")
    check("the deletion is shown as scheduled", shown(s, "deletion-scheduled", timeout=30))
    text = s.execute("return document.querySelector('[data-testid=\"deletion-scheduled\"]').textContent")
    status = deletion_status(s)
    check("the backend has the deletion pending", status.get("hasPendingDeletion") is True, status)
    ends = datetime.fromisoformat((status.get("request") or {}).get("cooloffEndsAt", "1970-01-01T00:00:00+00:00"))
    days = math.ceil((ends - datetime.now(timezone.utc)).total_seconds() / 86400)
    check("the scheduled box gives the days left of the backend's cool-off",
          f"You have {days} {'day' if days == 1 else 'days'} to cancel." in text, json.dumps({"shown": text, "status": status}))

    check("Cancel Deletion can be pressed",
          wait_until(lambda: s.execute(BUTTON_JS, "[data-testid=\"deletion-scheduled\"]", "Cancel Deletion"), 10))
    check("the account is offered for deletion again after cancelling", shown(s, "delete-my-account", timeout=30))
    status = deletion_status(s)
    check("the backend has no deletion pending after cancelling", status.get("hasPendingDeletion") is False, status)
    close_settings(s)


def body(first, second, email):
    webdriver.step("the size follows between the apps", size_follows_between_apps, first, second, email)
    webdriver.step("the newer choice wins", newer_choice_wins, first, second, email)
    webdriver.step("delete then cancel", delete_then_cancel, first)


def main():
    app_path = webdriver.app_argument()
    started = {}

    def run(first, second):
        body(first, second, started["email"])
        # However a step ended, both apps sign out through the menu when they can.
        for s in (first, second):
            try:
                if s.execute("return !!document.querySelector('[data-testid=\"user-avatar\"]')"):
                    s.execute("const d = document.querySelector('[data-testid=\"settings-dialog\"]');"
                              " if (d) Array.from(d.querySelectorAll('button')).find(b => b.textContent.trim() === 'Done').click();")
                    sign_out(s)
            except Exception:
                pass

    return run_two(run, app_path, on_start=started)


if __name__ == "__main__":
    raise SystemExit(main())
