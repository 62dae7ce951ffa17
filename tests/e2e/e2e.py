#!/usr/bin/env python3
"""End-to-end run of the desktop client on its GTK backend.

Expects a private session bus (dbus-run-session) and starts its own Xvfb with --xvfb. Starts the local
service that plays the web application, a recorder owning org.freedesktop.Notifications and
trayer as the tray host, then drives the real program through its window, tray icon, menu and
second starts, and a small driver program for the bridge on a local page. Every step waits on
an event (log line, service request, recorded notification, X window state) with a timeout.
"""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import unquote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service  # noqa: E402
import xwin  # noqa: E402

TIMEOUT = 30.0
TITLE = "青禾笺"
CLASS = "velto-note-desktop"
AUTOSTART_FILE = "work.velto.note.desktop.desktop"


class Failed(Exception):
    pass


def start_xvfb(log):
    """A private X server; -displayfd picks a free display number without races."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                proc.kill()
                raise Failed("Xvfb did not start")
            number += chunk
    return proc, ":" + number.decode().strip()


def wait_until(what, predicate, timeout=TIMEOUT, interval=0.05):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() > end:
            raise Failed(f"timed out waiting for {what}")
        time.sleep(interval)


class Recorder:
    """The notification recorder process and what it has seen."""

    def __init__(self, python, env, hang=False):
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen([python, os.path.join(here, "recorder.py")] + (["--hang"] if hang else []),
                                     env=env, stdout=subprocess.PIPE, text=True)
        self.lock = threading.Lock()
        self.ready = False
        self.notes = []
        threading.Thread(target=self._read, daemon=True).start()
        wait_until("the notification recorder", lambda: self.ready)

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            with self.lock:
                if line == "ready":
                    self.ready = True
                elif line:
                    self.notes.append(json.loads(line))

    def seen(self):
        with self.lock:
            return list(self.notes)


class Program:
    def __init__(self, argv, env, log_path, output):
        self.env, self.log_path = env, log_path
        self.proc = subprocess.Popen(argv, env=env, stdout=output, stderr=subprocess.STDOUT)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return [line.rstrip("\n").split(" ", 1)[1] for line in f if " " in line]
        except FileNotFoundError:
            return []

    def wait_log(self, text, count=1, timeout=TIMEOUT):
        return wait_until(f'log line "{text}" x{count}',
                          lambda: sum(1 for line in self.log() if line.startswith(text)) >= count,
                          timeout)

    def exit_code(self, timeout=TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failed("program did not end")


def main_window():
    windows = [w for w in xwin.search("--name", f"^{TITLE}$") if (xwin.info(w) or {}).get("width", 0) > 100]
    return windows[0] if windows else None


def focused():
    out = xwin.run("xdotool", "getwindowfocus", "-f")
    return int(out.stdout) if out.returncode == 0 and out.stdout.strip() else None


def viewable(window):
    return (xwin.info(window) or {}).get("viewable", False)


def open_menu_windows(known):
    """Mapped override-redirect windows of the program that were not there before."""
    found = []
    for w in xwin.search("--onlyvisible", "--classname", CLASS):
        i = xwin.info(w)
        if w not in known and i and i["override"] and i["viewable"] and i["width"] > 20:
            found.append(w)
    return found


def click_tray(button=1):
    x, y = wait_until("the tray icon in trayer", lambda: xwin.tray_icon_center(CLASS))
    known = set(xwin.search("--onlyvisible", "--classname", CLASS))
    xwin.run("xdotool", "mousemove", str(x), str(y))
    xwin.run("xdotool", "click", str(button))
    return known


def key(*names):
    for name in names:
        xwin.run("xdotool", "key", name)


def as_markup(text):
    """A plain-text body as the recorder, a server that reads markup, must receive it."""
    for plain, escaped in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ("'", "&#39;"), ('"', "&quot;")):
        text = text.replace(plain, escaped)
    return text


def shown_cjk_characters():
    """The Chinese characters the program can show: its own texts (src/, ui/) and the test page's."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    texts = [service.PAGE]
    for folder in ("src", "ui"):
        for path, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith((".cc", ".h", ".html")):
                    with open(os.path.join(path, name), encoding="utf-8") as f:
                        texts.append(f.read())
    return {ch for text in texts for ch in text if ord(ch) >= 0x2E80}  # CJK blocks and fullwidth forms


