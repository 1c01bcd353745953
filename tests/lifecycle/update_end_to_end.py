#!/usr/bin/python3
"""End to end: a per-user install updates itself from a loopback feed through the settings.

  update_end_to_end.py BUILD_DIR SOURCE_DIR

Installs the built app for one user into a temporary folder (A) with a test release key and a
feed on a loopback HTTPS stand-in, packs a newer release of the same files (B) for the stand-in,
and starts A's program on a virtual display in a D-Bus session of its own, with a fresh home. The
window is driven through the accessibility bus as the owner would: Settings, "Updates & backups",
"Check for updates", "Download & verify", "Install & relaunch" and the alert's "Install &
relaunch". Then A's folder must hold B's release, the old folder must have moved aside, and the
reopened app must answer `--runtime-status`. Every wait is a generous bound, never a verdict.

The app trusts the stand-in's test authority because it runs in a mount namespace of its own in
which the system certificate folder is the test's (Qt 6.4's OpenSSL backend reads only its fixed
system folders, not SSL_CERT_FILE or SSL_CERT_DIR); nothing outside that namespace changes.

Exits 77 (skipped) when a tool it needs is missing (Xvfb, dbus-run-session, openssl, tar, xz,
unshare, the accessibility bus or python3-pyatspi), when the machine allows no private mount
namespace, and when the app still refuses the stand-in's certificate.
"""

import hashlib
import http.server
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import uuid

SKIP = 77
SYSTEM_CERTIFICATES = "/etc/ssl/certs"
MARKER = "LNH_UPDATE_END_TO_END_RUN"
# Generous bounds: a loaded machine is slow, and nothing here is a measurement.
STEP_WAIT = 120
INSTALL_WAIT = 600


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def run(arguments, **options):
    return subprocess.run(arguments, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options).stdout


def wait_until(what, bound, probe, pause=0.5):
    """Polls `probe` until it gives something true and returns that; fails after `bound` seconds."""
    deadline = time.monotonic() + bound
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"gave up waiting for {what} after {bound} s")
        time.sleep(pause)


def missing_tools():
    missing = [tool for tool in ("Xvfb", "dbus-run-session", "openssl", "tar", "xz") if not shutil.which(tool)]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi2-core (the accessibility bus)")
    probe = subprocess.run([sys.executable, "-c", "import pyatspi"], capture_output=True)
    if probe.returncode != 0:
        missing.append(f"python3-pyatspi (for {sys.executable})")
    return missing


# ---------------------------------------------------------------------------------------------
# The releases: A is installed and re-signed with the test key, B is a newer copy packed for the
# stand-in.

def trusted_launch(command, trusted):
    """`command` in a mount namespace of its own whose system certificate folder is `trusted`.

    Qt's OpenSSL backend reads only its fixed list of system folders (not SSL_CERT_FILE or
    SSL_CERT_DIR), so the stand-in's authority is put where it looks, for the app and the children
    it starts (the installation script and the reopened app), and nowhere else. Skips when this
    machine allows no such namespace."""
    flags = ["-m"] if os.geteuid() == 0 else ["-Urm"]
    script = 'mount --bind "$0" ' + SYSTEM_CERTIFICATES + ' && exec "$@"'
    if not shutil.which("unshare") or not os.path.isdir(SYSTEM_CERTIFICATES):
        raise Skip("no unshare or no system certificate folder to give the app the stand-in's authority")
    probe = subprocess.run(["unshare", *flags, "sh", "-c", script, trusted, "true"], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
    if probe.returncode != 0:
        raise Skip("this machine allows no private mount namespace to give the app the stand-in's authority: "
                   + (probe.stderr.strip() or f"status {probe.returncode}"))
    return ["unshare", *flags, "sh", "-c", script, trusted, *command]


def make_releases(build, source, root, feed):
    tool = [sys.executable, os.path.join(source, "packaging", "release.py")]
    a = os.path.join(root, "A")
    run(["cmake", "--install", build, "--prefix", a])
    with open(os.path.join(a, "share/lanternhall/release.json"), encoding="utf-8") as handle:
        identifier = json.load(handle)["identifier"]

    keys = os.path.join(root, "keys")
    os.mkdir(keys)
    key = os.path.join(keys, "release.pem")
    run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key])
    public = run(tool + ["public-key", key]).decode().strip()
    with open(os.path.join(a, "share/lanternhall/update-key"), "w", encoding="utf-8") as handle:
        handle.write(public + "\n")
    with open(os.path.join(a, "share/lanternhall/update-feed"), "w", encoding="utf-8") as handle:
        handle.write(feed + "\n")

    def release(folder, version, build_number):
        run(tool + ["manifest", "--folder", folder, "--identifier", identifier, "--version", version,
                    "--build", build_number])

    release(a, "1.0", "1")
    run(tool + ["sign", "--key", key, "--folder", a])

    b = os.path.join(root, "B", "Lanternhall")
    os.makedirs(os.path.dirname(b))
    run(["cp", "-a", a, b])
    release(b, "1.1", "2")
    site = os.path.join(root, "site")
    os.mkdir(site)
    archive = os.path.join(site, "Lanternhall-1.1.tar.xz")
    run(tool + ["pack", "--key", key, "--folder", b, "--output", archive, "--preset", "0"])
    shutil.rmtree(os.path.dirname(b))  # only the archive travels
    with open(archive, "rb") as handle:
        digest = hashlib.sha256(handle.read()).hexdigest()
    return a, site, os.path.basename(archive), digest


