"""End-to-end test of a board's cloud features in the real app, signed in to
the local backend: a board made, edited three times and synced is added to
the user's team, published from the Publish panel of the sharing dialog
(the board menu's Share, Link tab) and then
found in the account's "Your published boards"; its version history lists
its versions and draws one; and the account's data export is written to the
file the save dialog chose (under test hooks the dialog answers the proposed
name in the folder QUENZA_TEST_EXPORT_DIR names). The test signs out however
it ends.

    python3 test_publishing.py --app <path to quenza>
"""
import glob
import json
import os
import tempfile
import time

import local_cloud
import webdriver
from webdriver import check
from test_accounts import click, shown, sign_in_through_dialog, sign_out_through_menu
from test_sync import NOT_BUILT, invoke, note, open_board, sync_by_hand, value

SECRET = "sb_secret_PublishingEndToEndTestKey01"
FILL_JS = """
const [testId, value] = arguments;
const el = document.querySelector(`[data-testid="${testId}"]`);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
el.dispatchEvent(new Event('input', {bubbles: true}));
"""
TEXT_JS = "const el = document.querySelector(arguments[0]); return el ? el.textContent : null;"


def operator(url, path, body):
    """A request with the project's secret key, as the operator makes it (teams have no other way in)."""
    return local_cloud.rest(url, SECRET, path, SECRET, body, prefer="return=representation")


def text(s, selector):
    return s.execute(TEXT_JS, selector)


def edited_three_times(s, board_id):
    for k in range(3):
        data = value(s, "get_board", {"boardId": board_id})
        data["elements"].append(note(f"note-{k}", 250 * k, f"Edit {k + 1}"))
        value(s, "save_board", {"boardData": data})
        sync_by_hand(s, f"edit {k + 1}")


def open_settings_account(s):
    click(s, "user-avatar")
    click(s, "menu-settings")
    shown(s, "settings-dialog")
    s.execute("[...document.querySelectorAll('[role=tab]')].find(t => t.textContent === 'Account').click()")
    shown(s, "account-data")


def close_dialog(s):
    s.execute("document.querySelector('[role=dialog] [data-modal-close]').click()")
    s.wait_for("return !document.querySelector('[role=dialog]')", timeout=10)


def data_export_is_written(s, out_dir):
    open_settings_account(s)
    s.wait_for("const b = document.querySelector('[data-testid=\"export-my-data\"]'); return b && !b.disabled", timeout=30)
    click(s, "export-my-data")
    end = time.monotonic() + 60
    files = []
    while time.monotonic() < end and not files:
        files = glob.glob(os.path.join(out_dir, "quenza-data-export-*.json"))
        time.sleep(0.2)
    check("the data export is written to the file the save dialog chose", len(files) == 1, os.listdir(out_dir))
    if files:
        time.sleep(0.3)
        with open(files[0], encoding="utf-8") as f:
            body = f.read()
        try:
            parsed = json.loads(body)
        except ValueError:
            parsed = None
        check("the exported file holds the export's JSON", isinstance(parsed, dict), body[:300])
    shown_error = text(s, '[data-testid="export-my-data-error"]')
    check("the export reports no failure", shown_error is None, shown_error)
    close_dialog(s)


def published_from_the_panel(s, board_id, slug):
    click(s, f"board-menu-button-{board_id}")
    click(s, "board-menu-share")
    shown(s, "share-dialog")
    s.wait_for("return !!document.querySelector('[data-testid=\"share-dialog\"] [data-testid=\"publish-panel\"]')", timeout=20)
    s.wait_for("const t = document.querySelector('[data-testid=\"publish-switch\"]'); return t && !t.disabled", timeout=30)
    s.execute(FILL_JS, "publish-slug", slug)
    click(s, "publish-switch")
    s.wait_for("const t = document.querySelector('[data-testid=\"publish-status\"]');"
               " return !!t || !!document.querySelector('[data-testid=\"publish-error\"]')", timeout=60)
    status = text(s, '[data-testid="publish-status"]')
    check("the panel says the board is published", status is not None and status.startswith("Published"),
          text(s, '[data-testid="publish-panel"]'))
    address = text(s, '[data-testid="publish-address"]')
    check("the panel shows the public address", address is not None and address.endswith(f"/b/{slug}"), address)
    close_dialog(s)

    open_settings_account(s)
    s.wait_for("return document.querySelectorAll('[data-testid=\"publication-row\"]').length > 0"
               " || !!document.querySelector('[data-testid=\"my-publications\"] [role=alert]')", timeout=30)
    listed = text(s, '[data-testid="my-publications"]')
    check("the publication is listed in Your published boards", listed is not None and f"/b/{slug}" in listed, listed)
    close_dialog(s)