def font_coverage():
    """Every code point some installed font has a glyph for, as fontconfig (and so GTK and WebKit's
    fallback) sees it."""
    out = xwin.run("fc-list", "--format=%{charset}\n")
    if out.returncode != 0:
        raise Failed(f"fc-list: {out.stderr}")
    covered = set()
    for span in out.stdout.split():
        first, _, last = span.partition("-")
        covered.update(range(int(first, 16), int(last or first, 16) + 1))
    return covered


def reports(state):
    return [detail for _, kind, detail in state.events if kind == "report"]


class Suite:
    def __init__(self, args):
        self.args = args
        self.results = []
        self.root = tempfile.mkdtemp(prefix="velto-e2e-")
        home = os.path.join(self.root, "home")
        env = dict(os.environ)
        env.update({
            "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_RUNTIME_DIR": os.path.join(home, "run"),
            "APPDATA": os.path.join(self.root, "appdata"),
            "LOCALAPPDATA": os.path.join(self.root, "localappdata"),
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none",
        })
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        self.env = env
        self.autostart = os.path.join(env["XDG_CONFIG_HOME"], "autostart", AUTOSTART_FILE)
        self.log_path = os.path.join(env["APPDATA"], CLASS, "logs", "desktop.log")
        self.server, self.state = service.start()
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        env["VELTO_NOTE_DESKTOP_URL"] = self.base
        env["VELTO_NOTE_UPDATE_FEED"] = self.base + "/feed"
        self.output = open(os.path.join(args.out, "e2e-program.log"), "w")
        self.helpers = []

    def check(self, name, step):
        started = time.time()
        try:
            step()
            self.results.append((name, None))
            print(f"PASS {name} ({time.time() - started:.1f} s)", flush=True)
        except (Failed, OSError, subprocess.SubprocessError) as e:
            self.results.append((name, str(e)))
            print(f"FAIL {name}: {e}", flush=True)

    def start_helpers(self):
        if self.args.xvfb:
            xvfb, display = start_xvfb(self.output)
            self.helpers.append(xvfb)
            os.environ["DISPLAY"] = self.env["DISPLAY"] = display
            os.environ.pop("XAUTHORITY", None)
            self.env.pop("XAUTHORITY", None)
            wait_until(f"the X server on {display}",
                       lambda: xwin.run("xdotool", "getdisplaygeometry").returncode == 0)
        self.recorder = Recorder(self.args.python, self.env)
        self.helpers.append(self.recorder.proc)
        trayer = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                   "request", "--height", "32", "--SetDockType", "true"],
                                  env=self.env, stdout=self.output, stderr=self.output)
        self.helpers.append(trayer)
        def trayer_up():
            if trayer.poll() is not None:
                raise Failed(f"trayer ended with {trayer.returncode} (see e2e-program.log)")
            return xwin.search("--class", "trayer")
        wait_until("trayer", trayer_up)

    def second_start(self):
        proc = subprocess.run([self.args.program], env=self.env, capture_output=True, timeout=TIMEOUT)
        if proc.returncode != 0:
            raise Failed(f"second start ended with {proc.returncode}")

    def run(self):
        # The single-instance key is per user: a copy of the program running elsewhere for this
        # user would take every start of this run as a second start.
        taken = f"@work.velto.note.desktop-{os.getuid()}"
        wait_until("no other running instance for this user",
                   lambda: taken not in open("/proc/net/unix").read().split())
        self.start_helpers()

        def no_display_is_an_error():
            env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            proc = subprocess.run([self.args.program], env=env, capture_output=True, text=True,
                                  timeout=TIMEOUT)
            if proc.returncode == 0 or "failed to run desktop shell: cannot open display" not in proc.stderr:
                raise Failed(f"without a display: {proc.returncode} {proc.stderr!r}")

        def chinese_texts_have_glyphs():
            # Without a font for them, the title, page, tray and dialogs show boxes.
            covered = font_coverage()
            missing = sorted(ch for ch in shown_cjk_characters() if ord(ch) not in covered)
            if missing:
                raise Failed(f"no installed font has {''.join(missing)} (scripts/install-deps.sh installs one)")

        self.check("every Chinese text the program shows has a font with its glyphs", chinese_texts_have_glyphs)
        self.check("no display: an error at start, not a crash", no_display_is_an_error)
        p = Program([self.args.program], self.env, self.log_path, self.output)
        self.program = p
        state = self.state

        def ready_and_page():
            p.wait_log(f"desktop shell ready base={self.base} version=")
            state.wait_for(lambda ev: any(k == "page" for _, k, _ in ev), TIMEOUT) or \
                _raise("the start page was not requested")
            win = wait_until("the main window", main_window)
            wait_until("the main window to be viewable", lambda: viewable(win))
            self.window = win

        def remote_bridge_refused():
            found = state.wait_for(lambda ev: reports(state), TIMEOUT)
            if not found:
                raise Failed("the start page reported nothing")
            expected = "err:Command plugin:app|version not allowed by ACL"
            if found[0] != expected:
                raise Failed(f"start page got {found[0]!r}, want {expected!r}")
            shot = os.path.join(self.args.out, "e2e-start-page.png")
            if xwin.run("import", "-window", "root", shot).returncode != 0:
                raise Failed("screenshot failed")

        def autostart_first_run():
            p.wait_log("autostart enabled on first run")
            if not os.path.isfile(self.autostart):
                raise Failed("no autostart entry")
            check = xwin.run("desktop-file-validate", self.autostart)
            if check.returncode != 0 or check.stdout.strip():
                raise Failed(f"desktop-file-validate: {check.stdout}{check.stderr}")
            with open(self.autostart, encoding="utf-8") as f:
                if f'Exec="{os.path.realpath(self.args.program)}"' not in f.read():
                    raise Failed("Exec does not name the program")

        def close_hides():
            xwin.send_delete(self.window)
            p.wait_log("window hidden to tray")
            wait_until("the window to hide", lambda: not viewable(self.window))
            if p.proc.poll() is not None:
                raise Failed("the program ended on close")

        def second_start_shows():
            self.second_start()
            wait_until("the window to show again", lambda: viewable(self.window))
            wait_until("the window to take the focus", lambda: focused() == self.window)
            if p.proc.poll() is not None:
                raise Failed("the running instance ended")

        def session_cookie_used():
            # The shown window woke the poller: the next cycle carries the HttpOnly cookie.
            p.wait_log("first successful inbox poll (session cookie found)")
            orgs = [d for _, k, d in state.events if k == "orgs"]
            if not orgs or f"session={service.SESSION}" not in orgs[-1]:
                raise Failed(f"orgs request without the session cookie: {orgs}")

        def tray_click_shows_and_opens_menu():
            with state.lock:
                state.stage = 1  # the next inbox answer brings four new unread items
                state.answers_left = 1  # and the cycle after it waits until that one is judged
            xwin.send_delete(self.window)
            wait_until("the window to hide", lambda: not viewable(self.window))
            known = click_tray(1)
            wait_until("the window to show on the tray click", lambda: viewable(self.window))
            self.menu = wait_until("the tray menu to open", lambda: open_menu_windows(known))
            shot = os.path.join(self.args.out, "e2e-tray-menu.png")
            if xwin.run("import", "-window", "root", shot).returncode != 0:
                raise Failed("screenshot failed")

        def notifications_first_cycle():
            # The next cycle has asked for the inbox: the one before it has shown all it will.
            held = lambda ev: any(k == "inbox-held" for _, k, _ in ev)
            # The tray click's wakes may all land before that cycle starts and make one: then
            # a second start wakes the poller for the next cycle.
            if not state.wait_for(held, 5) and not (self.second_start() or state.wait_for(held, TIMEOUT)):
                state.release()
                raise Failed("no cycle after the one with four new items")
            shown = sum(1 for line in p.log() if line.startswith("notification shown delivery="))
            state.release()
            if shown != 3:
                raise Failed(f"{shown} notifications shown in the cycle with four new items, want 3")
            wait_until("three notifications", lambda: len(self.recorder.seen()) >= 3)
            got = [(n["title"], n["body"]) for n in self.recorder.seen()[:3]]
            want = [(i["title"], as_markup(i["body"])) for i in service.STAGES[1][2:5]]
            if got != want:
                raise Failed(f"notifications {got}, want {want}")

        def menu_toggles_autostart():
            key("Down", "Down", "Return")  # open, autostart
            p.wait_log("autostart toggled -> false")
            wait_until("the autostart entry to go", lambda: not os.path.exists(self.autostart))
            wait_until("the menu to close", lambda: all(not viewable(w) for w in self.menu))
            known = click_tray(3)  # right button: menu only
            self.menu = wait_until("the tray menu to open", lambda: open_menu_windows(known))
            key("Down", "Down", "Return")
            p.wait_log("autostart toggled -> true")
            wait_until("the autostart entry to return", lambda: os.path.isfile(self.autostart))

        def at_most_three_a_cycle():
            self.second_start()  # wakes the poller once more: the fourth item follows
            wait_until("the fourth notification", lambda: len(self.recorder.seen()) >= 4)
            notes = self.recorder.seen()
            want = [(i["title"], as_markup(i["body"])) for i in service.STAGES[1][2:6]]
            if [(n["title"], n["body"]) for n in notes] != want:
                raise Failed(f"notifications {notes}")

        def notification_service_gone():
            self.recorder.proc.terminate()
            self.recorder.proc.wait(TIMEOUT)
            with state.lock:
                state.stage = 2  # one more new item, and nobody to show it
            self.second_start()
            p.wait_log("notification failed delivery=d-0007 err=")
            if p.proc.poll() is not None:
                raise Failed("the program ended")

        def hung_notification_server():
            hung = Recorder(self.args.python, self.env, hang=True)
            self.helpers.append(hung.proc)
            with state.lock:
                state.stage = 3  # three more new items, for a server that answers nothing
            self.second_start()
            for delivery in ("d-0010", "d-0011", "d-0012"):
                p.wait_log(f"notification shown delivery={delivery}")  # show returned regardless
            wait_until("the hung server to be handed the three", lambda: len(hung.seen()) >= 3)
            # The poller went on: the next wake-up runs a cycle at once.
            cycles = sum(1 for _, k, _ in state.events if k == "inbox")
            self.second_start()
            if not state.wait_for(lambda ev: sum(1 for _, k, _ in ev if k == "inbox") > cycles, TIMEOUT):
                raise Failed("no inbox cycle after the notifications to the hung server")

        def quit_from_tray():
            known = click_tray(1)
            wait_until("the tray menu to open", lambda: open_menu_windows(known))
            key("Up", "Return")  # the last entry: quit
            p.wait_log("quit from tray")
            code = p.exit_code()
            if code != 0:
                raise Failed(f"exit code {code}")

        def bridge_on_local_page():
            before = len(reports(state))
            with open(os.path.join(self.root, "driver.out"), "w") as out:
                self.driver = subprocess.Popen([self.args.driver, self.base + "/report"], env=self.env,
                                               stdout=out, stderr=self.output)
            got = state.wait_for(lambda ev: reports(state)[before:], TIMEOUT)
            if not got:
                raise Failed("the local page reported nothing")
            answers = unquote(got[0]).split("\n")
            want = ['plugin:app|version=ok:"0.0.101"',
                    "plugin:window|set_title=err:Command plugin:window|set_title not allowed by ACL",
                    "plugin:dialog|message=err:Command plugin:dialog|message not allowed by ACL",
                    "core:app|version=err:Command core:app|version not allowed by ACL"]
            missing = [w for w in want if w not in answers]
            if missing:
                raise Failed(f"local page answers {answers}, missing {missing}")

        def dialog_answered_on_waiter_thread():
            dialog = wait_until("the message dialog", lambda: xwin.search("--name", "^e2e-dialog$"))[0]
            xwin.run("xdotool", "windowfocus", "--sync", str(dialog))
            key("Return")  # the default button: the accepting one
            answer_file = os.path.join(self.root, "driver.out")
            want = "dialog answer kind=custom label=立即安装 main_thread=no"
            wait_until("the dialog answer", lambda: want in open(answer_file, encoding="utf-8").read())
            cookies = "cookie query worker=ok main=ok"
            wait_until("the cookie queries", lambda: cookies in open(answer_file, encoding="utf-8").read())
            code = self.driver.wait(TIMEOUT)
            if code != 0:
                raise Failed(f"driver ended with {code}")

        def started_at_login_logs_to_xdg():
            # As the session starts it at login: the entry's Exec line, and neither APPDATA nor
            # LOCALAPPDATA, which only the run script sets.
            with open(self.autostart, encoding="utf-8") as f:
                lines = [line for line in f.read().splitlines() if line.startswith("Exec=")]
            if len(lines) != 1:
                raise Failed(f"autostart entry Exec lines: {lines}")
            env = {k: v for k, v in self.env.items() if k not in ("APPDATA", "LOCALAPPDATA")}
            folder = os.path.join(env["XDG_CONFIG_HOME"], CLASS)
            # Else it would be a second start, handed over to the instance that just quit.
            wait_until("the quit instance to let go of its single-instance key",
                       lambda: taken not in open("/proc/net/unix").read().split())
            login = Program(shlex.split(lines[0][len("Exec="):]), env,
                            os.path.join(folder, "logs", "desktop.log"), self.output)
            self.login = login
            wait_until("the ready line", lambda: login.proc.poll() is not None or any(
                line.startswith(f"desktop shell ready base={self.base} version=") for line in login.log()))
            if login.proc.poll() is not None:
                raise Failed(f"the program ended with {login.proc.returncode} before its ready line")
            missing = [line for line in login.log() if "APPDATA missing" in line]
            if missing:
                raise Failed(f"logged {missing}")
            if not os.path.isfile(os.path.join(folder, "autostart-initialized")):
                raise Failed("no first-run marker in the XDG folder")
            login.proc.terminate()
            login.exit_code()

        self.check("window shows the start page and the ready line is logged", ready_and_page)
        self.check("remote start page's bridge call is refused (screenshot kept)", remote_bridge_refused)
        self.check("autostart entry written on the first run and valid", autostart_first_run)
        self.check("closing the window hides it to the tray", close_hides)
        self.check("second start brings the window forward and exits 0", second_start_shows)
        self.check("poll uses the page's HttpOnly session cookie", session_cookie_used)
        self.check("left release on the tray icon shows the window and opens the menu (screenshot kept)",
                   tray_click_shows_and_opens_menu)
        self.check("four new unread items: three notifications with title and body in that cycle",
                   notifications_first_cycle)
        self.check("autostart toggled from the tray menu", menu_toggles_autostart)
        self.check("the fourth item is notified in a later cycle", at_most_three_a_cycle)
        self.check("an unavailable notification service is an error, not a crash",
                   notification_service_gone)
        self.check("a notification server that never answers holds up neither the poller nor the quit",
                   hung_notification_server)
        self.check("quit from the tray menu ends with 0", quit_from_tray)
        self.check("local page's plugin:app|version is answered", bridge_on_local_page)
        self.check("message dialog answered on a waiter thread; cookies asked from it and from the main thread",
                   dialog_answered_on_waiter_thread)
        self.check("started as at login (no APPDATA, no LOCALAPPDATA) it logs under the XDG config home",
                   started_at_login_logs_to_xdg)

    def close(self):
        for proc in (getattr(self, "program", None) and self.program.proc, getattr(self, "driver", None),
                     getattr(self, "login", None) and self.login.proc):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        for proc in reversed(self.helpers):
            proc.terminate()
            proc.wait(TIMEOUT)
        self.server.shutdown()
        self.output.close()
        shutil.rmtree(self.root, ignore_errors=True)


def _raise(text):
    raise Failed(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--out", required=True, help="folder for the screenshot and program output")
    parser.add_argument("--xvfb", action="store_true", help="start a private Xvfb (else use DISPLAY)")
    parser.add_argument("--python", default="/usr/bin/python3", help="interpreter with python3-gi")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    suite = Suite(args)
    try:
        suite.run()
    finally:
        suite.close()
    failed = [name for name, error in suite.results if error]
    print(f"{len(suite.results) - len(failed)} passed, {len(failed)} failed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
