#!/usr/bin/env python3
"""Outside clients judge what the built program writes: hivex's key times (hivexml), the
#time= lines of Wine's own files, The Sleuth Kit's mactime, Python's csv and json modules, and
a real ClickHouse server. One case a run; exit status 0 passed, 77 skipped (a tool or the shared
fixtures are missing), 1 failed."""

import argparse
import csv
import io
import json
import lzma
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ElementTree

SKIPPED = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


def run(argv, **kwargs):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run(argv, capture_output=True, env=env, timeout=600, **kwargs)


def quernix(args, *command):
    result = run([args.program, *command])
    check(result.returncode == 0,
          f"quernix {' '.join(command)} ended with {result.returncode}: {result.stderr!r}")
    return result.stdout


def filetime_text(filetime):
    """A FILETIME as ISO 8601 with seven fractional digits, worked out here on its own."""
    seconds, units = divmod(filetime, 10**7)
    days, seconds = divmod(seconds, 86400)
    # Days from 1601-01-01 to 1970-01-01.
    stamp = time.gmtime((days - 134774) * 86400 + seconds)
    return time.strftime("%Y-%m-%dT%H:%M:%S", stamp) + f".{units:07d}Z"


def fixture_hives(args, scratch):
    """The fixture hives as plain files, .xz ones unpacked: (name, path)."""
    folder = os.path.join(args.fixtures, "hives")
    if not os.path.isdir(folder):
        skip("no shared fixtures beside the checkout")
    hives = []
    for name in sorted(os.listdir(folder)):
        if ".LOG" in name or name.endswith(".md") or name.startswith("not-"):
            continue
        path = os.path.join(folder, name)
        if name.endswith(".xz"):
            name = name[:-3]
            target = os.path.join(scratch, name)
            with lzma.open(path) as packed, open(target, "wb") as out:
                shutil.copyfileobj(packed, out)
            path = target
        hives.append((name, path))
    return hives


csv.field_size_limit(sys.maxsize)


def csv_rows(text):
    return list(csv.DictReader(io.StringIO(text.decode("utf-8"), newline="")))


def hivex_times(path):
    """Every key's path below the root and its time as hivexml gives it, or None when hivex
    refuses the file or writes XML that does not parse."""
    result = run(["hivexml", path])
    if result.returncode != 0:
        return None
    try:
        root = ElementTree.fromstring(result.stdout).find("node")
    except ElementTree.ParseError:
        return None
    times = {}
    pending = [(root, "")]
    while pending:
        node, below = pending.pop()
        mtime = node.find("mtime")
        times.setdefault(below, []).append(mtime.text if mtime is not None else None)
        for child in node.findall("node"):
            name = child.get("name")
            pending.append((child, f"{below}\\{name}" if below else name))
    return times


def case_hivexml_times(args):
    """For every fixture hive hivex reads, every key's time from timeline --format csv equals
    its mtime from hivexml (whole seconds, as hivexml gives them), key for key."""
    if not shutil.which("hivexml"):
        skip("hivexml is not installed (libhivex-bin)")
    with tempfile.TemporaryDirectory(prefix="i18-hivexml-") as scratch:
        compared_hives = compared_keys = refused = 0
        for name, path in fixture_hives(args, scratch):
            theirs = hivex_times(path)
            if theirs is None:
                refused += 1
                continue
            rows = csv_rows(quernix(args, "timeline", "--format", "csv", "--no-logs", path))
            check(rows, f"{name}: no timeline")
            # The hive's root is the key nearest the top: the rest lie below it.
            place = min((row["path"] for row in rows), key=lambda p: p.count("\\"))
            ours = {}
            for row in rows:
                below = row["path"][len(place) + 1:] if row["path"] != place else ""
                # hivex gives names as C strings: up to a NUL they hold.
                below = "\\".join(name.split("\0")[0] for name in below.split("\\"))
                ours.setdefault(below, []).append(row["time"][:19] + "Z")
            check(set(ours) == set(theirs),
                  f"{name}: keys differ: ours only {sorted(set(ours) - set(theirs))[:5]}, "
                  f"hivex's only {sorted(set(theirs) - set(ours))[:5]}")
            for below, times in ours.items():
                check(sorted(times) == sorted(theirs[below]),
                      f"{name}: {below!r}: {times} here, {theirs[below]} in hivexml")
            compared_hives += 1
            compared_keys += len(rows)
        check(compared_hives > 30, f"only {compared_hives} hives compared")
        print(f"hivexml: {compared_keys} keys of {compared_hives} hives agree, key for key; "
              f"{refused} hives hivex refuses or writes unreadable XML for")


