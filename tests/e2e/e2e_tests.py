#!/usr/bin/env python3
"""End-to-end checks of the built program, each in a private X server.

    e2e_tests.py CASE --program build/app/quernix [--probe ...] [--fixtures ...] [--sample ...]

The window is found by its caption, acted on with real mouse input (xdotool) and read back through
Qt's accessibility interface (AT-SPI), the way a screen reader sees it. Exit status: 0 passed,
77 skipped (a tool or a fixture is missing), 1 failed.
"""

import argparse
import glob
import json
import lzma
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import accessibility as a11y  # noqa: E402
from desktop import Desktop, Skip, read_line, wait_for  # noqa: E402

SKIPPED = 77
CAPTION = "Quernix"
ARTIFACTS = os.getcwd()  # where a failed check leaves its screenshot
CASE = "e2e"


def pixels(twips):
    return (twips + 7) // 15


# Each control's left, top, width and height in twips, as the window lays them out.
LAYOUT = {
    "comRoot": (1080, 120, 3735, 315),
    "txtPath": (1080, 720, 3735, 375),
    "txthKey": (5400, 720, 975, 375),
    "lstSubKey": (240, 1560, 2895, 2010),
    "lstValue": (3360, 1560, 3015, 2010),
    "cmdExitKey": (240, 3720, 1215, 375),
    "txtType": (4440, 3720, 1935, 375),
    "txtData": (240, 4440, 6135, 855),
}
WINDOW_SIZE = (pixels(6690), pixels(5490))
# What the README's screenshot shows of the sample registry.
SCREENSHOT_KEY = ["Software", "Quernix Sample", "Value Types"]
SCREENSHOT_VALUE = "Binary 17 bytes"
WINDOW_POSITION = (pixels(1035), pixels(1470))


