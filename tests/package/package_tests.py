#!/usr/bin/env python3
"""The Debian package as a person gets it: built from the tree by scripts/package.sh, unpacked
into a scratch root with dpkg -x, and its installed parts checked with the tools a desktop uses.

    package_tests.py --source CHECKOUT --version VERSION

Exit status: 0 passed, 77 skipped (a packaging tool is missing), 1 failed.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import accessibility as a11y  # noqa: E402
from desktop import Desktop, Skip  # noqa: E402
from e2e_tests import Session, check, verdict  # noqa: E402

TOOLS = ("dpkg-buildpackage", "dh", "dpkg-deb", "fakeroot", "lintian",
         "desktop-file-validate", "appstreamcli", "man")


def run(argv, timeout=120, **options):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL, **options)


def build(source, out):
    result = run(["bash", os.path.join(source, "scripts", "package.sh"), out], timeout=1100)
    check(result.returncode == 0, f"scripts/package.sh failed:\n{result.stdout}{result.stderr}")
    debs = glob.glob(os.path.join(out, "quernix_*.deb"))
    check(len(debs) == 1, f"scripts/package.sh made {debs}")
    return debs[0]


def check_control(deb, version):
    fields = run(["dpkg-deb", "--field", deb, "Version", "Depends"]).stdout
    check(f"Version: {version}\n" in fields, f"the package is not of version {version}:\n{fields}")
    # Computed from the program's libraries, not listed by hand.
    for library in ("libc6", "libqt6widgets6", "libxcb1"):
        check(library in fields, f"the package does not depend on {library}:\n{fields}")
    # The Sleuth Kit linked in is named with the version of its source, which the archive keeps.
    linked = run(["dpkg-query", "-W", "-f=${source:Package} (= ${source:Version})",
                  "libtsk-dev"]).stdout
    built_using = run(["dpkg-deb", "--field", deb, "Built-Using"]).stdout.strip()
    check(linked.startswith("sleuthkit (= ") and built_using == linked,
          f"the package's Built-Using is \"{built_using}\", not \"{linked}\"")


def check_lintian(deb):
    result = run(["lintian", "--fail-on", "error,warning", deb], timeout=300)
    check(result.returncode == 0 and not result.stdout.strip(),
          f"lintian finds fault with the package:\n{result.stdout}")


def check_installed_files(root):
    for path in ("usr/bin/quernix", "usr/share/quernix/sample/system.reg",
                 "usr/share/doc/quernix/copyright", "usr/share/man/man1/quernix.1.gz",
                 "usr/share/bash-completion/completions/quernix",
                 "usr/share/metainfo/org.example.quernix.metainfo.xml"):
        check(os.path.isfile(os.path.join(root, path)), f"/{path} is not in the package")
    for module in ("libquernix-window.so", "libquernix-image.so"):
        libraries = glob.glob(os.path.join(root, "usr/lib/*/quernix", module))
        check(len(libraries) == 1, f"{module} is not in /usr/lib/<triplet>/quernix")


# The libraries of the window system and of disk images, which the commands must not load
# unless a window opens or a source is an image.
WINDOW_SYSTEM = re.compile(r"libQt6(Gui|Widgets|XcbQpa|DBus)|libxcb|libX11|libGL|libEGL|libxkb")
DISK_IMAGES = re.compile(r"libtsk|libewf|libqcow|libvhdi|libvshadow|libbfio|libvmdk|libcurl")


def check_command_libraries(root):
    program = os.path.join(root, "usr/bin/quernix")
    linked = run(["ldd", program]).stdout
    loaded = run([program, "--version"], env=dict(os.environ, LD_DEBUG="files")).stderr
    for libraries, what in ((WINDOW_SYSTEM, "the window system"), (DISK_IMAGES, "disk images")):
        check(not libraries.search(linked),
              f"the program links the libraries of {what} for its commands:\n{linked}")
        check(not libraries.search(loaded), f"quernix --version loads the libraries of {what}")
    # The Sleuth Kit is linked into the module without its AFF reader, whose libafflib would load
    # libcurl and some thirty libraries more on every image's opening.
    for module in glob.glob(os.path.join(root, "usr/lib/*/quernix/libquernix-image.so")):
        needed = run(["ldd", module]).stdout
        check(not re.search(r"libafflib|libcurl|libtsk", needed),
              f"the disk-image module loads The Sleuth Kit's shared libraries:\n{needed}")
    # A disk image loads the module from the package's folder of libraries: a sector with the
    # boot signature is an image, one holding nothing the module can read.
    with tempfile.TemporaryDirectory(prefix="quernix-package-image-") as scratch:
        image = os.path.join(scratch, "disk.raw")
        with open(image, "wb") as f:
            f.write(bytes(510) + b"\x55\xaa")
        result = run([program, "export", image], env=dict(os.environ, LD_DEBUG="files,bindings"))
        check(re.search(r"file=\S*/usr/lib/[^/]+/quernix/libquernix-image\.so", result.stderr)
              and "holds neither a partition table nor a file system" in result.stderr,
              f"the installed program does not read disk images through its module:\n"
              f"{result.stderr[-2000:]}")
        # libewf sums each chunk it reads with the program's adler32, not zlib's.
        check(re.search(r"binding file \S*libewf\.so\S* \[0\] to \S*/usr/bin/quernix \[0\]: "
                        r"normal symbol `adler32'", result.stderr),
              "libewf does not sum its chunks with the program's adler32")


# Libraries linked in from their archives, by the file that holds them, a text their code holds
# and the lines of their notices: redistributed inside the package, they are told in its
# copyright file, as the package of the shared library would tell them.
LINKED_IN = (
    ("RE2", "usr/bin/quernix", b"re2/compile.cc", ("Google Inc.", "Lucent Technologies")),
    # The program's adler32 is libdeflate's.
    ("libdeflate", "usr/bin/quernix", b"adler32", ("Eric Biggers",)),
    ("The Sleuth Kit", "usr/lib/*/quernix/libquernix-image.so", b"tsk_fs_open_img",
     ("Brian Carrier", "Common Public License Version 1.0", "IBM PUBLIC LICENSE VERSION 1.0",
      "Graeme Hill", "RSA Data Security", "Unicode, Inc.", "Apple Inc.")),
)


def check_linked_in_notices(root):
    with open(os.path.join(root, "usr/share/doc/quernix/copyright")) as f:
        told = f.read()
    for name, holder, marker, notices in LINKED_IN:
        for path in glob.glob(os.path.join(root, holder)):
            with open(path, "rb") as f:
                if marker not in f.read():
                    continue
            for notice in notices:
                check(notice in told, f"/{os.path.relpath(path, root)} holds {name}, whose "
                      f"notice \"{notice}\" the copyright file does not tell")


def check_desktop_entry(root):
    entry = os.path.join(root, "usr/share/applications/quernix.desktop")
    result = run(["desktop-file-validate", entry])
    check(result.returncode == 0 and not result.stdout,
          f"the desktop entry is not valid: {result.stdout}{result.stderr}")
    with open(entry) as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    program = fields["Exec"].split()[0]
    check(os.path.isfile(os.path.join(root, "usr/bin", program)),
          f"the desktop entry starts {program}, which is not in /usr/bin")
    for icon in (f"usr/share/icons/hicolor/48x48/apps/{fields['Icon']}.png",
                 f"usr/share/icons/hicolor/scalable/apps/{fields['Icon']}.svg"):
        check(os.path.isfile(os.path.join(root, icon)),
              f"the desktop entry's icon is not at /{icon}")
    # The AppStream description, and how it names the entry and the icon.
    result = run(["appstreamcli", "validate-tree", "--pedantic", "--no-net", root])
    check(result.returncode == 0, f"appstreamcli finds fault:\n{result.stdout}{result.stderr}")


def check_manual(root):
    page = os.path.join(root, "usr/share/man/man1/quernix.1.gz")
    result = run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                 env={**os.environ, "MANWIDTH": "80"})
    check(result.returncode == 0 and not result.stderr,
          f"man warns about the page: {result.stderr}")
    for section in ("SYNOPSIS", "COMMANDS", "OPTIONS", "SOURCES", "EXIT STATUS", "ENVIRONMENT",
                    "--user", "WINEPREFIX", "HOME", "/usr/share/quernix/sample"):
        check(section in result.stdout, f"the manual page does not say {section!r}")


def check_completion(root):
    library = "/usr/share/bash-completion/bash_completion"
    if not os.path.isfile(library):
        return  # bash-completion itself is not installed here
    script = f"""
        source {library}
        source {os.path.join(root, "usr/share/bash-completion/completions/quernix")}
        COMP_WORDS=(quernix --u); COMP_CWORD=1; COMP_LINE="quernix --u"; COMP_POINT=11
        _quernix quernix --u quernix
        echo "${{COMPREPLY[*]}}"
    """
    result = run(["bash", "-c", script])
    check(result.stdout == "--user\n", f"bash completes --u to {result.stdout!r}: {result.stderr}")


def check_program(root):
    with Desktop() as desktop:
        session = Session.start(desktop, [os.path.join(root, "usr/bin/quernix")])
        session.shows("the installed sample", root="HKEY_LOCAL_MACHINE", path="",
                      hKey="80000002", subkeys=lambda s: "Software" in s)
        check("_NET_WM_ICON(CARDINAL)" in desktop.properties(session.window_id, "_NET_WM_ICON"),
              "the window has no icon")
        session.close()


def check_package(args):
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        raise Skip(f"{', '.join(missing)} not installed")
    with tempfile.TemporaryDirectory(prefix="quernix-package-test-") as scratch:
        deb = build(args.source, scratch)
        check_control(deb, args.version)
        check_lintian(deb)
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True, timeout=60)
        check_installed_files(root)
        check_desktop_entry(root)
        check_manual(root)
        check_completion(root)
        check_command_libraries(root)
        check_linked_in_notices(root)
        check_program(root)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    return verdict("package", lambda: check_package(args),
                   (AssertionError, subprocess.SubprocessError, OSError, KeyError, *a11y.ERRORS))


if __name__ == "__main__":
    sys.exit(main())
