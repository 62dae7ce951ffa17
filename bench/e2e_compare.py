#!/usr/bin/env python3
"""Start-up, memory and idle wake-ups of the desktop client, side by side with WebKitGTK's own
MiniBrowser on the same local page.

Run under a display and a session bus, e.g.:
    xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \\
        python3 bench/e2e_compare.py --program build/default/src/main/velto-note-desktop

Both run with the same compositing setting (--compositing; WebKit's
WEBKIT_DISABLE_COMPOSITING_MODE is set or removed for both alike).

Start-up: from the process start to "desktop shell ready" in the log (the program only) and to
the moment the start page's script has run (it reports to the local service). Memory: resident
(RSS) and proportional (PSS) size of the whole process tree, the web and network processes
included, once the page has reported and the tree has settled. Wake-ups: context switches over
an idle period, for both with the window shown and for the program also hidden to the tray,
counted apart for the process's own threads (its main thread and the threads it starts, which
keep the process's name), the web engine's and toolkit's threads inside that process (they
name themselves), and the engine's helper processes (web, network).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import service  # noqa: E402
import xwin  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def children_tree(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents[int(entry)] = int(fields[1])
            except OSError:
                pass
    tree, todo = [pid], [pid]
    while todo:
        parent = todo.pop()
        for child, ppid in parents.items():
            if ppid == parent:
                tree.append(child)
                todo.append(child)
    return tree


def memory_kib(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


OWN = "own threads"
ENGINE = "engine and toolkit threads, same process"
HELPERS = "engine helper processes"


def switches(pid, tree):
    """Context switches per (group, thread) of the process `pid` and its helper processes."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            own_name = f.read().strip()
    except OSError:
        return {}
    out = {}
    for proc in tree:
        try:
            tids = os.listdir(f"/proc/{proc}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{proc}/task/{tid}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{proc}/task/{tid}/status") as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
            except OSError:
                continue
            count = int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
            group = HELPERS if proc != pid else OWN if name == own_name else ENGINE
            out[(group, f"{name}/{tid}")] = count
    return out


def idle_switches(pid, seconds):
    tree = children_tree(pid)
    before = switches(pid, tree)
    time.sleep(seconds)
    after = switches(pid, tree)
    return {k: after[k] - before.get(k, 0) for k in after if after[k] - before.get(k, 0)}


def fresh_env(root, base, compositing):
    home = os.path.join(root, "home")
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_CONFIG_HOME": f"{home}/.config", "XDG_CACHE_HOME": f"{home}/.cache",
                "XDG_DATA_HOME": f"{home}/.local/share", "XDG_RUNTIME_DIR": f"{home}/run",
                "APPDATA": f"{root}/appdata", "LOCALAPPDATA": f"{root}/local",
                "NO_AT_BRIDGE": "1", "GTK_A11Y": "none",
                "VELTO_NOTE_DESKTOP_URL": base, "VELTO_NOTE_UPDATE_FEED": base + "/feed"})
    if compositing:
        env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
    else:
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return env


def wait_for(predicate, timeout=30.0, interval=0.005):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise RuntimeError("timed out")


def log_has(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            return text in f.read()
    except FileNotFoundError:
        return False


def one_run(kind, args, settle):
    server, state = service.start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    root = tempfile.mkdtemp(prefix="velto-bench-")
    env = fresh_env(root, base, args.compositing == "on")
    command = [args.program] if kind == "program" else [MINIBROWSER, base + "/assistant"]
    log = os.path.join(env["APPDATA"], "velto-note-desktop", "logs", "desktop.log")
    started_wall = time.time()
    started = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = {}
    try:
        if kind == "program":
            wait_for(lambda: log_has(log, "desktop shell ready"))
            result["ready"] = time.monotonic() - started
        found = state.wait_for(lambda ev: [t for t, k, _ in ev if k == "report"], 30)
        result["page"] = found[0] - started_wall
        time.sleep(settle)  # let the web process finish its first layout and caches
        result["rss"], result["pss"] = memory_kib(children_tree(proc.pid))
        if args.idle > 0:
            time.sleep(2)
            result["wakeups shown"] = idle_switches(proc.pid, args.idle)
            if kind == "program":
                window = wait_for(lambda: xwin.search("--name", "^青禾笺$"))[0]
                xwin.send_delete(window)  # hides it to the tray
                wait_for(lambda: log_has(log, "window hidden to tray"))
                time.sleep(2)
                result["wakeups hidden"] = idle_switches(proc.pid, args.idle)
    finally:
        tree = children_tree(proc.pid)
        proc.terminate()
        proc.wait(30)
        for pid in tree[1:]:  # WebKit's helpers of this run
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        server.shutdown()
        shutil.rmtree(root, ignore_errors=True)
    return result


def summary(name, runs, key, scale=1.0, unit=""):
    values = [r[key] * scale for r in runs if key in r]
    if not values:
        return f"{name:<28} -"
    return f"{name:<28} median {statistics.median(values):8.1f}{unit}  min {min(values):8.1f}{unit}  max {max(values):8.1f}{unit}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds before reading memory")
    parser.add_argument("--idle", type=float, default=120.0, help="idle seconds for wake-ups (0: skip)")
    parser.add_argument("--compositing", choices=("on", "off"), default="on",
                        help="WebKit's compositing mode, the same for both (off: WEBKIT_DISABLE_COMPOSITING_MODE=1)")
    args = parser.parse_args()
    idle = args.idle
    args.idle = 0
    results = {"program": [], "minibrowser": []}
    for i in range(args.runs):
        for kind in results:  # interleaved, so both see the same machine state
            results[kind].append(one_run(kind, args, args.settle))
    for kind, runs in results.items():
        print(f"== {kind} ({len(runs)} runs)")
        if kind == "program":
            print(summary("start to ready line", runs, "ready", 1000, " ms"))
        print(summary("start to page script run", runs, "page", 1000, " ms"))
        print(summary("RSS of process tree", runs, "rss", 1 / 1024, " MiB"))
        print(summary("PSS of process tree", runs, "pss", 1 / 1024, " MiB"))
    print(f"compositing {args.compositing} for both")
    if idle > 0:
        args.idle = idle
        for kind in results:
            run = one_run(kind, args, args.settle)
            for phase in ("wakeups shown", "wakeups hidden"):
                if phase not in run:
                    continue
                groups = {}
                for (group, _), count in run[phase].items():
                    groups[group] = groups.get(group, 0) + count
                window = phase.split()[1]
                print(f"== {kind} idle {idle:.0f} s, window {window}: context switches")
                for group in (OWN, ENGINE, HELPERS):
                    print(f"   {group:<42} {groups.get(group, 0)}")
                own = sorted(((t, c) for (g, t), c in run[phase].items() if g == OWN), key=lambda tc: -tc[1])
                for thread, count in own:
                    print(f"      {thread:<39} {count}")

if __name__ == "__main__":
    main()
