#!/usr/bin/env python3
"""The workstation under Xvfb: the window shows the start page served from the embedded assets;
when the back end cannot bind its port (held by another program) the page shows its error block,
sends nothing to whoever holds the port, and the window stays; on a port other than the default
the boot reaches the local API; with a database of an older version, the page shows its loading
card while the upgrade runs (held in its backup by the write shim), and starts once the upgrade
is done. The back end always takes a free port, so that runs side by side never meet. Then the
test build of the workstation, which shows the test
pages of tests/shell/pages in the real window, plays the attacks on the page bridge: a script
without the document's key (refused, oversized arguments too, before they are read), srcdoc
frames (refused), a frame of another origin (blocked by the page's policy), a navigation away
(refused), the local API at the literal address the shell hands over, which answers the
page's token only, the page's storage quota as its own estimate tells it (above the engine's
default, up to a fifth of the data folder's volume), and a print on the printer chosen for the
workstation (GTK's file printer: a PDF), answered as printed without a dialog. Last, rounds of
prints through the real print dialog (cancel, reprint, two at once) while the page keeps calling
the shell, which the program must outlive (VTQ_GUI_VALGRIND=1: under memcheck, which must find no
invalid access), and the program asked to end with a print dialog open, which must end it.
Screenshots of the window are left in the artefact folder.

With --keys, the test build alone plays the session keys across its restarts (check_session_keys).

usage: gui_test.py <verdal-tessan-workspace-app> <artefact folder> [<vtq-shell-test-app>]
       gui_test.py --keys <vtq-shell-test-app> <artefact folder>
Exit 0 on success, 77 when the machine lacks what the test needs (CTest counts it as skipped).
"""
import base64
import ctypes
import json
import os
import queue
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
TITLE = "verdal-tessan-workspace-app"
APP_ID = "com.atelierverdalsoft.verdaltessanworkspaceapp"
HERE = os.path.dirname(os.path.abspath(__file__))
# The schema of version 7.2 as the migration tests keep it, one "type|name|table|sql" line per
# object (the columns below each, indented).
SCHEMA_7_2 = os.path.join(HERE, "..", "migrations", "schema_dumps", "7.2.0.txt")


class Failure(Exception):
    pass


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        xvfb.kill()
        raise Failure("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


class App:
    """One run of the workstation with its own data folder, under a private session bus."""

    def __init__(self, binary, display, home, artefacts, name, listen_port, extra_env=None,
                 group=None, wrapper=(), bus_options=()):
        self.lines = queue.Queue()
        self.seen = []
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            "LANG": "C.UTF-8",
            "VTQ_LISTEN_ADDR": "127.0.0.1:%d" % listen_port,
            # The shell prints the page's title and loads, which the test reads.
            "VTQ_SHELL_DIAGNOSTICS": "1",
            # CI runs everything as root inside a container, where WebKit's bubblewrap sandbox
            # cannot create its namespaces and the web process would not start. The test page is
            # our own embedded build, so running it unsandboxed here is acceptable.
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
            # No GPU under Xvfb: software rendering, without the DMA-BUF path.
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            # and painting on the CPU: the GPU painting thread on Mesa's software rasteriser was
            # seen to crash under load.
            "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1",
        }
        env.update(extra_env or {})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.data_dir = os.path.join(env["XDG_DATA_HOME"], APP_ID)
        self.stderr = open(os.path.join(artefacts, "gui-%s.stderr.txt" % name), "w")
        self.binary = binary
        # `group`: the program's group (its only one), so that /proc can tell it from root's.
        extra = {"group": group, "extra_groups": []} if group is not None else {}
        self.proc = subprocess.Popen(["dbus-run-session"] + list(bus_options) + ["--"] +
                                     list(wrapper) + [binary], env=env,
                                     stdout=subprocess.PIPE, stderr=self.stderr,
                                     start_new_session=True, text=True, **extra)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def panics(self):
        """The back end's panic lines on the program's standard error (a port taken, a failed
        upgrade), which the program's output does not show."""
        with open(self.stderr.name, errors="replace") as text:
            return [line.rstrip() for line in text if "Panic occurred" in line]

    def wait_for(self, wanted, timeout, unwanted=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if wanted in self.seen:
                return
            if unwanted is not None and unwanted in self.seen:
                raise Failure("%r instead of %r; output: %r; panics: %r"
                              % (unwanted, wanted, self.seen, self.panics()))
            try:
                self.seen.append(self.lines.get(timeout=0.2))
            except queue.Empty:
                if self.proc.poll() is not None:
                    raise Failure("the program ended with code %s before %r; output: %r"
                                  % (self.proc.returncode, wanted, self.seen))
        raise Failure("no %r within %ss; output: %r; panics: %r"
                      % (wanted, timeout, self.seen, self.panics()))

    def take_line(self, timeout):
        """Adds the next output line, if one comes within `timeout`, to `seen`; fails once the
        program has ended."""
        try:
            self.seen.append(self.lines.get(timeout=timeout))
        except queue.Empty:
            if self.proc.poll() is not None:
                raise Failure("the program ended with code %s; output: %r"
                              % (self.proc.returncode, self.seen))

    def collect(self, seconds):
        """Takes in the output lines of the next `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.take_line(0.1)

    def program_pid(self):
        """The workstation's own process (the session bus's child running the binary)."""
        wanted = os.path.realpath(self.binary)
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                if parent == self.proc.pid and os.path.realpath("/proc/%s/exe" % entry) == wanted:
                    return int(entry)
            except (OSError, ValueError, IndexError):
                continue
        raise Failure("no process of %s under the session bus" % wanted)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(10)
        self.stderr.close()


def screenshot(display, path):
    subprocess.run(["import", "-display", display, "-window", "root", path], check=True,
                   timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if os.path.getsize(path) == 0:
        raise Failure("empty screenshot " + path)


def xdotool(display, *args):
    return subprocess.run(["xdotool"] + list(args),
                          env={"DISPLAY": display, "PATH": os.environ.get("PATH", "")},
                          capture_output=True, text=True, timeout=10)


def windows_named(display, title):
    """The visible windows whose title is `title` (a regular expression)."""
    return xdotool(display, "search", "--onlyvisible", "--name", title).stdout.split()


def window_titles(display):
    return windows_named(display, "^%s$" % TITLE)


def press(display, window, key):
    """Types `key` into the window as the keyboard would (no window manager: focus it first)."""
    xdotool(display, "windowfocus", "--sync", str(window), "key", key)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_window(display, window):
    """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure("cannot open " + display)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def dumpable(pid):
    """Whether the process may be dumped and attached to by its account's other processes, as
    /proc shows it: the entries of a process that may not are root's, whichever account runs it;
    otherwise they are its effective user's and group's."""
    ids = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("Uid", "Gid"):
                ids[key] = int(value.split()[1])
    # Its files, not its folder: /proc keeps the folder its user's either way.
    owner = os.stat("/proc/%d/status" % pid)
    if (ids["Uid"], ids["Gid"]) == (0, 0):
        raise Failure("process %d runs as root with root's group: /proc cannot tell" % pid)
    return (owner.st_uid, owner.st_gid) == (ids["Uid"], ids["Gid"])