def wine_key_name(raw):
    """A key name from a Wine file's [...] line, its escapes decoded."""
    out, i = [], 0
    while i < len(raw):
        c = raw[i]
        if c == "\\" and i + 1 < len(raw):
            nxt = raw[i + 1]
            if nxt == "x":
                j = i + 2
                while j < len(raw) and j < i + 6 and raw[j] in "0123456789abcdefABCDEF":
                    j += 1
                out.append(chr(int(raw[i + 2:j], 16)))
                i = j
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(nxt, nxt))
            i += 2
            continue
        out.append(c)
        i += 1
    # Wine escapes UTF-16 units, a character beyond the BMP as its two halves.
    return "".join(out).encode("utf-16-le", "surrogatepass").decode("utf-16-le", "surrogatepass")


def wine_file_times(path, root):
    """The keys of a Wine file that carry a #time= line (links, which show their target, left
    out): path -> ISO time."""
    times, key, linked = {}, None, set()
    with open(path, encoding="utf-8", errors="surrogateescape") as text:
        for line in text:
            line = line.rstrip("\n")
            if line.startswith("["):
                end = line.rfind("]")
                key = root + "\\" + wine_key_name(line[1:end])
            elif key and line.startswith("#time="):
                times[key] = filetime_text(int(line[6:], 16))
            elif key and line.startswith("#link"):
                linked.add(key)
    for key in linked:
        times.pop(key, None)
    return times


def case_wine_times(args):
    """For the fixture prefix, every key's time equals the #time= line of its file."""
    prefix = os.path.join(args.fixtures, "wine-prefix")
    if not os.path.isdir(prefix):
        skip("no shared fixtures beside the checkout")
    with open(os.path.join(prefix, "user.reg"), encoding="utf-8") as user:
        sid = next(line for line in user if line.startswith(";; All keys relative to"))
    sid = sid.strip().split("\\\\")[-1]
    expected = {}
    for name, root in (("system.reg", "HKEY_LOCAL_MACHINE"), ("user.reg", f"HKEY_USERS\\{sid}"),
                       ("userdef.reg", "HKEY_USERS\\.Default")):
        expected.update(wine_file_times(os.path.join(prefix, name), root))
    rows = csv_rows(quernix(args, "timeline", "--format", "csv", prefix))
    ours = {row["path"]: row["time"] for row in rows}
    check(len(ours) == len(rows), "a key is listed twice")
    folded = {path.lower(): time_ for path, time_ in ours.items()}
    missing = [p for p in expected if p.lower() not in folded]
    check(not missing, f"keys with a #time= line missing: {missing[:5]}")
    wrong = [(p, t, folded[p.lower()]) for p, t in expected.items() if folded[p.lower()] != t]
    check(not wrong, f"times differ: {wrong[:5]}")
    check(len(ours) == len(expected), f"{len(ours)} keys listed, {len(expected)} have #time=")
    print(f"Wine: {len(expected)} keys' times equal their #time= lines, to the 100 ns")


def case_mactime(args):
    """mactime reads the body file of a real hive and lists each key at its time."""
    if not shutil.which("mactime"):
        skip("mactime is not installed (sleuthkit)")
    with tempfile.TemporaryDirectory(prefix="i18-mactime-") as scratch:
        hives = dict(fixture_hives(args, scratch))
        for name in ("real-ntuser-win7-01.dat", "real-system-win7-01"):
            body = os.path.join(scratch, name + ".body")
            with open(body, "wb") as out:
                out.write(quernix(args, "timeline", "--format", "bodyfile", hives[name]))
            listed = run(["mactime", "-b", body, "-d", "-y", "-z", "UTC"])
            check(listed.returncode == 0, f"mactime failed: {listed.stderr!r}")
            theirs = sorted((row["Date"], row["File Name"])
                            for row in csv_rows(listed.stdout) if "m" in row["Type"])
            ours = sorted((row["time"][:19] + "Z", row["path"]) for row in
                          csv_rows(quernix(args, "timeline", "--format", "csv", hives[name])))
            check(theirs == ours, f"{name}: mactime lists {len(theirs)} keys, the timeline "
                  f"{len(ours)}; mactime only {sorted(set(theirs) - set(ours))[:3]}, the "
                  f"timeline only {sorted(set(ours) - set(theirs))[:3]}")
            print(f"mactime: {name}: {len(ours)} keys, each at its time")


