#!/usr/bin/python3
"""What the whole application spends on a long history: the CPU time of the built Lanternhall
process over one task of its managing director, in an office with many finished tasks and in the
same office without them.

    bench/host_cpu_probe.py [--build DIR] [--tasks N] [--keep] [--perf]

Needs the targets Lanternhall, LNHExtensionBridge and host_cpu_office of the build folder DIR
(default: build), Xvfb, openbox, xdotool, xprop, dbus-run-session, openssl, and the Claude Code
tool that `./dev test` installs (LNH_TEST_PEERS, else ~/.cache/lanternhall-peers). It says which
piece is missing and exits with status 2 when one is.

Each of the two runs, one after the other, starts on a fresh home: an X server of its own
(1280x820), a private session bus (dbus-run-session) and openbox on it, and the application
(`--office-host`) on an office document that host_cpu_office writes, with N finished tasks
(default 5,000) and then with none. The managing director works on an account of the real Claude
Code tool, signed in with a fake subscription in its own home, which reaches only the loopback
model service tests/fixtures/claude/model-server as its HTTPS proxy. The owner's message is typed
into the window's composer (a click on it, the text, Enter), the probe waits until the director's
answer is in the saved document, and then ends the application with a termination signal, the
orderly quit that asks nobody (the window's own quit command asks the quit question first; closing
the window or Ctrl+Q only hides the interface). Its CPU time, user and system, is read from
/proc/PID/stat once it has exited and before it is reaped: the process alone, and the process with
the children it waited for (the agent tool and what that waited for).

With --perf, `perf record -g` follows the application from its start to its end, and each run's
profile is perf.data among the run's files, which are kept; the CPU figures then include what
following it costs.

Every wait is bounded generously and ends early as soon as what it waits for has happened, so a
busy machine makes a run slower, not wrong. Nothing reaches an address other than loopback.
"""

import argparse
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MESSAGE = "Plan the harbour survey for next week"
ANSWER = "Start with the harbour survey on Monday."
SCREEN = "1280x820x24"

# Bounds, in seconds, for what takes long only on a loaded machine.
START_BOUND = 120  # an X server, a bus, the window manager, the model service
WINDOW_BOUND = 300  # the application's window, after decoding the document
SENT_BOUND = 300  # the message reaching the document
ANSWER_BOUND = 900  # the director's run through the real tool
QUIT_BOUND = 300  # the orderly shutdown
RUN_BOUND = WINDOW_BOUND + SENT_BOUND + ANSWER_BOUND + QUIT_BOUND + 2 * START_BOUND


class ProbeFailure(Exception):
    """A run could not be measured; the text says why."""


def fail(text):
    raise ProbeFailure(text)


def wait_until(condition, bound, what, interval=0.25):
    """The first true value of `condition`, asked until `bound` seconds have passed."""
    deadline = time.monotonic() + bound
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("%s within %d seconds" % (what, bound))
        time.sleep(interval)


def read_lines(fd, count, bound, what):
    """`count` lines from the pipe `fd`, waiting at most `bound` seconds."""
    deadline = time.monotonic() + bound
    data = b""
    while data.count(b"\n") < count:
        left = deadline - time.monotonic()
        if left <= 0:
            fail("%s within %d seconds" % (what, bound))
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                fail(what + ": the program ended first")
            data += chunk
    return data.decode().splitlines()[:count]