def history_lists_versions(s, board_id):
    click(s, f"board-menu-button-{board_id}")
    click(s, "board-menu-version-history")
    shown(s, "version-history-dialog")
    s.wait_for("return document.querySelectorAll('[data-testid=\"version-row\"]').length > 0"
               " || !!document.querySelector('[data-testid=\"version-history-empty\"], [data-testid=\"version-history-dialog\"] [role=alert]')",
               timeout=30)
    rows = s.execute("return document.querySelectorAll('[data-testid=\"version-row\"]').length")
    check("the version history lists the board's versions", rows >= 1, text(s, '[data-testid="version-history-dialog"]'))
    if rows:
        s.execute("document.querySelector('[data-testid=\"version-row\"] button').click()")
        s.wait_for("return !!document.querySelector('[data-testid=\"version-preview\"], [data-testid=\"version-preview-failed\"]')"
                   " || document.querySelector('[data-testid=\"version-row\"]').textContent.includes('empty board')", timeout=30)
        failed = s.execute("return !!document.querySelector('[data-testid=\"version-preview-failed\"]')")
        check("a version's preview is drawn", not failed, text(s, '[data-testid="version-row"]'))
    close_dialog(s)


def sign_out(s):
    s.execute("document.querySelector('[role=dialog] [data-modal-close]')?.click()")
    sign_out_through_menu(s)


def run(app, url, email, out_dir):
    s = app.start(script_timeout_ms=130000)
    webdriver.wait_ready(s)
    check("signing up signs in", sign_in_through_dialog(s, "signup", email, "Quenza-E2E-test1"))
    try:
        team = operator(url, "/rest/v1/rpc/create_team", {"p_name": "Studio North", "p_owner_email": email})
        board_id = webdriver.new_board(s, "Spring Moodboard")
        # The edits are written as saves of a board the editor does not hold open.
        open_board(s, webdriver.new_board(s, "Scratch"))
        edited_three_times(s, board_id)
        cloud_id = value(s, "get_board", {"boardId": board_id})["board"].get("cloudId") or board_id
        operator(url, "/rest/v1/team_boards", {"board_id": cloud_id, "team_id": team["id"], "shared_by": team["owner_id"]})

        data_export_is_written(s, out_dir)

        if NOT_BUILT in str(invoke(s, "get_board_publish_state", {"boardId": cloud_id}).get("error", "")):
            print("skip: this build has no publishing commands yet")
        else:
            published_from_the_panel(s, board_id, "spring-moodboard-e2e")
        if NOT_BUILT in str(invoke(s, "list_board_snapshots", {"boardId": cloud_id}).get("error", "")):
            print("skip: this build has no snapshot commands yet")
        else:
            history_lists_versions(s, board_id)
    finally:
        # The keyring is the test session's: later tests must start signed out.
        try:
            sign_out(s)
        except Exception:
            s.execute_async("window.__QUENZA__.invoke('sign_out').then(() => done(null), e => done(String(e)))")


def main():
    folder = tempfile.mkdtemp(prefix="quenza-e2e-publishing-")
    out_dir = os.path.join(folder, "exports")
    os.mkdir(out_dir)
    with local_cloud.backend({"QUENZA_BACKEND_SECRET_KEY": SECRET}, folder) as cloud:
        env = dict(cloud.env, QUENZA_TEST_EXPORT_DIR=out_dir)
        email = f"e2e-publish-{os.getpid()}@example.com"
        return webdriver.run_app(lambda app: webdriver.step("run", run, app, cloud.url, email, out_dir),
                                 extra_env=env)


if __name__ == "__main__":
    raise SystemExit(main())