def dump(data):
    """The data box's text for bytes, one row of 16 a line (line breaks shown as "\\n")."""
    rows = ["".join(f"{b:02X} " for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    return "\n".join(rows)


def inner(twips):
    """A control's rectangle in the window, in pixels, less a margin for its frame."""
    x, y, width, height = (pixels(t) for t in twips)
    return (x + 3, y + 3, width - 6, height - 6)


def shorten(shown):
    return shown if not isinstance(shown, list) or len(shown) <= 12 else shown[:12] + ["..."]


def lines(text):
    return text.replace("\r\n", "\n").replace("\u2029", "\n")


class View:
    """What the window shows, read back from its widgets."""

    def __init__(self, window):
        self.window = window
        self.controls = self._locate()

    def _locate(self):
        wx, wy, _, _ = self.window.extents()
        found = {}
        for child in self.window.children:
            x, y, width, height = child.extents()
            rect = (x - wx, y - wy, width, height)
            for name, twips in LAYOUT.items():
                if rect == tuple(pixels(t) for t in twips):
                    found[name] = child
        missing = sorted(set(LAYOUT) - set(found))
        if missing:
            raise AssertionError(f"no widget where the layout puts {', '.join(missing)}")
        return found

    def __getitem__(self, name):
        return self.controls[name]

    def read(self):
        c = self.controls
        return {
            "root": c["comRoot"].name,
            "path": c["txtPath"].text,
            "hKey": c["txthKey"].name,
            "subkeys": [entry.name for entry in c["lstSubKey"].children],
            "values": [entry.name for entry in c["lstValue"].children],
            "type": c["txtType"].name,
            "data": lines(c["txtData"].text),
        }

    def entry(self, list_name, text):
        for entry in self.controls[list_name].children:
            if entry.name == text:
                return entry
        raise AssertionError(f"{list_name} has no entry {text!r}")


class Session:
    """The program running on a desktop, with its window found and its widgets located."""

    def __init__(self, desktop, program, window_id, view):
        self.desktop = desktop
        self.program = program
        self.window_id = window_id
        self.view = view

    @classmethod
    def start(cls, desktop, argv):
        bus = a11y.connect(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        program = desktop.start(argv, "quernix")
        window_id = desktop.find_window(CAPTION)
        application = wait_for("the program on the accessibility bus",
                               lambda: a11y.find_application(bus, "quernix"))
        window = wait_for("its window on the accessibility bus",
                          lambda: a11y.top_level(application, CAPTION))
        return cls(desktop, program, window_id, wait_for("its widgets", lambda: View(window)))

    def shows(self, what, **expected):
        """Waits until the window shows what is expected (a value, or a test of the value
        shown), and returns the whole view. Waiting on the lists themselves, not only on the
        path, lets a refresh that is still filling them finish."""
        seen = {}

        def wrong():
            return [key for key, want in expected.items()
                    if not (want(seen[key]) if callable(want) else seen[key] == want)]

        def matches():
            seen.update(self.view.read())
            return not wrong()
        try:
            wait_for(what, matches, timeout=15)
        except AssertionError:
            self.desktop.screenshot(self.window_id, os.path.join(ARTIFACTS, f"{CASE}-failed.png"))
            if not seen:
                raise
            told = []
            for key in wrong():
                want = expected[key]
                told.append(f"{key} is {shorten(seen[key])!r}" +
                            ("" if callable(want) else f", not {want!r}"))
            raise AssertionError(f"{what}: {'; '.join(told)} (whole view: "
                                 f"{ {k: shorten(v) for k, v in seen.items()} })")
        return dict(seen)

    def bring_into_view(self, list_name, text):
        """Scrolls the list with the mouse wheel, which selects nothing, until the entry shows."""
        lx, ly, lw, lh = self.view[list_name].extents()
        self.desktop.xdotool("mousemove", "--sync", lx + lw // 2, ly + lh // 2)

        def visible():
            x, y, w, h = self.view.entry(list_name, text).extents()
            if y >= ly and y + h <= ly + lh:
                return True
            self.desktop.xdotool("click", 4 if y < ly else 5)
            return False
        wait_for(f"{text!r} to scroll into view", visible, timeout=30, interval=0.1)
        return self.view.entry(list_name, text)

    def double_click_subkey(self, name):
        self.desktop.click(self.bring_into_view("lstSubKey", name).centre(), double=True)

    def click_value(self, name):
        self.desktop.click(self.bring_into_view("lstValue", name).centre())

    def choose_root(self, name):
        """Opens the root list with a click and clicks the entry in its pop-up."""
        self.desktop.click(self.view["comRoot"].centre())

        def shown_entry():
            for entry in a11y.descendants(self.view["comRoot"], depth=2):
                if entry.name == name and entry.extents()[2] > 0:
                    return entry
            return None
        self.desktop.click(wait_for(f"the root list's pop-up with {name}", shown_entry).centre())

    def click_exit_key(self):
        self.desktop.click(self.view["cmdExitKey"].centre())

    def close(self):
        """Closes the window as a window manager's close box does; the program must end, 0."""
        x11 = self.desktop.x11()
        x11.close_window(self.window_id)
        x11.disconnect()
        status = self.program.wait(timeout=15)
        if status != 0:
            raise AssertionError(f"closing the window ended the program with {status}:\n"
                                 f"{self.program.stderr()}")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def verdict(name, run, failures):
    """Runs run() and prints how it went; returns the exit status ctest reads. `failures` are the
    exceptions that fail it; Skip skips it."""
    started = time.monotonic()
    try:
        run()
    except Skip as reason:
        print(f"SKIPPED: {name}: {reason}")
        return SKIPPED
    except failures as failure:
        print(f"FAILED: {name}: {failure}")
        return 1
    print(f"PASSED: {name} in {time.monotonic() - started:.1f} s")
    return 0


def check_frame(desktop, session):
    x, y, width, height = desktop.geometry(session.window_id)
    check((width, height) == WINDOW_SIZE,
          f"the window is {width}x{height}, not {WINDOW_SIZE[0]}x{WINDOW_SIZE[1]}")
    check((x, y) == WINDOW_POSITION, f"the window is at {x},{y}, not {WINDOW_POSITION}")
    hints = desktop.properties(session.window_id, "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                               "WM_NORMAL_HINTS", "WM_CLASS")
    size = f"{WINDOW_SIZE[0]} by {WINDOW_SIZE[1]}"
    for fact in ("_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_STATE_SKIP_TASKBAR",
                 f"minimum size: {size}",
                 f"maximum size: {size}", '"quernix", "quernix"'):
        check(fact in hints, f"the window's properties do not say {fact!r}:\n{hints}")


def wine_key(reg_file, path):
    """The values of one key of a Wine registry file: name -> (kind, text of the data)."""
    header = "[" + path.replace("\\", "\\\\") + "]"
    values = {}
    with open(reg_file, encoding="utf-8") as f:
        text = f.read()
    start = text.find("\n" + header)
    check(start >= 0, f"{reg_file} has no key {path}")
    body = text[start + len(header) + 1:].split("\n[", 1)[0].replace("\\\n", "")
    for line in body.splitlines():
        match = re.match(r'^"((?:[^"\\]|\\.)*)"=(?:(dword|hex):)?(.*)$', line.strip())
        if match:
            name = re.sub(r"\\(.)", r"\1", match.group(1))
            values[name] = (match.group(2) or "str", match.group(3).replace(" ", ""))
    return values


def hex_bytes(text):
    return bytes(int(b, 16) for b in text.split(",") if b)


def walk(argv, reg_file):
    """Down from HKEY_LOCAL_MACHINE to a key by double clicks, a binary and a DWord value
    inspected by clicks, back up with "Exit Key", and another root chosen from the root list's
    pop-up; what each step shows is checked against the registry file itself."""
    key = ["Software", "Microsoft", "Windows NT", "CurrentVersion"]
    values = wine_key(reg_file, "\\".join(key))
    product_id = hex_bytes(values["DigitalProductId"][1])
    install_date = int(values["InstallDate"][1], 16)

    with Desktop() as desktop:
        session = Session.start(desktop, argv)
        check_frame(desktop, session)
        session.shows("the machine's root", root="HKEY_LOCAL_MACHINE", path="",
                      hKey="80000002", subkeys=lambda s: {"Software", "System"} <= set(s),
                      type="", data="")

        for depth, name in enumerate(key, 1):
            session.double_click_subkey(name)
            below = key[depth] if depth < len(key) else None
            session.shows(f"the key {name} entered", path="\\".join(key[:depth]),
                          hKey=lambda h: h != "80000002",
                          subkeys=lambda s: below is None or below in s)
        inside = session.shows("CurrentVersion's values", values=lambda v: set(v) == set(values),
                               subkeys=lambda s: s == sorted(s, key=str.upper))

        data_box = inner(LAYOUT["txtData"])
        check(desktop.ink(session.window_id, data_box) < 0.001, "the empty data box shows ink")
        session.click_value("DigitalProductId")
        session.shows("the binary value", type="Binary", data=dump(product_id))
        painted = desktop.ink(session.window_id, data_box)
        check(painted > 0.02, f"the dump is not painted: {painted:.3f} of the data box is dark")
        session.click_value("InstallDate")
        session.shows("the DWord value", type="DWord", data=f"{install_date:X}")

        session.click_exit_key()
        session.shows("the parent key", path="\\".join(key[:-1]),
                      subkeys=lambda s: key[-1] in s, hKey=lambda h: h != inside["hKey"],
                      type="DWord", data=f"{install_date:X}")

        session.choose_root("HKEY_CURRENT_USER")
        session.shows("the user's root", root="HKEY_CURRENT_USER", path="", hKey="80000001",
                      subkeys=lambda s: {"Control Panel", "Software"} <= set(s),
                      type="DWord", data=f"{install_date:X}")
        session.close()


def case_fixture_walk(args):
    prefix = os.path.join(args.fixtures, "wine-prefix")
    if not os.path.isfile(os.path.join(prefix, "system.reg")):
        raise Skip(f"no fixture prefix at {prefix}")
    walk([args.program, prefix], os.path.join(prefix, "system.reg"))


def case_sample_walk(args):
    # No source named, no $WINEPREFIX and no ~/.wine: the program opens the sample it ships.
    walk([args.program], os.path.join(args.sample, "system.reg"))


def case_screenshot(args):
    with Desktop() as desktop:
        session = Session.start(desktop, [args.program])
        for name in SCREENSHOT_KEY:
            session.double_click_subkey(name)
        session.shows("the key to show", path="\\".join(SCREENSHOT_KEY))
        session.click_value(SCREENSHOT_VALUE)
        session.shows("the value to show", type="Binary")
        desktop.xdotool("click", 5)  # one notch more, so that the entry is not at the edge
        desktop.xdotool("mousemove", "--sync", 0, 0)
        time.sleep(0.5)  # the last repaint after the pointer left
        desktop.screenshot(session.window_id, args.out)
        session.close()
    print(f"wrote {args.out}")


def case_bad_source(args):
    with Desktop() as desktop:
        not_registry = os.path.join(desktop.folder, "notes.txt")
        with open(not_registry, "w") as f:
            f.write("shopping list\n")
        export = os.path.join(desktop.folder, "one.reg")
        with open(export, "w") as f:
            f.write("REGEDIT4\r\n")
        missing = os.path.join(desktop.folder, "no-such-prefix")
        too_long = os.path.join(desktop.folder, "a" * 5000)
        # Arguments are bytes: a name made under a Latin-1 locale is shown as the locale shows it.
        latin1 = os.fsencode(desktop.folder) + b"/sam\xe9"
        cases = (
            ([missing], f"{missing}: no such file or folder"),
            ([not_registry], f"{not_registry}: not a registry source"),
            ([""], "an empty argument names no file or folder"),
            ([too_long], f"{too_long}: name too long"),
            ([latin1], f"{desktop.folder}/sam\ufffd: no such file or folder"),
            (["--user", "alice", export], "--user alice: only a Windows installation"),
        )
        for arguments, said in cases:
            shown = repr(arguments)[:80]
            x11 = desktop.x11()
            x11.watch_maps()
            status, out, err = desktop.run([args.program, *arguments])
            mapped = x11.mapped_since_watch()
            x11.disconnect()
            check(status == 2, f"{shown}: the program ended with {status}, not 2")
            check(said in err, f"{shown}: the message does not say {said!r}: {err[:300]!r}")
            check(err.count("\n") == 1, f"{shown}: the message is not one line: {err[:300]!r}")
            check(out == "", f"{shown}: the program wrote to standard output: {out!r}")
            check(mapped == 0, f"{shown}: the program showed {mapped} window(s)")


def case_changed_hive(args):
    """A hive overwritten with zeros, then cut short, while the window shows it: browsing goes
    on, one warning names the file, and closing the window ends the program with 0."""
    fixture = os.path.join(args.fixtures, "hives", "real-system-win7-01.xz")
    if not os.path.isfile(fixture):
        raise Skip(f"no fixture hive at {fixture}")
    with Desktop() as desktop:
        hive = os.path.join(desktop.folder, "SYSTEM")
        with lzma.open(fixture) as packed, open(hive, "wb") as out:
            shutil.copyfileobj(packed, out)
        session = Session.start(desktop, [args.program, hive])
        session.shows("the machine's root", root="HKEY_LOCAL_MACHINE",
                      subkeys=lambda s: "SYSTEM" in s)
        session.double_click_subkey("SYSTEM")
        session.shows("the hive's top key", path="SYSTEM",
                      subkeys=lambda s: {"ControlSet001", "Select"} <= set(s))

        with open(hive, "r+b") as f:  # as dd conv=notrunc does
            f.write(bytes(4 << 20))
        session.double_click_subkey("ControlSet001")
        warning = f"quernix: warning: {hive}: changed on disk after it was opened"
        wait_for("the warning that the hive changed", lambda: warning in session.program.stderr())
        check(session.program.process.poll() is None, "the program ended when the hive changed")
        session.shows("the window after the change", path=lambda p: p.startswith("SYSTEM"))

        os.truncate(hive, 1 << 20)
        while (path := session.view.read()["path"]):
            desktop.xdotool("mousemove", 0, 0)  # a move to where the pointer is never ends
            session.click_exit_key()
            session.shows("the key above", path="\\".join(path.split("\\")[:-1]))
        session.double_click_subkey("SYSTEM")
        session.shows("the hive entered again", path="SYSTEM")
        session.close()
        told = session.program.stderr().count("changed on disk after it was opened")
        check(told == 1, f"the change was told {told} times:\n{session.program.stderr()}")


def case_desktop_warnings(args):
    """Started from a desktop's menu, standard error reaches no one: the window's warnings are
    kept in a file under ~/.local/state/quernix/ and summed up in a notification that names it.
    The window does not wait for the notification service, shows no dialog, and a later warning
    (a file changed on disk) replaces the notification."""
    with Desktop() as desktop:
        broken = os.path.join(desktop.folder, "broken.reg")
        with open(broken, "w") as f:
            f.write('REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\ngarbage\nmore garbage\n"v"=dword:xyz\n')
        prefix = os.path.join(desktop.folder, "prefix")  # without user.reg and userdef.reg
        os.makedirs(prefix)
        with open(os.path.join(prefix, "system.reg"), "w") as f:
            f.write('WINE REGISTRY Version 2\n\n[Software\\\\Wine] 1\n"v"="w"\n')
        # Read as the window browses it, so that a change on disk meanwhile is met.
        good = os.path.join(desktop.folder, "good.reg")
        with open(good, "w") as f:
            f.write("REGEDIT4\n")
            for i in range(100):
                f.write(f'\n[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Key{i}]\n"v{i}"="{"x" * 100}"\n')

        log = os.path.join(desktop.folder, "notifications.jsonl")
        # Each answer waits 3 s: the window is used meanwhile.
        service = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "notification_service.py"), log, "3"],
            env=desktop.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        desktop.started.append(service)
        check(read_line(service.stdout.fileno(), 20, "the notification service") == "ready",
              "the notification service did not start")

        def entries():
            if not os.path.exists(log):
                return []
            with open(log, encoding="utf-8") as f:
                return [json.loads(line) for line in f]

        def notifications():
            return [entry for entry in entries() if "summary" in entry]

        x11 = desktop.x11()
        x11.watch_maps()
        session = Session.start(desktop, [args.program, broken, prefix, good])
        first = wait_for("a notification", notifications)[0]
        session.shows("the window while the service has not answered", root="HKEY_LOCAL_MACHINE",
                      subkeys=["Software"])
        session.double_click_subkey("Software")
        session.shows("a key entered meanwhile", path="Software", subkeys=["Vendor", "Wine"])
        check(not any("replied" in entry for entry in entries()),
              "the window waited for the notification service to answer")

        warnings = [line[len("quernix: warning: "):]
                    for line in session.program.stderr().splitlines()
                    if line.startswith("quernix: warning: ")]
        check(len(warnings) == 5, f"the sources gave other warnings: {warnings}")
        kept = os.path.join(desktop.env["HOME"], ".local", "state", "quernix")
        files = os.listdir(kept) if os.path.isdir(kept) else []
        check(len(files) == 1 and files[0].startswith("warnings-"), f"{kept} holds {files}")
        listed = os.path.join(kept, files[0])
        with open(listed, encoding="utf-8") as f:
            check(f.read().splitlines() == warnings, "the kept list is not the warnings")
        check(first["summary"] == "Quernix: 5 warnings", f"the summary is {first['summary']!r}")
        for said in ("broken.reg (3)", "prefix (2)", listed):
            check(said in first["body"], f"the notification does not say {said!r}: {first}")
        check((first["app_name"], first["replaces_id"], first["actions"]) == ("Quernix", 0, []),
              f"the notification is {first}")

        with open(good, "r+b") as f:  # as dd conv=notrunc does
            f.write(bytes(os.path.getsize(good)))
        session.double_click_subkey("Vendor")
        session.shows("the keys read before the change", path="Software\\Vendor")
        session.double_click_subkey("Key50")
        second = wait_for("a second notification",
                          lambda: notifications()[1:] and notifications()[1])
        check(second["replaces_id"] == first["id"] and second["summary"] == "Quernix: 6 warnings",
              f"the second notification does not replace the first: {second}")
        with open(listed, encoding="utf-8") as f:
            check(f.read().count("changed on disk") == 1, "the kept list lacks the change")
        check(x11.mapped_since_watch() == 1, "the program showed a window besides its own")
        x11.disconnect()
        session.close()


def case_command_line(args):
    # Answering the command line needs no window system: run with no display at all.
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}

    def run(*arguments):
        result = subprocess.run([args.program, *arguments], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=20)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    status, out, err = run("--help")
    check(status == 0, f"--help ended with {status}: {err}")
    check(out.startswith("Usage: quernix [options] [SOURCE...]\n"),
          f"--help does not name the program quernix:\n{out}")
    for word in ("Usage:", "--user <NAME>", "--no-logs", "[SOURCE...]", "--version",
                 "Wine prefix"):
        check(word in out, f"--help does not say {word!r}:\n{out}")
    status, out, err = run("--version")
    check((status, out, err) == (0, f"quernix {args.version}\n", ""),
          f"--version gave {status}, {out!r}, {err!r}")
    empty = "--user is empty; give a user's folder name or SID"
    for wrong, said in ((["--colour"], "unknown option --colour"),
                        (["--user"], "--user needs a value"),
                        (["--no-logs=yes"], "--no-logs takes no value"),
                        (["--user=", args.sample], empty), (["--user", "", args.sample], empty)):
        status, out, err = run(*wrong)
        check((status, out, err) == (1, "", f"quernix: {said} (see quernix --help)\n"),
              f"{wrong} gave {status}, {out!r}, {err!r}")


def case_no_display(args):
    """Sources are checked before the window system; without one the program ends in one line."""
    bare = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    unset = "quernix: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)\n"
    missing = os.path.join(args.sample, "no-such.reg")
    rows = (
        ("missing source", bare, [missing], 2, f"quernix: {missing}: "),
        ("good source", bare, [args.sample], 4, unset),
        ("unreachable X display", {**bare, "DISPLAY": ":9999"}, [args.sample], 4,
         "quernix: no display to open the window on (could not connect to display :9999)\n"),
        ("absent platform", {**bare, "QT_QPA_PLATFORM": "wayland"}, [args.sample], 4,
         "quernix: no display to open the window on (Could not find the Qt platform plugin"),
    )
    for name, env, argv, want_status, want_err in rows:
        result = subprocess.run([args.program, *argv], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=20)
        err = result.stderr.decode()
        check(result.returncode == want_status and err.startswith(want_err)
              and err.count("\n") == 1 and not result.stdout,
              f"{name}: ended with {result.returncode}, {result.stdout!r}, {err!r}")


def case_failure_report(args):
    with Desktop() as desktop:
        bus = a11y.connect(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        program = desktop.start([args.probe], "probe")
        desktop.find_window("Failure probe")
        application = wait_for("the probe on the accessibility bus",
                               lambda: a11y.find_application(bus, "quernix-failure-probe"))
        button = wait_for("its button", lambda: a11y.top_level(application, "Fail"))
        desktop.click(button.centre())

        box_id = desktop.find_window("Quernix: failure")
        box = wait_for("the box on the accessibility bus",
                       lambda: a11y.top_level(application, "Quernix: failure"))
        texts = [node.name for node in a11y.descendants(box)]
        message = "The registry control failed: Registry.EnterKey: hive damaged at offset 0x1020"
        check(message in texts, f"the box shows {texts}")
        check(program.process.poll() is None, "the program ended before the box was answered")
        check(desktop.geometry(box_id)[2] > 0, "the box is not shown")
        ok = next(node for node in a11y.descendants(box)
                  if node.role == "push button" and node.name == "OK")
        desktop.click(ok.centre())
        status = program.wait(timeout=15)
        check(status == 3, f"the program ended with {status}, not 3")
        check(program.stderr().endswith(f"quernix: {message}\n"),
              f"standard error has {program.stderr()!r}")


def case_installed(args):
    """cmake --install into a scratch prefix; the installed program finds its own sample."""
    with Desktop() as desktop:
        prefix = os.path.join(desktop.folder, "prefix")
        result = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                                capture_output=True, timeout=120)
        check(result.returncode == 0, f"cmake --install failed: {result.stderr.decode()}")
        share = os.path.join(prefix, "share")
        desktop_file = os.path.join(share, "applications", "quernix.desktop")
        for path in (os.path.join(prefix, "bin", "quernix"), desktop_file,
                     os.path.join(share, "icons/hicolor/scalable/apps/quernix.svg"),
                     os.path.join(share, "icons/hicolor/48x48/apps/quernix.png")):
            check(os.path.isfile(path), f"{path} was not installed")
        sample = os.path.join(share, "quernix", "sample")
        check(os.path.isdir(sample) and os.listdir(sample), f"no sample installed in {sample}")
        for module in ("libquernix-window.so", "libquernix-image.so"):
            libraries = glob.glob(os.path.join(prefix, "lib*", "**", "quernix", module),
                                  recursive=True)
            check(len(libraries) == 1, f"{module} was not installed in a folder of its own")
        if shutil.which("desktop-file-validate"):
            result = subprocess.run(["desktop-file-validate", desktop_file],
                                    capture_output=True, timeout=30)
            check(result.returncode == 0 and not result.stdout,
                  f"the desktop entry is not valid: {result.stdout.decode()}")

        session = Session.start(desktop, [os.path.join(prefix, "bin", "quernix")])
        session.shows("the installed sample", root="HKEY_LOCAL_MACHINE", path="",
                      hKey="80000002", subkeys=lambda s: len(s) > 0)
        session.close()


CASES = {
    "fixture-walk": case_fixture_walk,
    "sample-walk": case_sample_walk,
    "bad-source": case_bad_source,
    "changed-hive": case_changed_hive,
    "desktop-warnings": case_desktop_warnings,
    "command-line": case_command_line,
    "no-display": case_no_display,
    "failure-report": case_failure_report,
    "installed": case_installed,
    "screenshot": case_screenshot,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe")
    parser.add_argument("--fixtures", default="")
    parser.add_argument("--sample", default=os.path.join(os.path.dirname(__file__),
                                                         "..", "..", "data", "sample"))
    parser.add_argument("--out", default="screenshot.png")
    parser.add_argument("--version", default="")
    parser.add_argument("--build", help="the build folder, for cmake --install")
    parser.add_argument("--cmake", default="cmake")
    args = parser.parse_args()
    global CASE
    CASE = args.case
    # Stopped from outside (ctest's timeout): leave through the desktop's clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(f"FAILED: {args.case}: stopped"))
    return verdict(args.case, lambda: CASES[args.case](args),
                   (AssertionError, subprocess.SubprocessError, OSError, *a11y.ERRORS))


if __name__ == "__main__":
    sys.exit(main())