def tail(path, lines=30):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def stop(process):
    """Ends a process this probe started, by its own id."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def peers_folder():
    peers = os.environ.get("LNH_TEST_PEERS")
    if peers:
        return peers
    cache = os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache"))
    return os.path.join(cache, "lanternhall-peers")


def missing_piece(build, profile):
    """Why the probe cannot run here, or None."""
    for program, package in [("Xvfb", "xvfb"), ("openbox", "openbox"), ("xdotool", "xdotool"),
                             ("xprop", "x11-utils"), ("dbus-run-session", "dbus-daemon"),
                             ("openssl", "openssl")] + ([("perf", "linux-perf")] if profile else []):
        if not shutil.which(program):
            return "%s is not installed (Debian package %s)" % (program, package)
    tool = os.path.join(peers_folder(), "claude-code/node_modules/.bin/claude")
    if not os.access(tool, os.X_OK):
        return "the Claude Code tool is not installed at %s (./dev test installs it with npm)" % tool
    for target, path in [("Lanternhall", "Lanternhall"), ("LNHExtensionBridge", "LNHExtensionBridge"),
                         ("host_cpu_office", "bench/host_cpu_office")]:
        if not os.access(os.path.join(build, path), os.X_OK):
            return ("%s is not built in %s (cmake --build %s -j4 --target Lanternhall LNHExtensionBridge "
                    "host_cpu_office)" % (target, build, build))
    return None


def director_plan(message):
    return {"message": message, "hires": [], "assignments": [], "memory": "", "management": [], "question": ""}


def prepare_account(home):
    """An account home that the tool reports as signed in with a subscription (fake tokens)."""
    os.makedirs(home, mode=0o700)
    credentials = os.path.join(home, ".credentials.json")
    with open(os.open(credentials, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w", encoding="utf-8") as f:
        json.dump({"claudeAiOauth": {"accessToken": "fake", "refreshToken": "fake", "expiresAt": 4102444800000,
                                     "scopes": ["user:inference", "user:profile"], "subscriptionType": "max"}}, f)


def session_environment(work, display):
    """The environment of one run's desktop: its display and a fresh home, nothing of the caller's
    desktop or proxies."""
    env = dict(os.environ)
    for name in ["WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS",
                 "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "SESSION_MANAGER", "TALLOWMERE_STATE",
                 "XAUTHORITY", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                 "all_proxy", "NO_PROXY", "no_proxy"]:
        env.pop(name, None)
    home = os.path.join(work, "home")
    env.update({"DISPLAY": display, "HOME": home, "XDG_CONFIG_HOME": home + "/.config",
                "XDG_CACHE_HOME": home + "/.cache", "XDG_DATA_HOME": home + "/.local/share",
                "XDG_RUNTIME_DIR": home + "/run", "QT_QPA_PLATFORM": "xcb", "GSETTINGS_BACKEND": "memory"})
    return env


def measure(build, tasks, keep, profile):
    """One run on a fresh home; returns its figures."""
    work = tempfile.mkdtemp(prefix="lnh-host-cpu-")
    server = xserver = session = None
    ok = False
    try:
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        state = os.path.join(home, ".local/share/Tallowmere/office.json")
        os.makedirs(os.path.dirname(state))
        account = os.path.join(work, "account")
        prepare_account(account)
        tool = os.path.join(peers_folder(), "claude-code/node_modules/.bin/claude")
        written = subprocess.run([os.path.join(build, "bench/host_cpu_office"), state, str(tasks), account, tool],
                                 capture_output=True, text=True)
        if written.returncode != 0:
            fail("the office document could not be written: " + written.stderr.strip())
        with open(state, encoding="utf-8") as f:
            document = json.load(f)
        director = next(desk["id"] for desk in document["desks"] if desk.get("kind") == "coordinator")

        folder = os.path.join(work, "server")
        os.makedirs(folder)
        script = os.path.join(folder, "script.json")
        with open(script, "w", encoding="utf-8") as f:
            json.dump({"structured": [[{"type": "tool_use", "name": "StructuredOutput",
                                        "input": director_plan(ANSWER)}]]}, f)
        server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests/fixtures/claude/model-server"), folder,
                                   script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=open(os.path.join(work, "server.log"), "wb"))
        port_line, ca_line = read_lines(server.stdout.fileno(), 2, START_BOUND, "the model service did not start")
        proxy = "http://127.0.0.1:" + port_line.split()[1]
        authority = ca_line.split(None, 1)[1]

        # The server picks a free display itself and names it on the pipe.
        named, named_write = os.pipe()
        xserver = subprocess.Popen(["Xvfb", "-displayfd", str(named_write), "-screen", "0", SCREEN, "-nolisten",
                                    "tcp"], pass_fds=[named_write], stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(work, "xvfb.log"), "wb"))
        os.close(named_write)
        display = ":" + read_lines(named, 1, START_BOUND, "Xvfb named no display")[0].strip()
        os.close(named)

        spec = os.path.join(work, "run.json")
        result = os.path.join(work, "result.json")
        with open(spec, "w", encoding="utf-8") as f:
            json.dump({"work": work, "state": state, "director": director, "result": result,
                       "lanternhall": os.path.join(build, "Lanternhall"), "proxy": proxy, "authority": authority,
                       "profile": profile}, f)
        session = subprocess.Popen(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inside",
                                    spec], env=session_environment(work, display), start_new_session=True,
                                   stdout=open(os.path.join(work, "session.log"), "wb"), stderr=subprocess.STDOUT)
        try:
            session.wait(RUN_BOUND)
        except subprocess.TimeoutExpired:
            os.killpg(session.pid, signal.SIGKILL)
            session.wait()
            fail("the run did not end within %d seconds" % RUN_BOUND)
        if not os.path.exists(result):
            fail("the run ended without figures:\n" + tail(os.path.join(work, "session.log")))
        with open(result, encoding="utf-8") as f:
            figures = json.load(f)
        if "failure" in figures:
            fail(figures["failure"])
        figures["bytes"] = os.path.getsize(state)
        ok = True
        return figures
    finally:
        if session is not None and session.poll() is None:
            os.killpg(session.pid, signal.SIGKILL)
            session.wait()
        stop(xserver)
        if server is not None:
            server.stdin.close()
            stop(server)
        if ok and not keep and not profile:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("  the run's files are kept in " + work, flush=True)


# --- Inside the run's session bus ------------------------------------------------------------

def tool_output(*arguments):
    done = subprocess.run(arguments, capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else ""


def exited(pid):
    """Whether the child has exited; it stays unreaped, so that its /proc entry can still be read."""
    return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is not None


def office_window():
    """The office window once it is mapped at its full size: (id, width, height)."""
    for window in tool_output("xdotool", "search", "--onlyvisible", "--name", "^Lanternhall$").split():
        values = dict(line.split("=", 1) for line in tool_output("xdotool", "getwindowgeometry", "--shell",
                                                                 window).split())
        if int(values.get("WIDTH", 0)) >= 1000 and int(values.get("HEIGHT", 0)) >= 600:
            return window, int(values["WIDTH"]), int(values["HEIGHT"])
    return None


class SavedDocument:
    """The director's tasks as the application last saved them; the file is read again only when it
    changed."""

    def __init__(self, path, director):
        self.path = path
        self.director = director
        self.stamp = None
        self.tasks = []

    def director_tasks(self):
        try:
            info = os.stat(self.path)
        except OSError:
            return self.tasks
        if (info.st_mtime_ns, info.st_size) != self.stamp:
            try:
                with open(self.path, encoding="utf-8") as f:
                    jobs = json.load(f).get("jobs", [])
            except (OSError, ValueError):
                return self.tasks  # replaced while read: the next look sees the new file
            self.stamp = (info.st_mtime_ns, info.st_size)
            self.tasks = [job for job in jobs if job.get("deskID") == self.director]
        return self.tasks


def cpu_seconds(pid):
    """User and system seconds of the exited process itself and of the children it waited for."""
    with open("/proc/%d/stat" % pid, encoding="utf-8") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    utime, stime, cutime, cstime = (int(value) / tick for value in fields[11:15])
    return {"user": utime, "system": stime, "childrenUser": cutime, "childrenSystem": cstime}


def inside(spec_path):
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    work = spec["work"]
    figures = {}
    manager = app = recorder = None
    try:
        manager = subprocess.Popen(["openbox"], stdout=open(os.path.join(work, "openbox.log"), "wb"),
                                   stderr=subprocess.STDOUT)
        wait_until(lambda: "window id" in tool_output("xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"),
                   START_BOUND, "openbox did not take the screen")

        env = dict(os.environ)
        env.update({"HTTPS_PROXY": spec["proxy"], "NODE_EXTRA_CA_CERTS": spec["authority"], "DISABLE_TELEMETRY": "1",
                    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"})
        log = os.path.join(work, "app.log")
        if spec.get("profile"):
            # The application's process waits in a shell until perf follows it, then becomes the
            # application (the same process), so that the profile holds its start too.
            app = subprocess.Popen(["sh", "-c", 'read ready; exec "$0" --office-host', spec["lanternhall"]], env=env,
                                   stdin=subprocess.PIPE, stdout=open(log, "wb"), stderr=subprocess.STDOUT)
            recorder = subprocess.Popen(["perf", "record", "-g", "--call-graph", "dwarf,16384", "-o",
                                         os.path.join(work, "perf.data"), "-p", str(app.pid)],
                                        stdout=open(os.path.join(work, "perf.log"), "wb"), stderr=subprocess.STDOUT)
            time.sleep(3)
            started = time.monotonic()
            app.stdin.close()
        else:
            started = time.monotonic()
            app = subprocess.Popen([spec["lanternhall"], "--office-host"], env=env, stdin=subprocess.DEVNULL,
                                   stdout=open(log, "wb"), stderr=subprocess.STDOUT)

        def alive(what):
            if exited(app.pid):
                fail("the application ended while the probe waited for %s:\n%s" % (what, tail(log)))

        def window():
            alive("its window")
            return office_window()

        window_id, width, height = wait_until(window, WINDOW_BOUND, "the office window did not come up")
        figures["windowSeconds"] = time.monotonic() - started

        # The composer's text field spans the width of the window's content, some 120 pixels above
        # its bottom edge, at the window's opening size on this screen.
        subprocess.run(["xdotool", "windowactivate", "--sync", window_id], check=True)
        subprocess.run(["xdotool", "mousemove", "--window", window_id, "--sync", str(width // 2), str(height - 120),
                        "click", "1"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "40", MESSAGE], check=True)
        document = SavedDocument(spec["state"], spec["director"])
        pressed = [0.0]

        def sent():
            alive("the message to be sent")
            if document.director_tasks():
                return True
            # A message the office cannot take yet (its accounts still being checked) stays in the
            # composer; Enter is pressed again now and then until it goes.
            if time.monotonic() - pressed[0] > 10:
                subprocess.run(["xdotool", "key", "Return"], check=True)
                pressed[0] = time.monotonic()
            return False

        try:
            wait_until(sent, SENT_BOUND, "the message typed into the composer did not become a task", interval=0.5)
        except ProbeFailure as failure:
            if not shutil.which("import"):
                raise
            subprocess.run(["import", "-window", "root", os.path.join(work, "window.png")])
            fail("%s (the screen at that moment is window.png of the run's files)" % failure)

        def answered():
            alive("the director's answer")
            task = document.director_tasks()[0]
            if task.get("status") in ("queued", "running", "approval"):
                return None
            return task

        task = wait_until(answered, ANSWER_BOUND, "the director's answer was not saved", interval=0.5)
        if task.get("status") != "done" or ANSWER not in task.get("text", ""):
            fail("the director's task ended %s: %s %s" % (task.get("status"), task.get("activity", ""),
                                                         task.get("text", "")))
        figures["answerSeconds"] = time.monotonic() - started

        os.kill(app.pid, signal.SIGTERM)
        wait_until(lambda: exited(app.pid), QUIT_BOUND, "the application did not quit", interval=0.1)
        figures["wallSeconds"] = time.monotonic() - started
        figures.update(cpu_seconds(app.pid))
        _, status = os.waitpid(app.pid, 0)
        app.returncode = os.waitstatus_to_exitcode(status)
        if recorder is not None:
            recorder.send_signal(signal.SIGINT)
            recorder.wait(QUIT_BOUND)
        if app.returncode != 0:
            fail("the application quit with status %d:\n%s" % (app.returncode, tail(log)))
    except ProbeFailure as failure:
        figures = {"failure": str(failure)}
    finally:
        if app is not None and app.returncode is None:
            app.kill()
            app.wait()
        stop(recorder)
        stop(manager)
        with open(spec["result"], "w", encoding="utf-8") as f:
            json.dump(figures, f)


# --- The report -------------------------------------------------------------------------------

def describe(label, figures):
    alone = figures["user"] + figures["system"]
    children = figures["childrenUser"] + figures["childrenSystem"]
    print("%s (%.1f MB document)" % (label, figures["bytes"] / 1e6))
    print("  app alone:          %7.2f s  (user %.2f, system %.2f)" % (alone, figures["user"], figures["system"]))
    print("  app with children:  %7.2f s  (children user %.2f, system %.2f)" % (
        alone + children, figures["childrenUser"], figures["childrenSystem"]))
    print("  window after %.1f s, answer saved after %.1f s, ended after %.1f s" % (
        figures["windowSeconds"], figures["answerSeconds"], figures["wallSeconds"]), flush=True)
    return alone, alone + children


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
        return 0
    parser = argparse.ArgumentParser(description="The CPU time of the whole application over one director task, "
                                                 "with and without a long history.")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder (default: build)")
    parser.add_argument("--tasks", type=int, default=5000, help="finished tasks of the long history (default: 5000)")
    parser.add_argument("--keep", action="store_true", help="keep each run's files")
    parser.add_argument("--perf", action="store_true", help="profile the application with perf record -g (perf.data "
                                                            "among each run's files, which are kept)")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    if reason := missing_piece(build, options.perf):
        print("host_cpu_probe: cannot run: " + reason, file=sys.stderr)
        return 2
    print("%d cores, load %.1f %.1f %.1f" % ((os.cpu_count() or 0,) + os.getloadavg()), flush=True)
    results = []
    try:
        for label, tasks in [("%d finished tasks" % options.tasks, options.tasks), ("no tasks", 0)]:
            print("Running with %s ..." % label, flush=True)
            results.append(describe(label, measure(build, tasks, options.keep, options.perf)))
    except ProbeFailure as failure:
        print("host_cpu_probe: " + str(failure), file=sys.stderr)
        return 1
    (long_alone, long_all), (empty_alone, empty_all) = results
    print("Ratio, long history to none: app alone %.2fx, app with children %.2fx" % (
        long_alone / empty_alone, long_all / empty_all))
    return 0


if __name__ == "__main__":
    sys.exit(main())