def check_undumpable(app):
    # The shell holds the sessions' signing keys and the local API's token: no core file, and no
    # other process of the account, may read its memory. Its parent, a process of the same
    # account and group left as it started, shows what /proc gives for one that may.
    if not dumpable(app.proc.pid):
        raise Failure("the session bus's launcher shows as undumpable: the check tells nothing")
    pid = app.program_pid()
    if dumpable(pid):
        raise Failure("the workstation (process %d) can be dumped and attached to" % pid)


def port_in_use(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def check_refused(binary, display, artefacts):
    # The test holds the back end's port, as another account could, so its start fails: the page
    # is given no address and no token, sends nothing to the holder, and shows its error.
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # The earlier runs' connections to this port may linger in TIME_WAIT; a live listener still
    # refuses the bind.
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", 0))
    holder.listen(8)
    holder.settimeout(0.1)
    home = tempfile.mkdtemp(prefix="vtq-gui-")
    app = App(binary, display, home, artefacts, "api-refused",
              listen_port=holder.getsockname()[1])
    try:
        app.wait_for("shell: page-loaded vtq://localhost/index.html", 60)
        app.wait_for("shell: page-title Verdal Tessan - erreur", 60)
        try:
            holder.accept()
            raise Failure("the page connected to the program holding the local API's port")
        except socket.timeout:
            pass
        time.sleep(0.5)  # let the error block paint
        screenshot(display, os.path.join(artefacts, "gui-api-refused.png"))
        if app.proc.poll() is not None:
            raise Failure("the window did not stay after the failed start of the back end")
        if not window_titles(display):
            raise Failure("no window titled %s" % TITLE)
    finally:
        app.stop()
        holder.close()
        shutil.rmtree(home, ignore_errors=True)
    return 0


def check_failed_after_bind(test_app, display, artefacts):
    # A database file that is no database stops the start after the port is bound, when the
    # address may already have been handed to the page: from then on no document gets the address
    # or the token (the test page's next document asks again and is refused), so that whoever
    # binds the port next receives neither requests nor the secret.
    home = tempfile.mkdtemp(prefix="vtq-gui-")
    data_dir = os.path.join(home, "data", APP_ID)
    os.makedirs(data_dir, mode=0o700)
    os.chmod(os.path.join(home, "data"), 0o700)
    fd = os.open(os.path.join(data_dir, "db.sqlite"), os.O_WRONLY | os.O_CREAT, 0o600)
    os.write(fd, b"this is not a database file, only some lines of text\n" * 100)
    os.close(fd)
    # A printer named by the setting that the print system does not have: the print fails, and
    # the page is told so (no dialog, nothing printed).
    app = App(test_app, display, home, artefacts, "failed-after-bind", listen_port=free_port(),
              extra_env={"VTQ_PRINTER": "Imprimante absente"})
    try:
        first = attack_results(app, 1, 90)
        got = first.get("print", {})
        if got.get("ok") is not True or got["value"].get("outcome") != "failed" or \
                got["value"].get("printer") != "Imprimante absente" or not got["value"].get("error"):
            raise Failure("a print on a printer the system lacks: %r" % got)
        print("a print on a missing printer: %r" % got["value"]["error"])
        second = attack_results(app, 2, 90)
        expect("the address after a failed start", second.get("address"),
               {"ok": False, "error": "L'API locale n'a pas pu démarrer"})
        expect("the token after a failed start", second.get("tokenLength"), None)
        if app.proc.poll() is not None:
            raise Failure("the window did not stay after the failed start of the back end")
    finally:
        app.stop()
        shutil.rmtree(home, ignore_errors=True)
    return 0


def check_started(binary, display, artefacts):
    # Not the default port: the page calls the address the back end has bound.
    home = tempfile.mkdtemp(prefix="vtq-gui-")
    # Run as root (CI), the program gets a group of its own, which /proc shows for a process
    # that may be dumped and hides (root's) for one that may not.
    group = 65534 if os.geteuid() == 0 and os.getegid() == 0 else None
    app = App(binary, display, home, artefacts, "started", listen_port=free_port(), group=group)
    try:
        app.wait_for("shell: page-loaded vtq://localhost/index.html", 60)
        app.wait_for("shell: page-title Verdal Tessan - prêt", 90,
                     unwanted="shell: page-title Verdal Tessan - erreur")
        check_undumpable(app)
        time.sleep(0.5)
        screenshot(display, os.path.join(artefacts, "gui-started.png"))
        if not os.path.exists(os.path.join(app.data_dir, "db.sqlite")):
            raise Failure("the back end did not create its database in the data folder")
        if not os.path.exists(os.path.join(app.data_dir, "logs", "app.log")):
            raise Failure("no app.log in the log folder")
        windows = window_titles(display)
        if not windows:
            raise Failure("no window titled %s" % TITLE)
        # Closing the only window ends the application with code 0.
        close_window(display, int(windows[0]))
        try:
            code = app.proc.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after its window was closed")
        if code != 0:
            raise Failure("closing the window ended the program with code %d" % code)
    finally:
        app.stop()
        shutil.rmtree(home, ignore_errors=True)
    return 0


def make_database_7_2(path):
    """A database as version 7.2 left it: its tables, and its parameters row without a version."""
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    with open(SCHEMA_7_2) as dump, sqlite3.connect(path) as db:
        for line in dump:
            if line.startswith("  "):
                continue
            kind, name, _table, sql = line.rstrip("\n").split("|", 3)
            if not name.startswith("sqlite_") and sql:
                db.execute(sql)
        db.execute("INSERT INTO APP_PARAMS (ID, DEVICE_ID, DATE_CREATION) VALUES "
                   "(1, '11111111-2222-4333-8444-555555555555', '2026-01-01 00:00:00')")
    db.close()


def check_upgrading(binary, display, artefacts):
    # The back end binds its port, then upgrades: the page is served at once and shows its loading
    # card, its first request waiting in the listen queue until the upgrade is done. The upgrade is
    # held in its backup (the first thing it writes) until the test lets it go.
    shim = os.path.join(os.path.dirname(os.path.abspath(binary)), "libvtq_write_budget.so")
    if not os.path.exists(shim):
        raise Failure("no write shim beside the program: " + shim)
    home = tempfile.mkdtemp(prefix="vtq-gui-")
    data_dir = os.path.join(home, "data", APP_ID)
    database = os.path.join(data_dir, "db.sqlite")
    make_database_7_2(database)
    pause = os.path.join(home, "pause")
    open(pause, "w").close()
    app = App(binary, display, home, artefacts, "upgrading", listen_port=free_port(),
              extra_env={"LD_PRELOAD": shim,
                         "VTQ_WRITE_BUDGET_DIR": os.path.join(data_dir, "backups"),
                         "VTQ_WRITE_PAUSE_FILE": pause})
    try:
        app.wait_for("shell: page-loaded vtq://localhost/index.html", 60)
        app.collect(2)
        titles = [line for line in app.seen if line.startswith("shell: page-title ")]
        if any(title != "shell: page-title Verdal Tessan" for title in titles):
            raise Failure("the page left its loading card during the upgrade: %r" % titles)
        if any(line.startswith("UPGRADE TO 7.3.21") or "Server started" in line
               for line in app.seen):
            raise Failure("the upgrade was not held: %r" % app.seen)
        screenshot(display, os.path.join(artefacts, "gui-upgrading.png"))
        os.remove(pause)
        app.wait_for("shell: page-title Verdal Tessan - prêt", 90,
                     unwanted="shell: page-title Verdal Tessan - erreur")
        if app.seen.index("UPGRADE TO 7.3.21") < app.seen.index(
                "shell: page-loaded vtq://localhost/index.html"):
            raise Failure("the page was served only after the upgrade: %r" % app.seen)
        with sqlite3.connect(database) as db:
            version = db.execute("SELECT APP_VERSION FROM APP_PARAMS").fetchall()
        db.close()
        if version != [("7.3.21",)]:
            raise Failure("the database was not upgraded: APP_VERSION %r" % version)
        backups = os.listdir(os.path.join(data_dir, "backups"))
        if not any(name.endswith(".db") for name in backups):
            raise Failure("no backup of the old database: %r" % backups)
    finally:
        if os.path.exists(pause):
            os.remove(pause)
        app.stop()
        shutil.rmtree(home, ignore_errors=True)
    return 0


def attack_results(app, round_number, timeout):
    prefix = "shell: page-title attack-done "
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for line in app.seen:
            if line.startswith(prefix):
                results = json.loads(line[len(prefix):])
                if results.get("round") == round_number:
                    return results
        app.take_line(0.2)
    raise Failure("no results of round %d within %ss; output: %r"
                  % (round_number, timeout, app.seen))


def expect(what, got, wanted):
    if got != wanted:
        raise Failure("%s: %r, expected %r" % (what, got, wanted))


def home_with_file_printer():
    """A home whose workstation printer is chosen before the start, as its print dialog keeps
    it: GTK's file printer, writing a PDF into the test's folder. Answers (home, the PDF)."""
    home = tempfile.mkdtemp(prefix="vtq-gui-")
    pdf = os.path.join(home, "printed", "page.pdf")
    os.makedirs(os.path.dirname(pdf))
    data_dir = os.path.join(home, "data", APP_ID)
    os.makedirs(data_dir, mode=0o700)
    os.chmod(os.path.join(home, "data"), 0o700)
    with open(os.open(os.path.join(data_dir, "printer.ini"), os.O_WRONLY | os.O_CREAT, 0o600),
              "w") as f:
        f.write("[Print Settings]\nprinter=Print to File\noutput-uri=file://%s\n"
                "output-file-format=pdf\n" % pdf)
    return home, pdf


FOREIGN_PORT = 51901  # the address of the foreign frame in tests/shell/pages/attack.js


def check_bridge_attacks(test_app, display, artefacts):
    # The foreign frame's address: any request reaching it means the policy let the frame load.
    foreign = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    foreign.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    foreign.bind(("127.0.0.1", FOREIGN_PORT))
    foreign.listen(4)
    foreign.settimeout(0.1)
    home, pdf = home_with_file_printer()
    api_port = free_port()
    app = App(test_app, display, home, artefacts, "attacks", listen_port=api_port)
    refused = "Command %s not allowed by ACL"
    try:
        first = attack_results(app, 1, 90)
        screenshot(display, os.path.join(artefacts, "gui-attacks.png"))
        if "failure" in first:
            raise Failure("the test page failed: %r" % first)
        expect("page interface in the top frame", first["pageInterface"], "object")
        expect("secrets left as a global", first["secretsLeft"], "undefined")
        expect("token on the page interface", first["tokenOnGlobal"], "undefined")
        expect("local API address handed to the page", first["address"],
               "http://127.0.0.1:%d" % api_port)
        expect("local API token handed to the page", first["tokenLength"], 43)
        expect("a second taker of the token", first["secondTake"],
               {"ok": False, "error": refused % "local_api_address"})
        expect("the token through invoke", first["invokeLocalApi"],
               {"ok": False, "error": refused % "local_api_address"})
        expect("call without the key", first["withoutKey"],
               {"ok": False, "error": refused % "cancel_download"})
        expect("call with the key", first["withKey"], {"ok": True, "value": None})
        # A sparse array of 4e6 elements: refused for want of the key, or as too large (WebKit's
        # own copy of the message takes its time either way; call_reader_test shows the order).
        expect("large arguments without the key", first["largeWithoutKey"],
               {"ok": False, "error": refused % "cancel_download"})
        expect("large arguments with the key", first["largeWithKey"],
               {"ok": False, "error": "invalid call: arguments too large"})
        print("large arguments refused in %d ms without the key, %d ms with it"
              % (first["largeWithoutKeyMs"], first["largeWithKeyMs"]))
        expect("frames that ran", first["frames"], [])
        try:
            foreign.accept()
            raise Failure("the foreign frame or page was loaded (violations %r)"
                          % first["violations"])
        except socket.timeout:
            pass
        expect("a print on the chosen printer", first.get("print"),
               {"ok": True, "value": {"outcome": "printed", "printer": "Print to File"}})
        with open(pdf, "rb") as printed:
            if not printed.read(5) == b"%PDF-":
                raise Failure("the print is no PDF: " + pdf)
        # The page's storage may take a fifth of the data folder's volume, above the engine's
        # own 1000 MiB. The quota the engine tells doubles as the page fills, up to the real one:
        # a page holding little sees more than the default, and no more than its share.
        volume = os.statvfs(app.data_dir)
        share = 0.2 * volume.f_blocks * volume.f_frsize
        quota = first.get("storageQuota")
        if not isinstance(quota, (int, float)) or not 1000 * 2**20 < quota <= share * 1.01:
            raise Failure("the page's storage quota: %r, wanted above 1000 MiB, up to %d" % (quota, share))
        expect("local API with the page's token", first["apiWithToken"], 200)
        expect("local API without a token", first["apiWithoutToken"], 401)
        expect("local API by the name localhost", first["apiByName"], 0)
        if not any(v.startswith("connect-src http://localhost:%d" % api_port)
                   for v in first["violations"]):
            raise Failure("the policy let the page connect to localhost: %r" % first["violations"])
        # The next document has a key of its own, and the bridge serves it.
        second = attack_results(app, 2, 60)
        expect("token of the new document", second.get("tokenLength"), 43)
        expect("call with the new document's key", second["withKey"], {"ok": True, "value": None})
        expect("call without the key, new document", second["withoutKey"],
               {"ok": False, "error": refused % "cancel_download"})
        if os.path.exists(os.path.join(app.data_dir, "updates", "pkg")):
            raise Failure("the frame's command wrote a package")
        for name, result in (("first", first), ("second", second)):
            key = result.get("sessionKey", {})
            if not key.get("ok") or not key["value"]["verified"] or key["value"]["otherVerified"]:
                raise Failure("the %s document's session key: %r" % (name, key))
        keys = {}
        for line in app.seen:
            if line.startswith("shell: page-title attack-key "):
                number, text = line[len("shell: page-title attack-key "):].split(" ", 1)
                keys[number] = text
        if len(keys) != 2 or keys.get("1") != keys.get("2"):
            raise Failure("the next document did not find the session's key in the shell: %r"
                          % keys)
        public_key = base64.b64decode(keys["1"])
    finally:
        app.stop()
        foreign.close()
    try:
        # Once the program has ended, no file of the account's profile holds the session's key:
        # neither a private key of its curve in its usual encodings, nor its public point (which
        # those encodings carry beside the private key).
        leaks = key_material_in(home, public_key[-65:])
        if leaks:
            raise Failure("signing key material in the profile: %r" % leaks)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return 0


PRINT_DIALOG = "^Print$"
# WebKit's script messages share one engine context in the program, released once it has been
# idle this long (s); a reply must not depend on the context that brought its call.
ENGINE_CONTEXT_IDLE = 10


def print_answers(app):
    prefix = "shell: page-title print-done "
    return {r["number"]: r for r in (json.loads(line[len(prefix):]) for line in app.seen
                                     if line.startswith(prefix))}


class PrintDesk:
    """The cashier at the test page's print bars (tests/shell/pages/print.js) and its print
    dialog.
    `slow`: how many times longer the program takes (under valgrind)."""

    def __init__(self, app, display, pdf, slow):
        self.app, self.display, self.pdf, self.slow = app, display, pdf, slow
        self.asked = 0
        self.window = window_titles(display)[0]

    # The page's bars, left to right, across the bottom 200 pixels of its 800 x 600 window.
    KEYS = "dqp2x"

    def ask(self, key, prints=1):
        if os.path.exists(self.pdf):
            os.remove(self.pdf)  # else the file printer asks whether to replace it
        width = 800 // len(self.KEYS)
        x = width // 2 + width * self.KEYS.index(key)
        xdotool(self.display, "mousemove", "--window", str(self.window), str(x), "500",
                "click", "1")
        self.asked += prints
        return self.asked

    def dialog(self, timeout=30):
        timeout *= self.slow
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = windows_named(self.display, PRINT_DIALOG)
            if found:
                return found[0]
            self.app.take_line(0.2)
        raise Failure("no print dialog within %ss; output: %r" % (timeout, self.app.seen[-20:]))

    def answer(self, dialog, key, timeout=30):
        # The dialog's Print answers once the file printer is listed and selected: the key is
        # pressed again until the dialog has gone.
        deadline = time.monotonic() + timeout * self.slow
        while windows_named(self.display, PRINT_DIALOG):
            if time.monotonic() > deadline:
                raise Failure("the print dialog did not close on %s" % key)
            press(self.display, dialog, key)
            self.app.collect(self.slow)

    def told(self, number, timeout=60):
        timeout *= self.slow
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = print_answers(self.app).get(number)
            if got is not None:
                return got
            self.app.take_line(0.2)
        raise Failure("print %d not answered within %ss; output: %r"
                      % (number, timeout, self.app.seen[-20:]))

    def expect(self, number, outcome, busy=True):
        got = self.told(number)
        answer = got["answer"]
        if not answer.get("ok") or answer["value"].get("outcome") != outcome or \
                answer["value"].get("printer") != "Print to File":
            raise Failure("print %d (%s): %r, expected %s" % (number, got["key"], got, outcome))
        if busy and (got.get("busyAnswered", 0) < 1 or got.get("busyWrong")):
            raise Failure("the page's calls during print %d: %r" % (number, got))
        if outcome == "printed":
            with open(self.pdf, "rb") as printed:
                if printed.read(5) != b"%PDF-":
                    raise Failure("print %d is no PDF" % number)
        return got


def check_print_rounds(test_app, display, artefacts):
    # A cashier's prints through the real print dialog on GTK's file printer, round after round:
    # a cancel, a reprint, a print without the dialog, two at once (the second refused), and a
    # dialog left open past the engine context's idle time while the page is quiet. The page
    # keeps calling the shell during its prints, so that calls come and are answered while the
    # dialog runs its own loop. The program must outlive it all.
    home, pdf = home_with_file_printer()
    # VTQ_GUI_VALGRIND set: the program runs under memcheck, and any invalid access or free
    # fails the test (the tray's and the GL loader's own are suppressed).
    wrapper, env, slow = (), {}, 1
    if os.environ.get("VTQ_GUI_VALGRIND"):
        if not shutil.which("valgrind"):
            raise Failure("VTQ_GUI_VALGRIND is set and there is no valgrind")
        log = os.path.join(artefacts, "gui-print-rounds.valgrind.%p.txt")
        wrapper = ["valgrind", "--error-exitcode=99", "--undef-value-errors=no",
                   "--smc-check=all-non-file", "--num-callers=40", "--log-file=" + log,
                   "--suppressions=" + os.path.join(HERE, "valgrind.supp")]
        env, slow = {"JSC_useJIT": "false"}, 8
    app = App(test_app, display, home, artefacts, "print-rounds", listen_port=free_port(),
              extra_env=env, wrapper=wrapper)
    try:
        attack_results(app, 2, 120 * slow)
        desk = PrintDesk(app, display, pdf, slow)
        rounds = int(os.environ.get("VTQ_GUI_PRINT_ROUNDS", "3"))
        for round_number in range(rounds):
            number = desk.ask("d")
            desk.answer(desk.dialog(), "Escape")
            desk.expect(number, "cancelled")
            number = desk.ask("d")
            dialog = desk.dialog()
            if round_number == 0:
                screenshot(display, os.path.join(artefacts, "gui-print-dialog.png"))
            desk.answer(dialog, "Return")
            desk.expect(number, "printed")
            desk.expect(desk.ask("p"), "printed")
            second = desk.ask("2", prints=2)
            desk.answer(desk.dialog(), "Escape")
            desk.expect(second - 1, "cancelled")
            refused = desk.told(second)["answer"]
            if not refused.get("ok") or refused["value"].get("outcome") != "failed" or \
                    refused["value"].get("error") != "une impression est déjà en cours":
                raise Failure("a second print during the dialog: %r" % refused)
        number = desk.ask("q")
        dialog = desk.dialog()
        app.collect(ENGINE_CONTEXT_IDLE + 3)
        desk.answer(dialog, "Return")
        desk.expect(number, "printed", busy=False)
        # The engine's idle context goes now; then the bridge and the printer still serve.
        app.collect(ENGINE_CONTEXT_IDLE + 3)
        desk.expect(desk.ask("p"), "printed")
        if app.proc.poll() is not None:
            raise Failure("the program ended with code %s" % app.proc.returncode)
        # Asked to end while a print dialog is open (as by the tray's "Quitter"): it ends, the
        # dialog left unanswered, rather than once the dialog closes.
        desk.ask("x")
        desk.dialog()
        try:
            code = app.proc.wait(30 * slow)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end while its print dialog was open")
        if code != 0:
            raise Failure("the program ended with code %d after the prints%s"
                          % (code, " (memcheck: %s)" % log if wrapper else ""))
    finally:
        app.stop()
        shutil.rmtree(home, ignore_errors=True)
    return 0


# The starts of a P-256 private key's encodings: PKCS#8 (the web's crypto API and its storage),
# and the EC private key structure alone.
P256_PRIVATE_KEY_STARTS = (
    bytes.fromhex("308187020100301306072a8648ce3d020106082a8648ce3d030107046d306b0201010420"),
    bytes.fromhex("30770201010420"),
)
# and the PKCS#8 start in base64, as the keyring's items hold it.
P256_PRIVATE_KEY_STARTS += (base64.b64encode(P256_PRIVATE_KEY_STARTS[0]),)


def key_material_in(folder, public_point):
    found = []
    for root, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            for needle in P256_PRIVATE_KEY_STARTS + (public_point,):
                if needle in data:
                    found.append((os.path.relpath(path, folder), needle[:8].hex()))
    return found

# A keyring of the test's own, unlocked on the program's private bus before the program starts,
# as a desktop session's login does; the daemon ends with the bus.
KEYRING_START = ("printf gui-keyring-password | gnome-keyring-daemon --unlock --components=secrets"
                 " >/dev/null; exec \"$0\"")
# A session bus on which nothing can be started (no service folders): no Secret Service.
BARE_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
HAS_KEY = "Cette session a déjà une clé de signature."


def keyring_daemons(home):
    """The keyring daemons that run for `home`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as comm:
                if not comm.read().startswith("gnome-keyring"):
                    continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if ("HOME=%s" % home).encode() in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


class KeyDesk:
    """One start of the test build on a home, its page's key bars (tests/shell/pages/keys.js)."""

    STEPS = ("make", "look", "forget")  # the bars, left to right, across the top 150 pixels

    def __init__(self, test_app, display, home, artefacts, name, keyring, bus_options=()):
        self.display, self.home, self.asked = display, home, 0
        self.app = App(test_app, display, home, artefacts, "keys-" + name, listen_port=free_port(),
                       wrapper=["sh", "-c", KEYRING_START] if keyring else [],
                       bus_options=bus_options)
        # The attack rounds' page (loaded first, then replaced) is done: its second document stays.
        attack_results(self.app, 2, 120)
        self.window = window_titles(display)[0]

    def ask(self, step, timeout=30):
        self.asked += 1
        x = 133 + 266 * self.STEPS.index(step)
        xdotool(self.display, "mousemove", "--window", str(self.window), str(x), "75", "click", "1")
        prefix = "shell: page-title keys-done "
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.app.seen:
                if line.startswith(prefix):
                    report = json.loads(line[len(prefix):])
                    if report["number"] == self.asked:
                        if "failure" in report:
                            raise Failure("the keys page failed: %r" % report)
                        return report
            self.app.take_line(0.2)
        raise Failure("no answer to %s within %ss; output: %r" % (step, timeout, self.app.seen[-20:]))

    def public_key(self):
        """The key the page made, whole (its reports tell each key by its last 24 characters)."""
        prefix = "shell: page-title keys-key "
        keys = [line[len(prefix):] for line in self.app.seen if line.startswith(prefix)]
        if len(keys) != 1:
            raise Failure("the keys page's public key: %r" % keys)
        return keys[0]

    def crash(self):
        """kill -9, as a crash or a power cut; the bus and the keyring daemon end with it."""
        os.kill(self.app.program_pid(), signal.SIGKILL)
        self.app.proc.wait(30)
        self.app.stop()
        self.daemons_gone()

    def quit(self):
        close_window(self.display, int(self.window))
        code = self.app.proc.wait(30)
        self.app.stop()
        if code != 0:
            raise Failure("closing the window ended the program with code %d" % code)
        self.daemons_gone()

    def daemons_gone(self):
        deadline = time.monotonic() + 15
        while keyring_daemons(self.home):
            if time.monotonic() > deadline:
                raise Failure("the keyring daemon outlived its bus: %r" % keyring_daemons(self.home))
            time.sleep(0.2)


def held(key, kept):
    """The answer of session_key_make or session_key_public for a key held, as the keys page
    reports it."""
    return {"ok": True, "value": {"publicKey": key, "kept": kept}}


NONE_HELD = {"ok": True, "value": None}


def listed(report):
    """The list's "kept" and its sessions with their keys."""
    answer = report["list"]
    if not answer.get("ok"):
        raise Failure("session_key_list: %r" % answer)
    return answer["value"]["kept"], {s["session"]: s["publicKey"] for s in answer["value"]["sessions"]}


def check_session_keys(test_app, display, artefacts):
    # A session's key in the desktop's keyring outlives the program, whether it was killed (-9, a
    # crash, a power cut) or quit; a forgotten one stays gone; a session holding a key gets no
    # second one. With no Secret Service on the bus, or one that has no open keyring, the keys
    # live in memory, every answer says so, and a restart loses them.
    refused = {"ok": False, "error": HAS_KEY}
    home, _pdf = home_with_file_printer()
    try:
        desk = KeyDesk(test_app, display, home, artefacts, "first", keyring=True)
        made = desk.ask("make")
        whole_key = desk.public_key()
        key = whole_key[-24:]
        gone_key = made["gone"].get("value", {}).get("publicKey")
        expect("the keys made", (made["keep"], made["gone"], made["verified"]),
               (held(key, True), held(gone_key, True), True))
        desk.crash()

        desk = KeyDesk(test_app, display, home, artefacts, "after-kill", keyring=True)
        looked = desk.ask("look")
        expect("the keys after kill -9",
               (looked["keep"], looked["gone"], listed(looked), looked["verified"],
                looked["makeAgain"]),
               (held(key, True), held(gone_key, True),
                (True, {"GONE": gone_key, "GUI-SESSION": listed(looked)[1].get("GUI-SESSION"),
                        "KEEP": key}), True, refused))
        forgot = desk.ask("forget")
        expect("a key forgotten", (forgot["forgot"], forgot["gone"]), (NONE_HELD, NONE_HELD))
        screenshot(display, os.path.join(artefacts, "gui-session-keys.png"))
        desk.quit()

        desk = KeyDesk(test_app, display, home, artefacts, "after-quit", keyring=True)
        looked = desk.ask("look")
        expect("the keys after a quit",
               (looked["keep"], looked["gone"], sorted(listed(looked)[1]), looked["verified"],
                looked["makeAgain"]),
               (held(key, True), NONE_HELD, ["GUI-SESSION", "KEEP"], True, refused))
        desk.quit()
        if not os.listdir(os.path.join(home, "data", "keyrings")):
            raise Failure("the keyring holds nothing in the test's home")
        leaks = key_material_in(home, base64.b64decode(whole_key)[-65:])
        if leaks:
            raise Failure("signing key material in the profile: %r" % leaks)
    finally:
        shutil.rmtree(home, ignore_errors=True)

    home, _pdf = home_with_file_printer()
    try:
        bare = os.path.join(home, "bare-bus.conf")
        with open(bare, "w") as f:
            f.write(BARE_BUS)
        desk = KeyDesk(test_app, display, home, artefacts, "no-service", keyring=False,
                       bus_options=["--config-file=" + bare])
        made = desk.ask("make")
        key = made["keep"].get("value", {}).get("publicKey")
        expect("the keys made without a Secret Service", (made["keep"], made["verified"]),
               (held(key, False), True))
        desk.crash()
        # The session bus as a desktop has it, where the keyring daemon is started on the first
        # call; it has no keyring open, and asks for no password.
        desk = KeyDesk(test_app, display, home, artefacts, "no-keyring", keyring=False)
        started = time.monotonic()
        looked = desk.ask("look")
        again = looked["makeAgain"].get("value") or {}
        expect("the keys after a restart without a Secret Service",
               (looked["keep"], listed(looked)[0], sorted(listed(looked)[1]), again.get("kept")),
               (NONE_HELD, False, ["GUI-SESSION"], False))
        if again.get("publicKey") in (None, key):
            raise Failure("no new key made after the restart: %r" % looked["makeAgain"])
        if time.monotonic() - started > 10:
            raise Failure("the keys' answers took %.1f s" % (time.monotonic() - started))
        desk.quit()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return 0


def run_checks(tools, artefacts, checks):
    # Each check gets the same display; the first that fails ends the run.
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIP
    os.makedirs(artefacts, exist_ok=True)
    xvfb, display = start_xvfb()
    try:
        for check, program in checks:
            result = check(program, display, artefacts)
            if result != 0:
                return result
            print("passed: " + check.__name__)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        os.killpg(xvfb.pid, signal.SIGTERM)
        xvfb.wait(10)
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--keys":
        return run_checks(("Xvfb", "import", "xdotool", "dbus-run-session", "gnome-keyring-daemon"), sys.argv[3],
                          [(check_session_keys, sys.argv[2])])
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    binary, artefacts = sys.argv[1], sys.argv[2]
    test_app = sys.argv[3] if len(sys.argv) == 4 else None
    if port_in_use(FOREIGN_PORT):
        print("skipped: port %d is in use on this machine" % FOREIGN_PORT)
        return SKIP
    checks = [(check_refused, binary), (check_started, binary), (check_upgrading, binary)]
    if test_app:
        checks.append((check_bridge_attacks, test_app))
        checks.append((check_failed_after_bind, test_app))
        checks.append((check_print_rounds, test_app))
    return run_checks(("Xvfb", "import", "xdotool", "dbus-run-session"), artefacts, checks)


if __name__ == "__main__":
    sys.exit(main())