def case_mactime_deleted(args):
    """mactime reads the body file of timeline --deleted and lists each deleted key that
    recover finds, at its time and marked "(deleted)", beside the live keys."""
    if not shutil.which("mactime"):
        skip("mactime is not installed (sleuthkit)")
    folder = os.path.join(args.fixtures, "hives")
    if not os.path.isdir(folder):
        skip("no shared fixtures beside the checkout")
    with tempfile.TemporaryDirectory(prefix="i19-mactime-") as scratch:
        for name in ("yarp-deleted-data", "real-usrclass-win7-deleted-bags.dat", "real-bcd-01"):
            hive = os.path.join(folder, name)
            body = os.path.join(scratch, name + ".body")
            with open(body, "wb") as out:
                out.write(quernix(args, "timeline", "--deleted", "--format", "bodyfile", hive))
            listed = run(["mactime", "-b", body, "-d", "-y", "-z", "UTC"])
            check(listed.returncode == 0, f"mactime failed: {listed.stderr!r}")
            theirs = []
            live = 0
            for row in csv_rows(listed.stdout):
                if "m" not in row["Type"]:
                    continue
                file_name = row["File Name"]
                if not file_name.endswith(" (deleted)"):
                    live += 1
                    continue
                broken = None
                if file_name.startswith("[partial path below "):
                    bracket, file_name = file_name.split("] ", 1)
                    broken = bracket.rsplit("broken at ", 1)[1]
                theirs.append((row["Date"], file_name, broken))
            ours = []
            for line in quernix(args, "recover", "--format", "jsonl", hive).decode().split("\n"):
                record = json.loads(line) if line else {}
                if record.get("record") != "key":
                    continue
                broken = hex(record["broken_at"]) if record.get("partial_path") else None
                ours.append((record["last_written"][:19] + "Z", record["path"] + " (deleted)",
                             broken))
            theirs.sort()
            ours.sort()
            check(theirs == ours, f"{name}: mactime lists {len(theirs)} deleted keys, recover "
                  f"finds {len(ours)}: mactime only {sorted(set(theirs) - set(ours))[:3]}, "
                  f"recover only {sorted(set(ours) - set(theirs))[:3]}")
            unmarked = csv_rows(quernix(args, "timeline", "--format", "csv", hive))
            check(live == len(unmarked), f"{name}: mactime lists {live} live keys, the "
                  f"timeline without --deleted {len(unmarked)}")
            partial = sum(1 for entry in ours if entry[2])
            print(f"mactime: {name}: {len(ours)} deleted keys ({partial} on partial paths) "
                  f"beside {live} live ones, each at its time")


def json_as_csv(record):
    """The CSV row a JSON record stands for."""
    row = {}
    for field, value in record.items():
        if isinstance(value, list):
            value = "\n".join(value)
        row[field] = str(value)
    return row


