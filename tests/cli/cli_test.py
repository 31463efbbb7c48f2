#!/usr/bin/env python3
"""bindlestow-cli against archives made at test time by Info-ZIP zip and Python's zipfile.

usage: cli_test.py PATH-TO-bindlestow-cli
"""
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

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
            ([self.write("plain.txt", b"not listed")], "0 bytes free needed to uncompress\n", 0),
            ([a, self.write("broken.zip", b"garbage"), b], "300,000 bytes free needed to uncompress\n", 1),
        ]
        for archives, text, code in cases:
            with self.subTest(archives=archives):
                result = run("total", *archives)
                self.assertEqual(result.stdout, text)
                self.assertEqual(result.returncode, code, result.stderr)
        self.assertIn("passed over", run("total", self.path("plain.txt")).stderr)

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
                self.assertIn("usage:", result.stderr)
        self.assertEqual(run("--help").returncode, 0)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()