# ---------------------------------------------------------------------------------------------
# The stand-in: an HTTPS server on 127.0.0.1 with a certificate of a throw-away authority.

def make_certificates(folder):
    os.mkdir(folder)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509", *key, "-keyout", "authority.key", "-out", "authority.pem", "-days", "2",
         "-subj", "/CN=Lanternhall test authority", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], cwd=folder)
    run(["openssl", "req", *key, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"],
        cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w", encoding="utf-8") as handle:
        handle.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "authority.pem", "-CAkey", "authority.key",
         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"], cwd=folder)
    # The authority alone in a hashed folder, as a default CA path is laid out.
    trusted = os.path.join(folder, "trusted")
    os.mkdir(trusted)
    shutil.copy(os.path.join(folder, "authority.pem"), trusted)
    run(["openssl", "rehash", trusted])
    return os.path.join(folder, "authority.pem"), trusted


class StandIn(http.server.ThreadingHTTPServer):
    """Serves one folder; remembers the paths it answered and the handshakes that failed."""

    daemon_threads = True

    def __init__(self, folder, certificates):
        self.folder = folder
        self.served = []
        self.refused = []
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(certificates, "server.pem"), os.path.join(certificates, "server.key"))
        self.context = context
        super().__init__(("127.0.0.1", 0), StandInHandler)

    def get_request(self):
        connection, address = super().get_request()
        try:
            return self.context.wrap_socket(connection, server_side=True), address
        except (ssl.SSLError, OSError) as error:
            self.refused.append(str(error))
            connection.close()
            raise

    @property
    def port(self):
        return self.server_address[1]


class StandInHandler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        return os.path.join(self.server.folder, os.path.basename(path.split("?")[0]))

    def log_message(self, format, *arguments):
        pass

    def do_GET(self):
        super().do_GET()
        self.server.served.append(self.path)


# ---------------------------------------------------------------------------------------------
# The window, through the accessibility bus.

class Window:
    def __init__(self, pid):
        import pyatspi
        self.atspi = pyatspi
        self.pid = pid
        self.app = None

    def application(self):
        desktop = self.atspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:
                continue
        return None

    def connect(self):
        self.app = wait_until("the app on the accessibility bus", STEP_WAIT, self.application)

    def showing(self, node):
        try:
            return node.getState().contains(self.atspi.STATE_SHOWING)
        except Exception:
            return False

    def nodes(self, root=None):
        """Every showing node under root (the app when none), depth first."""
        stack = [root or self.app]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            yield node
            try:
                children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception:
                continue
            stack.extend(reversed([child for child in children if child is not None and self.showing(child)]))

    def texts(self):
        """What the window shows in words, for a failure's message."""
        found = []
        for node in self.nodes():
            try:
                name = node.name
                if not name:
                    text = node.queryText()
                    name = text.getText(0, text.characterCount)
            except Exception:
                continue
            if name and name not in found:
                found.append(name)
        return found

    def control(self, name, root=None, enabled=True):
        # Qt takes a lone "&" of a button's text for a mnemonic marker and leaves it out of the
        # accessible name.
        names = {name, name.replace("&", "")}
        for node in self.nodes(root):
            try:
                if node.name not in names or not self.actions(node):
                    continue
                if enabled and not node.getState().contains(self.atspi.STATE_ENABLED):
                    continue
                return node
            except Exception:
                continue
        return None

    def actions(self, node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def press(self, name, root_probe=lambda: None):
        node = wait_until(f"a control named \u201c{name}\u201d", STEP_WAIT,
                          lambda: self.control(name, root_probe()))
        names = self.actions(node)
        chosen = next((i for i, action in enumerate(names) if action.lower() in ("press", "click", "activate")), 0)
        log(f"pressing \u201c{name}\u201d ({names[chosen]})")
        try:
            node.queryAction().doAction(chosen)
        except Exception as error:  # an app that quits on the press may not answer it; what follows tells
            log(f"the press was not answered: {error}")

    def window_showing(self, text):
        """The top-level window that shows `text`."""
        for index in range(self.app.childCount):
            window = self.app.getChildAtIndex(index)
            if window is None or not self.showing(window):
                continue
            for node in self.nodes(window):
                try:
                    if text in (node.name or ""):
                        return window
                except Exception:
                    continue
        return None

    def shows(self, text):
        return any(text in shown for shown in self.texts())


# ---------------------------------------------------------------------------------------------
# The run.

def seed_state(home):
    folder = os.path.join(home, ".local/share/Tallowmere")
    os.makedirs(folder)
    office = "C9341A7A-1C8F-4495-AE6F-96A44292F377"
    document = {
        "version": 2,
        "offices": [{"id": office, "name": "Studio", "driver": "local", "paused": False}],
        "desks": [],
        "jobs": [],
        "executableOverrides": {},
        "preferences": {"companyName": "Harbour & Quill", "displayName": "Nora", "animateOffice": False,
                        "showWorkActivity": True, "keepAwake": False,
                        "responseStyle": "Respond in English, clearly and concisely. State verified results and any "
                                         "open issues.",
                        "defaultModels": {}},
    }
    with open(os.path.join(folder, "office.json"), "w", encoding="utf-8") as handle:
        json.dump(document, handle)


def session_environment(root, display, token):
    """A fresh home and runtime folder for everything in the session: the app, and the services
    that the session bus starts for it."""
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "runtime")
    os.makedirs(home)
    os.mkdir(runtime, 0o700)
    environment = dict(os.environ)
    for name in ("TALLOWMERE_STATE", "DBUS_SESSION_BUS_ADDRESS"):
        environment.pop(name, None)
    environment.update({
        MARKER: token,
        "LNH_UPDATE_END_TO_END_ROOT": root,
        "DISPLAY": display,
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local/state"),
        "XDG_RUNTIME_DIR": runtime,
        "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(root, "no-system-bus"),
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
    })
    return environment


def runtime_status(a, environment):
    try:
        answer = subprocess.run([os.path.join(a, "bin/Lanternhall"), "--runtime-status"], env=environment,
                                capture_output=True, stdin=subprocess.DEVNULL, timeout=STEP_WAIT)
    except (OSError, subprocess.TimeoutExpired):
        return None  # mid-swap the program may be missing
    if answer.returncode != 0:
        return None
    try:
        return json.loads(answer.stdout)
    except ValueError:
        return None


def installed_release(a):
    try:
        with open(os.path.join(a, "share/lanternhall/release.json"), encoding="utf-8") as handle:
            document = json.load(handle)
        return document.get("version"), document.get("build")
    except (OSError, ValueError):
        return None


def drive(build, source, root):
    certificates = os.path.join(root, "tls")
    authority, trusted = make_certificates(certificates)
    site = os.path.join(root, "site")
    server = StandIn(site, certificates)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    host = window = None
    try:
        feed = f"https://127.0.0.1:{server.port}/feed.json"
        started = time.monotonic()
        a, site, archive, digest = make_releases(build, source, root, feed)
        log(f"A installed, B packed ({os.path.getsize(os.path.join(site, archive))} bytes) "
            f"in {time.monotonic() - started:.1f} s")
        with open(os.path.join(site, "feed.json"), "w", encoding="utf-8") as handle:
            json.dump({"version": "1.1", "build": "2", "downloadURL": f"https://127.0.0.1:{server.port}/{archive}",
                       "sha256": digest, "notes": "A release for the end-to-end test."}, handle)

        # The stand-in's authority as the app's default CA set.
        environment = dict(os.environ, SSL_CERT_FILE=authority, SSL_CERT_DIR=trusted)
        seed_state(environment["HOME"])
        launch = trusted_launch([os.path.join(a, "bin/Lanternhall"), "--office-host"], trusted)
        with open(os.path.join(root, "app.log"), "wb") as app_log:
            host = subprocess.Popen(launch, env=environment,
                                    stdin=subprocess.DEVNULL, stdout=app_log, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        window = Window(host.pid)
        window.connect()
        before = wait_until("the first app's status", STEP_WAIT, lambda: runtime_status(a, environment))
        log(f"the app answers: {json.dumps(before)}")

        window.press("Settings")
        window.press("Updates & backups")
        window.press("Check for updates")

        def checked():
            if server.refused and not server.served:
                raise Skip("the app does not trust the stand-in's certificate even with its authority in the "
                           f"system folder (the handshake failed: {server.refused[-1]})")
            return "/feed.json" in server.served and window.control("Download & verify")

        wait_until("the feed to be read", STEP_WAIT, checked)
        window.press("Download & verify")
        wait_until("\u201cVerified 1.1 \u00b7 Build 2\u201d", INSTALL_WAIT,
                   lambda: window.shows("Verified 1.1 \u00b7 Build 2"))
        window.press("Install & relaunch")
        alert = wait_until("the alert \u201cInstall the verified update?\u201d", STEP_WAIT,
                           lambda: window.window_showing("Install the verified update?"))
        window.press("Install & relaunch", lambda: alert)

        wait_until("the first app to end", INSTALL_WAIT, lambda: host.poll() is not None)
        log(f"the first app ended with status {host.returncode}")
        wait_until("A to hold release 1.1 build 2", INSTALL_WAIT, lambda: installed_release(a) == ("1.1", "2"))

        def reopened():
            status = runtime_status(a, environment)
            return status if status and status["processID"] != before["processID"] and status["phase"] != "starting" \
                else None

        after = wait_until("the reopened app's status", INSTALL_WAIT, reopened)
        log(f"the reopened app answers: {json.dumps(after)}")
        pid = after["processID"]
        try:
            if after["instanceID"] == before["instanceID"]:
                raise Failure("the reopened app answered with the first app's instance")
            executable = os.path.realpath(f"/proc/{pid}/exe")
            if executable != os.path.realpath(os.path.join(a, "bin/Lanternhall")):
                raise Failure(f"the reopened app runs {executable}, not A's program")
            leftovers = sorted(name for name in os.listdir(root) if name.startswith(".lnh-"))
            if not any(name.startswith(".lnh-previous-") for name in leftovers) or any(
                    name.startswith(".lnh-update-") for name in leftovers):
                raise Failure(f"beside A after the swap: {leftovers}")
            log(f"A holds {installed_release(a)}; beside it: {leftovers}")
        finally:
            stop(pid)
    except Failure as failure:
        shown = []
        try:
            shown = window.texts() if window and window.app else []
        except Exception:
            pass
        raise Failure(f"{failure}\nthe window shows: {shown}\nthe stand-in served {server.served}, "
                      f"refused {server.refused}\n{tail(os.path.join(root, 'app.log'))}"
                      f"{tail(os.path.join(root, 'home/.local/share/Tallowmere/Updates/install.log'))}")
    finally:
        if host and host.poll() is None:
            stop(host.pid)
            host.wait()
        server.shutdown()


def tail(path, limit=3000):
    try:
        with open(path, "rb") as handle:
            text = handle.read()[-limit:].decode(errors="replace")
        return f"--- {path}\n{text}\n" if text else ""
    except OSError:
        return ""


def stop(pid, grace=30):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split(")")[-1].split()[0] == "Z":
            return
        time.sleep(0.2)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def marked_processes(token):
    """The processes this run started (the app, the reopened app, the install script, the
    accessibility bus), found by the token in their environment."""
    own = {os.getpid()}
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in own:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as handle:
                if f"{MARKER}={token}".encode() in handle.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--inside":
        # Within the D-Bus session, on the virtual display.
        build, source = sys.argv[2], sys.argv[3]
        root = os.environ["LNH_UPDATE_END_TO_END_ROOT"]
        try:
            drive(build, source, root)
        except Skip as skip:
            log(f"skipped: {skip}")
            return SKIP
        except Failure as failure:
            log(f"FAILED: {failure}")
            return 1
        log("passed")
        return 0

    if len(sys.argv) != 3:
        log(__doc__)
        return 2
    build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    missing = missing_tools()
    if missing:
        log("skipped: missing " + ", ".join(missing))
        return SKIP
    if not os.path.exists(os.path.join(build, "Lanternhall")):
        log(f"FAILED: {build} holds no Lanternhall program")
        return 1

    started = time.monotonic()
    token = str(uuid.uuid4())
    root = tempfile.mkdtemp(prefix="lnh-update-e2e-")
    read_display, write_display = os.pipe()
    display = subprocess.Popen(["Xvfb", "-displayfd", str(write_display), "-screen", "0", "1600x1000x24",
                                "-nolisten", "tcp", "-noreset"], pass_fds=(write_display,), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, **{MARKER: token}))
    os.close(write_display)
    status = 1
    try:
        number = os.read(read_display, 64).decode().strip()
        if not number:
            log("FAILED: Xvfb did not start")
            return 1
        session = subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inside",
                                  build, source], env=session_environment(root, ":" + number, token),
                                 stdin=subprocess.DEVNULL)
        status = session.returncode
        return status
    finally:
        os.close(read_display)
        for pid in marked_processes(token):
            if pid != display.pid:
                stop(pid, grace=10)
        stop(display.pid, grace=10)
        display.wait()
        shutil.rmtree(root, ignore_errors=True)
        log(f"ran {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