def case_csv_json(args):
    """Every JSON line parses, and the CSV of the same export reads back with Python's csv
    module into the same rows."""
    with tempfile.TemporaryDirectory(prefix="i18-csv-") as scratch:
        sources = [os.path.join(args.fixtures, "wine-prefix")]
        sources += [path for _, path in fixture_hives(args, scratch)]
        lines = rows = 0
        for source in sources:
            exported = run([args.program, "export", "--format", "jsonl", source])
            if exported.returncode != 0:
                continue  # a source the program refuses, as its own tests expect
            records = [json.loads(line) for line in exported.stdout.decode().split("\n") if line]
            table = csv_rows(quernix(args, "export", "--format", "csv", source))
            check(len(table) == len(records), f"{source}: {len(table)} rows, {len(records)} lines")
            for row, record in zip(table, records):
                filled = {k: v for k, v in row.items() if v != ""}
                check(filled == {k: v for k, v in json_as_csv(record).items() if v != ""},
                      f"{source}: the row {row} is not the record {record}")
            lines += len(records)
            rows += len(table)
        print(f"csv and json: {lines} JSON lines parse and equal {rows} CSV rows, "
              f"{len(sources)} sources")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ClickHouse:
    """A server of the test's own, on a scratch folder and free ports."""

    def __init__(self, binary, scratch):
        self.http = free_port()
        tcp = free_port()
        for folder in ("data", "tmp", "user_files", "format_schemas"):
            os.makedirs(os.path.join(scratch, folder))
        with open(os.path.join(scratch, "users.xml"), "w") as users:
            users.write("<yandex><profiles><default/></profiles><users><default><password/>"
                        "<networks><ip>127.0.0.1</ip></networks><profile>default</profile>"
                        "<quota>default</quota></default></users><quotas><default/></quotas>"
                        "</yandex>")
        config = os.path.join(scratch, "config.xml")
        with open(config, "w") as out:
            out.write(f"""<yandex>
  <logger><level>warning</level><console>1</console></logger>
  <http_port>{self.http}</http_port><tcp_port>{tcp}</tcp_port>
  <listen_host>127.0.0.1</listen_host>
  <path>{scratch}/data/</path><tmp_path>{scratch}/tmp/</tmp_path>
  <user_files_path>{scratch}/user_files/</user_files_path>
  <format_schema_path>{scratch}/format_schemas/</format_schema_path>
  <users_config>{scratch}/users.xml</users_config>
  <default_profile>default</default_profile><default_database>default</default_database>
  <mark_cache_size>5368709</mark_cache_size>
</yandex>""")
        self.log = open(os.path.join(scratch, "server.log"), "wb")
        self.process = subprocess.Popen([binary, f"--config-file={config}"], cwd=scratch,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while True:
            try:
                if self.query("SELECT 1").strip() == "1":
                    break
            except (OSError, Failure):
                pass
            check(self.process.poll() is None and time.monotonic() < deadline,
                  "the ClickHouse server did not start")
            time.sleep(0.2)

    def query(self, sql, data=None, **settings):
        """Runs the query, posted (a GET runs read-only); `data` goes with an INSERT."""
        fields = dict(settings)
        if data is None:
            data = sql.encode()
        else:
            fields["query"] = sql
        url = f"http://127.0.0.1:{self.http}/?" + urllib.parse.urlencode(fields)
        try:
            with urllib.request.urlopen(url, data=data, timeout=60) as answer:
                return answer.read().decode()
        except urllib.error.HTTPError as error:
            raise Failure(f"ClickHouse refused {sql[:60]!r}: {error.read().decode()[:300]}")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


# The README's schema.
SCHEMA = """CREATE TABLE registry (
    record String, path String, source String,
    last_written String, filetime UInt64, class String,
    owner String, `group` String, sddl String,
    name String, type String, type_code UInt32, bytes String)
ENGINE = MergeTree ORDER BY (path, name, source)"""


def case_clickhouse(args):
    """A real ClickHouse server loads the JSON Lines of two sources into one table and answers
    what only a correct load can: how many values both hold, byte for byte."""
    binary = shutil.which("clickhouse-server") or (
        "/usr/sbin/clickhouse-server" if os.path.exists("/usr/sbin/clickhouse-server") else None)
    if not binary:
        skip("clickhouse-server is not installed")
    with tempfile.TemporaryDirectory(prefix="i18-clickhouse-") as scratch:
        hives = dict(fixture_hives(args, scratch))
        sources = [hives["real-ntuser-win7-01.dat"], hives["real-ntuser-win8-01.dat"]]
        server = ClickHouse(binary, os.path.join(scratch, "server"))
        try:
            print(f"ClickHouse {server.query('SELECT version()').strip()}")
            server.query(SCHEMA)
            loaded = []
            for source in sources:
                lines = quernix(args, "export", "--format", "jsonl", source)
                server.query("INSERT INTO registry FORMAT JSONEachRow", data=lines,
                             input_format_skip_unknown_fields=1)
                loaded.append([json.loads(line) for line in lines.decode().split("\n") if line])
            # Worked out here from the lines themselves: values at the same path and name
            # in both sources with the same type and bytes, and keys written in 2012 or later.
            values = [{(r["path"].lower(), r["name"].lower(), r["type_code"], r["bytes"])
                       for r in records if r["record"] == "value"} for records in loaded]
            same = len(values[0] & values[1])
            recent = sum(1 for records in loaded for r in records
                         if r["record"] == "key" and r.get("last_written", "") >= "2012")
            answer = server.query(
                "SELECT count() FROM (SELECT lower(path), lower(name), type_code, bytes "
                "FROM registry WHERE record = 'value' GROUP BY lower(path), lower(name), "
                "type_code, bytes HAVING uniqExact(source) = 2)").strip()
            check(answer == str(same), f"ClickHouse counts {answer} values in both, {same} here")
            answer = server.query("SELECT count() FROM registry WHERE record = 'key' AND "
                                  "last_written >= '2012'").strip()
            check(answer == str(recent), f"ClickHouse counts {answer} keys since 2012, {recent}")
            print(f"ClickHouse: {sum(map(len, loaded))} records of two hives loaded; "
                  f"{same} values both hold byte for byte, {recent} keys written since 2012")
        finally:
            server.stop()


CASES = {
    "hivexml-times": case_hivexml_times,
    "wine-times": case_wine_times,
    "mactime": case_mactime,
    "mactime-deleted": case_mactime_deleted,
    "csv-json": case_csv_json,
    "clickhouse": case_clickhouse,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--fixtures", required=True)
    args = parser.parse_args()
    if not os.path.isdir(args.fixtures):
        skip("no shared fixtures beside the checkout")
    try:
        CASES[args.case](args)
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
