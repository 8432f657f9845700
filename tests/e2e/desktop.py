"""A private desktop for end-to-end checks: an X server (Xvfb) on a free display, a session bus
with the accessibility bus behind it, and the means to look at a program's widgets the way a
screen reader does (AT-SPI) and to act on them with real mouse and keyboard input (xdotool).

Every wait is bounded; whatever was started is ended when the desktop closes.
"""

import ctypes
import os
import select
import shutil
import subprocess
import tempfile
import time


class Skip(Exception):
    """A check that cannot run here (a tool or a fixture is missing)."""


TOOLS = ("Xvfb", "xdotool", "xwininfo", "xprop", "dbus-daemon", "import", "convert")


def require_tools():
    for tool in TOOLS:
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is not installed")


def wait_for(what, probe, timeout=15.0, interval=0.05):
    """Calls probe until it returns something true, and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = probe()
            if result:
                return result
        except Exception as error:  # a widget that is being rebuilt, a window not mapped yet
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise AssertionError(f"timed out after {timeout} s waiting for {what}{detail}")
        time.sleep(interval)


def read_line(fd, timeout, what):
    """Reads one line that a starting server writes to a pipe."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            raise AssertionError(f"{what} did not start within {timeout} s")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError(f"{what} ended before it started")
        data += chunk
    return data.decode().strip()


class _XClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _XClientMessage), ("pad", ctypes.c_long * 24)]


class X11:
    """The few Xlib calls that no command-line tool here makes: asking a window to close as a
    window manager's close box does (WM_DELETE_WINDOW), and watching windows being mapped."""

    ClientMessage = 33
    MapNotify = 19
    SubstructureNotifyMask = 1 << 19

    def __init__(self, display):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError(f"cannot open display {display}")

    def close_window(self, window):
        event = _XEvent()
        event.client.type = self.ClientMessage
        event.client.window = window
        event.client.message_type = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.dpy)

    def watch_maps(self):
        """From now on, windows mapped on the screen are counted by mapped_since_watch()."""
        self.lib.XSelectInput(self.dpy, self.lib.XDefaultRootWindow(self.dpy),
                              self.SubstructureNotifyMask)
        self.lib.XSync(self.dpy, 0)

    def mapped_since_watch(self):
        self.lib.XSync(self.dpy, 0)
        mapped = 0
        event = _XEvent()
        while self.lib.XPending(self.dpy):
            self.lib.XNextEvent(self.dpy, ctypes.byref(event))
            if event.client.type == self.MapNotify:
                mapped += 1
        return mapped

    def disconnect(self):
        self.lib.XCloseDisplay(self.dpy)


class Program:
    """A started program whose output goes to files, so that nothing can block on a pipe."""

    def __init__(self, argv, env, folder, name):
        self.out_path = os.path.join(folder, f"{name}.out")
        self.err_path = os.path.join(folder, f"{name}.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)
        self.pid = self.process.pid

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise AssertionError(f"the program did not end within {timeout} s")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()


class Desktop:
    """Xvfb, a session bus and a scratch home; use as a context manager."""

    def __init__(self, width=1024, height=768):
        self.size = (width, height)
        self.started = []

    def __enter__(self):
        require_tools()
        self.scratch = tempfile.TemporaryDirectory(prefix="quernix-e2e-")
        self.folder = self.scratch.name
        try:
            self._start_x()
            self._start_bus()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=5)
        self.scratch.cleanup()
        return False

    def _start_server(self, argv, what):
        read_end, write_end = os.pipe()
        argv = [a.replace("{fd}", str(write_end)) for a in argv]
        log = open(os.path.join(self.folder, f"{argv[0]}.log"), "wb")
        process = subprocess.Popen(argv, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=log, env=getattr(self, "env", None))
        log.close()
        os.close(write_end)
        self.started.append(process)
        try:
            return read_line(read_end, 20, what)
        finally:
            os.close(read_end)

    def _start_x(self):
        width, height = self.size
        number = self._start_server(
            ["Xvfb", "-displayfd", "{fd}", "-screen", "0", f"{width}x{height}x24", "-dpi", "96",
             "-nolisten", "tcp", "-noreset"], "Xvfb")
        self.display = f":{number}"
        home = os.path.join(self.folder, "home")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": self.display,
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def _start_bus(self):
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_server(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"],
            "the session bus")
        # Qt offers its widgets to assistive technology when the desktop says one is listening.
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"

    def start(self, argv, name="program", extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        program = Program(argv, env, self.folder, name)
        self.started.append(program.process)
        return program

    def run(self, argv, timeout=20):
        """Runs a program to its end; returns (status, stdout, stderr)."""
        result = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        return (result.returncode, result.stdout.decode(errors="replace"),
                result.stderr.decode(errors="replace"))

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=10,
                       stdout=subprocess.DEVNULL)

    def find_window(self, caption, timeout=15):
        """The X window id of the mapped top-level window with exactly this caption."""
        def search():
            result = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{caption}$"],
                env=self.env, capture_output=True, timeout=10)
            ids = [int(line) for line in result.stdout.split()]
            return ids[0] if len(ids) == 1 else None
        return wait_for(f"a window named {caption!r}", search, timeout)

    def geometry(self, window):
        """(x, y, width, height) of a window, as the X server has it."""
        result = subprocess.run(["xwininfo", "-id", str(window)], env=self.env,
                                capture_output=True, timeout=10, check=True)
        fields = {}
        for line in result.stdout.decode().splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def properties(self, window, *names):
        """What xprop says of some of a window's properties, as text."""
        result = subprocess.run(["xprop", "-id", str(window), *names], env=self.env,
                                capture_output=True, timeout=10, check=True)
        return result.stdout.decode()

    def screenshot(self, window, path):
        subprocess.run(["import", "-window", str(window), path], env=self.env, check=True,
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def ink(self, window, rect):
        """The share of dark pixels in a rectangle of the window as it is painted on the screen:
        about 0 for an empty white box, more where text is drawn."""
        x, y, width, height = rect
        path = os.path.join(self.folder, "ink.png")
        self.screenshot(window, path)
        result = subprocess.run(
            ["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "-colorspace", "Gray",
             "-threshold", "50%", "-format", "%[fx:1-mean]", "info:"],
            capture_output=True, timeout=30, check=True)
        return float(result.stdout)

    def click(self, point, double=False):
        x, y = point
        self.xdotool("mousemove", "--sync", x, y)
        if double:
            self.xdotool("click", "--repeat", 2, "--delay", 60, 1)
        else:
            self.xdotool("click", 1)

    def x11(self):
        return X11(self.display)
