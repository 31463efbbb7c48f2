#!/usr/bin/env python3
"""bindlestow-cli against archives made at test time by Info-ZIP zip and Python's zipfile.

usage: cli_test.py PATH-TO-bindlestow-cli
"""
import json
import os
import pty
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

CLI = None
METHODS = {0: "Stored", 8: "Deflated"}


def run(*args, cwd=None):
    return subprocess.run([CLI, *args], cwd=cwd, capture_output=True, text=True)


def percent(info):
    if info.file_size <= 0 or info.compress_size >= info.file_size:
        return "00"
    return "%02d" % ((info.file_size - info.compress_size) * 100 // info.file_size)


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def python_zip(self, name, members, compression=zipfile.ZIP_DEFLATED):
        p = self.path(name)
        with zipfile.ZipFile(p, "w", compression) as z:
            for member, data in members:
                z.writestr(member, data)
        return p

    def test_list_matches_what_zipfile_reads(self):
        self.write("src/notes.txt", b"text " * 4000)
        self.write("src/empty", b"")
        self.write("src/sub/rand.bin", os.urandom(3000))
        subprocess.run(["zip", "-q", "-r", "../infozip.zip", "."], cwd=self.path("src"), check=True)
        py = self.python_zip("py.zip", [("a.txt", b"a" * 1000), ("line\nbreak.txt", b"x"), ("dir/", b"")])
        stored = self.python_zip("stored.zip", [("s.txt", b"s" * 100)], zipfile.ZIP_STORED)
        bz = self.python_zip("bz.zip", [("b.txt", b"b" * 1000)], zipfile.ZIP_BZIP2)
        archives = [self.path("infozip.zip"), py, stored, bz]
        result = run("list", *archives)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.split("\n")
        self.assertEqual(lines.pop(), "")
        expected = []
        for archive in archives:
            with zipfile.ZipFile(archive) as z:
                for index, info in enumerate(z.infolist()):
                    expected.append((str(index + 1), str(info.compress_size), str(info.file_size), percent(info),
                                     METHODS.get(info.compress_type, "Unknown"),
                                     info.filename.replace("\n", "^J")))
        got = []
        for line in lines:
            fields = line.split("\t")
            self.assertEqual(len(fields), 9, line)
            self.assertRegex(fields[1], r"^\d\d-\d\d-\d\d$")
            self.assertRegex(fields[2], r"^\d\d:\d\d$")
            self.assertRegex(fields[7], r"^[a-][d-][v-][s-][h-][r-][*-][L-]$")
            got.append((fields[0], fields[3], fields[4], fields[5], fields[6], fields[8]))
        self.assertEqual(got, expected)
        folders = [line.split("\t") for line in lines if line.endswith("/")]
        self.assertTrue(folders and all(f[7][1] == "d" for f in folders))

    def test_total_groups_digits_and_sums_every_archive(self):
        a = self.python_zip("a.zip", [("x", b"x" * 100000), ("y", b"y" * 50000)])
        b = self.python_zip("b.zip", [("z", b"z" * 150000)])
        cases = [
            ([a, b], "300,000 bytes free needed to uncompress\n", 0),
            ([self.write("plain.txt", b"not listed")], "0 bytes free needed to uncompress\n", 1),  # passed over: nothing happened
            ([a, self.write("broken.zip", b"garbage"), b], "300,000 bytes free needed to uncompress\n", 1),
        ]
        for archives, text, code in cases:
            with self.subTest(archives=archives):
                result = run("total", *archives)
                self.assertEqual(result.stdout, text)
                self.assertEqual(result.returncode, code, result.stderr)
        self.assertIn("passed over", run("total", self.path("plain.txt")).stderr)

    def huge_zip(self, name, sizes):
        """An archive whose members declare the given sizes through zip64 fields
        (their data is one byte each: only the listing reads them)."""
        import struct
        p = self.python_zip(name, [("m%d" % i, b"x") for i in range(len(sizes))], zipfile.ZIP_STORED)
        with open(p, "rb") as f:
            data = f.read()
        end = data.rfind(b"PK\x05\x06")
        start = struct.unpack_from("<I", data, end + 16)[0]
        entries, at = b"", start
        for size in sizes:
            length = struct.unpack_from("<H", data, at + 28)[0]
            entry = bytearray(data[at:at + 46 + length])
            struct.pack_into("<II", entry, 20, 0xFFFFFFFF, 0xFFFFFFFF)
            extra = struct.pack("<HHQQ", 1, 16, size, size)
            struct.pack_into("<H", entry, 30, len(extra))
            entries += bytes(entry) + extra
            at += 46 + length + struct.unpack_from("<H", data, at + 30)[0]
        with open(p, "wb") as f:
            f.write(data[:start] + entries + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(sizes), len(sizes),
                                                          len(entries), start, 0))
        return p

    def test_sizes_up_to_2_64_listed_and_totalled_exactly(self):
        a = self.huge_zip("a.zip", [2**64 - 1, 2**63])
        b = self.huge_zip("b.zip", [2**63 + 5])
        listed = run("list", a)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual([line.split("\t")[3:5] for line in listed.stdout.splitlines()],
                         [[str(2**64 - 1)] * 2, [str(2**63)] * 2])
        for archives, total in (([b], 2**63 + 5), ([a, b], 2**64 - 1 + 2**63 + 2**63 + 5)):
            with self.subTest(archives=archives):
                result = run("total", *archives)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "{:,} bytes free needed to uncompress\n".format(total))

    def test_unzip_overwrites_unless_told_not_to(self):
        archive = self.python_zip("a.zip", [("f.txt", b"from archive"), ("d/g.txt", b"g")])
        out = self.path("out")
        for option, expected in [(["--no-overwrite"], b"kept"), ([], b"from archive")]:
            with self.subTest(option=option):
                self.write("out/f.txt", b"kept")
                result = run("unzip", *option, out, archive)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(out, "f.txt"), "rb") as f:
                    self.assertEqual(f.read(), expected)
                with open(os.path.join(out, "d", "g.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"g")

    def test_failures_name_archive_and_engine_error_and_the_rest_still_run(self):
        good = self.python_zip("good.zip", [("ok.txt", b"ok")])
        bad = self.write("bad.zip", b"this is not a zip archive")
        for command in (["list"], ["unzip", self.path("out")]):
            with self.subTest(command=command[0]):
                result = run(*command, bad, good)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, r"bad\.zip: engine error \d+: \S")
        self.assertTrue(os.path.exists(self.path("out", "ok.txt")))

    def test_zip_names_archives_after_files_and_unzip_t_reads_them(self):
        self.write("in/a.txt", b"alpha" * 100)
        self.write("in/a.doc", b"doc")
        self.write('in/my "quoted" file.txt', b"quoted")
        with open(self.python_zip("x.zip", [("inner", b"i")]), "rb") as f:
            self.write("in/x.zip", f.read())
        os.makedirs(self.path("out"))
        result = run("zip", "out", "in/a.txt", "in/a.doc", 'in/my "quoted" file.txt', "in/x.zip", cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = {"a.zip": ["a.doc", "a.txt"], 'my "quoted" file.zip': ['my "quoted" file.txt'],
                    "x.zip": ["x.zip"]}
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(expected))
        for name, members in expected.items():
            archive = self.path("out", name)
            check = subprocess.run(["unzip", "-t", archive], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            with zipfile.ZipFile(archive) as z:
                self.assertEqual(sorted(z.namelist()), members)

    def test_usage_errors_exit_2(self):
        for args in ([], ["frob"], ["list"], ["unzip", "out"], ["zip", "out"], ["list", "--bogus", "a.zip"],
                     ["zip", "--no-overwrite", "out", "f"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn("Usage:", result.stderr)
                self.assertEqual(result.stdout, "")

    def test_version_and_help_of_each_command(self):
        version = run("--version")
        self.assertEqual((version.returncode, version.stderr), (0, ""))
        self.assertRegex(version.stdout, r"^bindlestow-cli \d+\.\d+(\.\d+)*\n$")
        general = run("--help")
        self.assertEqual((general.returncode, general.stderr), (0, ""))
        for heading in ("Commands:", "Options:", "JSON listing:", "Exit status:", "Examples:"):
            self.assertIn("\n" + heading + "\n", general.stdout)
        for command, option in [("list", "--json"), ("total", None), ("unzip", "--no-overwrite"), ("zip", None)]:
            self.assertIn("\n  " + command + " ", general.stdout)
            for args in ([command, "--help"], ["-h", command], [command, "-q", "-h", "extra"]):
                with self.subTest(args=args):
                    result = run(*args)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    self.assertTrue(result.stdout.startswith("Usage: bindlestow-cli " + command + " "), result.stdout)
                    self.assertIn("--quiet", result.stdout)
                    if option:
                        self.assertIn(option, result.stdout)

    def test_list_json_matches_the_lines_and_zipfile(self):
        dated = self.path("dated.zip")
        with zipfile.ZipFile(dated, "w", zipfile.ZIP_DEFLATED) as z:
            for name, when in [("old.txt", (1985, 1, 2, 3, 4, 0)), ('say "hi"\n.txt', (2021, 11, 30, 23, 59, 58)),
                               ("caf\u00e9.txt", (2079, 12, 31, 8, 0, 0)), ("dir/", (2000, 6, 7, 8, 9, 10)),
                               ("b\u00e9d.txt", (1999, 9, 9, 9, 9, 8))]:
                z.writestr(zipfile.ZipInfo(name, when), b"text " * 300)
        # The UTF-8 of the last name's "\u00e9" replaced, in both headers, by two bytes
        # that are not UTF-8 (the name stays marked UTF-8; zipfile reads it no more).
        dated_infos = zipfile.ZipFile(dated).infolist()
        with open(dated, "rb") as f:
            data = f.read().replace(b"b\xc3\xa9d", b"b\xff\xfed")
        with open(dated, "wb") as f:
            f.write(data)
        self.write("src/secret.txt", b"secret " * 100)
        os.symlink("secret.txt", self.path("src", "link"))
        subprocess.run(["zip", "-q", "-y", "-P", "pw", "../infozip.zip", "secret.txt", "link"], cwd=self.path("src"),
                       check=True)
        broken = self.write("broken.zip", b"this is not a zip archive")
        archives = [dated, self.path("infozip.zip"), broken]

        result = run("list", "--json", *archives)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"broken\.zip: engine error")
        document = json.loads(result.stdout)
        self.assertEqual([(a["path"], a["ok"]) for a in document["archives"]],
                         [(dated, True), (self.path("infozip.zip"), True), (broken, False)])
        self.assertEqual(document["archives"][2]["members"], [])
        fields = ["index", "modified", "compressed_size", "original_size", "saved_percent", "method", "method_code",
                  "method_name", "attributes", "encrypted", "link", "name"]
        members = document["archives"][0]["members"] + document["archives"][1]["members"]
        for member in members:
            self.assertEqual(list(member), fields)

        # Each member as zipfile reads it, and as the tab-separated lines show it.
        lines = [line.split("\t") for line in run("list", dated, self.path("infozip.zip")).stdout.splitlines()]
        expected_names = ["old.txt", 'say "hi"\n.txt', "caf\u00e9.txt", "dir/", "b\\xFF\\xFEd.txt", "secret.txt",
                          "link"]
        expected_times = ["1985-01-02T03:04", "2021-11-30T23:59", "2079-12-31T08:00", "2000-06-07T08:09",
                          "1999-09-09T09:09"]
        infos = dated_infos + zipfile.ZipFile(self.path("infozip.zip")).infolist()
        self.assertEqual(len(members), len(infos))
        for member, info, line, name in zip(members, infos, lines, expected_names):
            with self.subTest(name=name):
                self.assertEqual(member["name"], name)
                self.assertEqual((member["compressed_size"], member["original_size"]),
                                 (info.compress_size, info.file_size))
                modified = member["modified"]
                self.assertEqual([str(member["index"]), modified[5:7] + "-" + modified[8:10] + "-" + modified[2:4],
                                  modified[11:], str(member["compressed_size"]), str(member["original_size"]),
                                  "%02d" % member["saved_percent"], member["method"], member["attributes"]],
                                 line[:8])
                self.assertEqual(member["encrypted"], bool(info.flag_bits & 1))
                self.assertEqual((member["method_code"], member["method_name"]),
                                 (info.compress_type, {0: "Store", 8: "Deflate"}[info.compress_type]))
                self.assertEqual(member["link"], name == "link")
        self.assertEqual([m["modified"] for m in members[:5]], expected_times)
        self.assertTrue(members[5]["encrypted"])

    def test_progress_bar_only_on_a_terminal_and_not_when_quiet(self):
        archive = self.python_zip("big.zip", [("big.bin", os.urandom(3 << 20)), ("small.txt", b"small")],
                                  zipfile.ZIP_STORED)
        small = self.python_zip("small.zip", [("small.txt", b"small")])
        bar = re.compile(r"\r *\d+% \[[#-]+\] [\d.]+ [KMG]?i?B / [\d.]+ [KMG]?i?B")
        cases = [  # (terminal, extra arguments, delay, archive, bar expected)
            (True, [], "0", archive, True),
            (True, ["-q"], "0", archive, False),
            (False, [], "0", archive, False),
            (True, [], None, small, False),  # a quick job ends before the bar would show
        ]
        for terminal, extra, delay, source, expected in cases:
            with self.subTest(terminal=terminal, extra=extra, delay=delay):
                env = dict(os.environ)
                env.pop("BINDLESTOW_PROGRESS_DELAY", None)
                if delay is not None:
                    env["BINDLESTOW_PROGRESS_DELAY"] = delay
                out = self.path("out-%d" % len(os.listdir(self.dir)))
                args = [CLI, "unzip", *extra, out, source]
                if terminal:
                    stderr = run_on_terminal(args, env)
                else:
                    stderr = subprocess.run(args, env=env, capture_output=True).stderr
                self.assertEqual(bool(bar.search(stderr.decode("utf-8", "replace"))), expected, repr(stderr))
                if expected:
                    self.assertTrue(stderr.endswith(b"\r\x1b[K"), "the bar is erased at the end")
                    self.assertIn(b"big.bin", stderr)
                else:
                    self.assertEqual(stderr, b"")
                with open(os.path.join(out, "small.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"small")


def run_on_terminal(args, env):
    """Runs args with standard error on a pseudo-terminal; returns what was written there."""
    master, slave = pty.openpty()
    process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    written = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO once the last writer has closed the terminal
            break
        if not chunk:
            break
        written += chunk
    os.close(master)
    if process.wait() != 0:
        raise AssertionError("%s failed: %r" % (args, written))
    return written


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    harness.main()
