#!/usr/bin/env python3
"""Plays the web application for the desktop client on 127.0.0.1.

GET /assistant sets an HttpOnly session cookie and serves a page whose script calls the
page-to-shell bridge and reports the answer to /report. /api/orgs and /api/inbox?unread=1
answer only with that cookie; the inbox answers with the items of the current stage.

Run alone to try the client locally:
    python3 tests/e2e/service.py --port 8765
    VELTO_NOTE_DESKTOP_URL=http://127.0.0.1:8765 build/default/src/main/velto-note-desktop
"""
import argparse
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

SESSION = "e2e-session-7f3a"
ORG = "org-1"


def item(delivery_id, title, body, unread=True):
    return {"delivery_id": delivery_id, "title": title, "body": body, "preview": "", "unread": unread}


# Stage 0 is what the first cycle remembers; later stages bring new unread items.
STAGES = [
    [item("d-0001", "旧消息", "已经见过", True), item("d-0002", "已读", "不提醒", False)],
    [item("d-0001", "旧消息", "已经见过", True), item("d-0002", "已读", "不提醒", False),
     item("d-0003", "新消息 一", "正文 一"), item("d-0004", "新消息 二", "正文 二 <b>&amp;"),
     item("d-0005", "新消息 三", "正文 三"), item("d-0006", "新消息 四", "正文 四")],
]
STAGES.append(STAGES[1] + [item("d-0007", "新消息 五", "正文 五")])
STAGES.append(STAGES[2] + [item(f"d-00{n}", f"新消息 {n}", f"正文 {n}") for n in (10, 11, 12)])

PAGE = """<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>assistant</title></head>
<body><h1>青禾笺 assistant (local test service)</h1><p id="out">...</p>
<script>
function report(text) {
  document.getElementById("out").textContent = text;
  fetch("/report", {method: "POST", body: text});
}
if (window.__velto) {
  window.__velto.invoke("plugin:app|version").then(
    (v) => report("ok:" + JSON.stringify(v)),
    (e) => report("err:" + (e && e.message !== undefined ? e.message : String(e))));
} else {
  report("no-bridge");
}
</script></body></html>
"""


class State:
    def __init__(self):
        self.lock = threading.Condition()
        self.stage = 0
        self.answers_left = None  # inbox answers before requests are held; None: no hold
        self.events = []  # (time, kind, detail)

    def add(self, kind, detail):
        with self.lock:
            self.events.append((time.time(), kind, detail))
            self.lock.notify_all()

    def release(self):
        with self.lock:
            self.answers_left = None
            self.lock.notify_all()

    def wait_for(self, predicate, timeout):
        end = time.time() + timeout
        with self.lock:
            while True:
                found = predicate(list(self.events))
                if found:
                    return found
                left = end - time.time()
                if left <= 0:
                    return None
                self.lock.wait(left)


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send(self, status, body, content_type="application/json", extra=()):
            data = body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for name, value in extra:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)

        def has_session(self):
            cookies = self.headers.get("Cookie", "")
            return f"session={SESSION}" in [c.strip() for c in cookies.split(";")]

        def do_GET(self):
            url = urlparse(self.path)
            if url.path == "/assistant":
                state.add("page", self.path)
                self.send(200, PAGE, "text/html; charset=utf-8",
                          [("Set-Cookie", f"session={SESSION}; Path=/; HttpOnly")])
            elif url.path == "/api/orgs":
                state.add("orgs", self.headers.get("Cookie", ""))
                if not self.has_session():
                    return self.send(401, '{"error":"login"}')
                self.send(200, json.dumps({"orgs": [{"id": ORG}]}))
            elif url.path == "/api/inbox" and parse_qs(url.query).get("unread") == ["1"]:
                if not self.has_session() or self.headers.get("X-Org-Id") != ORG:
                    state.add("inbox-refused", self.headers.get("Cookie", ""))
                    return self.send(403, "Forbidden", "text/plain")
                with state.lock:
                    if state.answers_left == 0:
                        state.add("inbox-held", "")
                        state.lock.wait_for(lambda: state.answers_left != 0)
                    if state.answers_left:
                        state.answers_left -= 1
                    stage = state.stage
                state.add("inbox", stage)
                self.send(200, json.dumps({"items": STAGES[min(stage, len(STAGES) - 1)]}))
            elif url.path == "/report":
                state.add("report", parse_qs(url.query).get("r", [""])[0])
                self.send(200, "reported", "text/plain")
            else:
                self.send(404, "not found", "text/plain")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("utf-8", "replace")
            if urlparse(self.path).path == "/report":
                state.add("report", body)
                return self.send(200, "reported", "text/plain")
            self.send(404, "not found", "text/plain")

    return Handler


def start(port=0):
    state = State()
    server = ThreadingHTTPServer(("127.0.0.1", port), make_handler(state))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, state


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8765)
    parser.add_argument("--stage", type=int, default=2, help="inbox stage after the first answer")
    args = parser.parse_args()
    server, state = start(args.port)
    print(f"serving http://127.0.0.1:{server.server_address[1]}/assistant", flush=True)
    # Locally: the first inbox answer is remembered, later ones bring new items.
    while True:
        if state.wait_for(lambda events: any(e[1] == "inbox" for e in events), 3600):
            with state.lock:
                state.stage = args.stage
        time.sleep(3600)


if __name__ == "__main__":
    main()
