#!/usr/bin/env python3
"""Faults met by the archive actions, through bindlestow-cli: a full file system,
a read-only target, an archive that is gone, a target folder path of 4,000
characters, and names with newlines, quotes and bytes that are not UTF-8.
In every case the action fails clearly (exit code 1, the engine's reason on
standard error) or succeeds completely, and nothing that existed is lost.

The file systems are small tmpfs mounts made by the test, so it runs as root.

usage: cli_faults_test.py PATH-TO-bindlestow-cli
"""
import io
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

CLI = None
DISK_FULL, CANNOT_WRITE, CANNOT_OPEN, CANNOT_READ_SOURCE = 17, 16, 10, 21


def run(*args, cwd=None):
    return subprocess.run([CLI, *args], cwd=cwd, capture_output=True)


def noise(size, seed):
    """Bytes that do not compress."""
    out, x = bytearray(), seed or 1
    while len(out) < size:
        x = (x * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out += x.to_bytes(8, "little")
    return bytes(out[:size])


def zip_bytes(members, method=zipfile.ZIP_STORED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in members:
            z.writestr(name, data)
    return buffer.getvalue()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(root):
    """{relative path: bytes} of every file below root (bytes names)."""
    found = {}
    root = os.fsencode(root)
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


class FaultTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.mounts = []

    def tearDown(self):
        for mount in reversed(self.mounts):
            subprocess.run(["umount", "-l", mount], check=False)
        self.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def mount_tmpfs(self, name, size, read_only=False):
        harness.needs_root(self, "mounting a small file system")
        point = self.path(name)
        os.makedirs(point)
        options = "size=%d" % size + (",ro" if read_only else "")
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", point], check=True)
        self.mounts.append(point)
        return point

    def remount_read_only(self, point):
        subprocess.run(["mount", "-o", "remount,ro", point], check=True)

    def bind_read_only(self, source, name):
        harness.needs_root(self, "a read-only bind mount")
        point = self.path(name)
        os.makedirs(point)
        subprocess.run(["mount", "--bind", source, point], check=True)
        self.mounts.append(point)
        subprocess.run(["mount", "-o", "remount,bind,ro", point], check=True)
        return point

    def assertFailed(self, result, error):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"engine error %d:" % error, result.stderr)

    def assertNoTemporaryFiles(self, root):
        for name in tree(root):
            self.assertNotIn(b".bindlestow-", name)
            self.assertFalse(name.endswith(b".tmp") or b".zip." in name, name)

    # -- a full file system --------------------------------------------------

    def test_unzip_onto_a_full_file_system_keeps_what_it_would_replace(self):
        fs = self.mount_tmpfs("small", 1 << 20)
        target = os.path.join(fs, "out")
        self.write(os.path.join(target, "big.bin"), b"the old big file")
        self.write(os.path.join(target, "keep.txt"), b"not in the archive")
        members = [("first.txt", b"fits\n"), ("big.bin", noise(3 << 20, 7)), ("after.txt", b"after\n")]
        archive = self.write(self.path("a.zip"), zip_bytes(members))

        result = run("unzip", target, archive)

        self.assertFailed(result, DISK_FULL)
        on_disk = tree(target)
        self.assertEqual(on_disk[b"big.bin"], b"the old big file")
        self.assertEqual(on_disk[b"keep.txt"], b"not in the archive")
        wanted = dict((name.encode(), data) for name, data in members)
        for name, data in on_disk.items():
            if name in wanted and name != b"big.bin":
                self.assertEqual(data, wanted[name], "%r is partial" % name)
        self.assertNoTemporaryFiles(target)
        # The space of the abandoned file is given back.
        st = os.statvfs(fs)
        self.assertGreater(st.f_bavail * st.f_frsize, 900 << 10)

    def test_zip_onto_a_full_file_system_keeps_the_existing_archive(self):
        fs = self.mount_tmpfs("small", 1 << 20)
        old = zip_bytes([("old.txt", noise(300 << 10, 3))])
        existing = self.write(os.path.join(fs, "data.zip"), old)
        source = self.write(self.path("src", "data.txt"), noise(600 << 10, 5))

        result = run("zip", fs, source)

        self.assertFailed(result, DISK_FULL)
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(sorted(os.listdir(fs)), ["data.zip"])
        with open(source, "rb") as f:
            self.assertEqual(len(f.read()), 600 << 10)

    # -- a read-only target --------------------------------------------------

    def test_read_only_targets_refuse_cleanly(self):
        source = self.write(self.path("src", "report.txt"), b"report\n")
        archive = self.write(self.path("a.zip"), zip_bytes([("x.txt", b"x"), ("d/y.txt", b"y")]))
        old = zip_bytes([("old.txt", b"kept")])
        folder = self.path("folder")
        self.write(os.path.join(folder, "report.zip"), old)
        cases = [
            ("zip into a read-only tmpfs", lambda: self.mount_tmpfs("ro", 1 << 20, read_only=True),
             ["zip", "{t}", source], CANNOT_WRITE),
            ("unzip into a read-only tmpfs", lambda: self.mount_tmpfs("ro2", 1 << 20, read_only=True),
             ["unzip", "{t}", archive], CANNOT_WRITE),
            ("unzip below a read-only tmpfs", lambda: self.mount_tmpfs("ro3", 1 << 20, read_only=True),
             ["unzip", "{t}/new/folder", archive], CANNOT_WRITE),
            ("zip into an existing archive on a read-only bind mount",
             lambda: self.bind_read_only(folder, "bound"), ["zip", "{t}", source], CANNOT_WRITE),
        ]
        for what, make, command, error in cases:
            with self.subTest(what):
                target = make()
                before = tree(target)
                result = run(*[part.replace("{t}", target) for part in command])
                self.assertFailed(result, error)
                self.assertEqual(tree(target), before)
        with open(source, "rb") as f:
            self.assertEqual(f.read(), b"report\n")
        with open(os.path.join(folder, "report.zip"), "rb") as f:
            self.assertEqual(f.read(), old)

    # -- the archive gone before the action -----------------------------------

    def test_an_archive_gone_before_the_action_fails_and_writes_nothing(self):
        archive = self.write(self.path("gone.zip"), zip_bytes([("x.txt", b"x")]))
        target = self.path("target")
        os.remove(archive)
        os.makedirs(self.path("folder.zip"))
        for what, command in [("unzip", ["unzip", target, archive]),
                              ("unzip of a folder", ["unzip", target, self.path("folder.zip")]),
                              ("list", ["list", archive]), ("total", ["total", archive])]:
            with self.subTest(what):
                result = run(*command)
                self.assertFailed(result, CANNOT_OPEN)
                self.assertFalse(os.path.exists(target))

    # -- a long target ----------------------------------------------------------

    def test_a_target_folder_path_of_4000_characters(self):
        target = self.dir
        while len(target) < 4000 - 201:
            target = os.path.join(target, "d" * 200)
        target = os.path.join(target, "t" * (4000 - len(target) - 1))
        self.assertEqual(len(target), 4000)
        members = [("a.txt", b"a\n"), ("sub/b.txt", b"b\n")]
        archive = self.write(self.path("a.zip"), zip_bytes(members, zipfile.ZIP_DEFLATED))
        source = self.write(self.path("src", "notes.txt"), b"notes\n" * 100)

        unzipped = run("unzip", target, archive)  # the engine makes the missing folders
        zipped = run("zip", target, source)

        self.assertEqual(unzipped.returncode, 0, unzipped.stderr)
        self.assertEqual(zipped.returncode, 0, zipped.stderr)
        on_disk = tree(target)
        self.assertEqual(on_disk[b"a.txt"], b"a\n")
        self.assertEqual(on_disk[b"sub/b.txt"], b"b\n")
        with zipfile.ZipFile(os.path.join(target, "notes.zip")) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.read("notes.txt"), b"notes\n" * 100)
        # One level more than a path may hold: refused, nothing half made.
        too_long = os.path.join(target, "x" * 100)
        self.assertFailed(run("unzip", too_long, archive), CANNOT_WRITE)
        self.assertEqual(set(tree(target)), set(on_disk))

    # -- awkward names ------------------------------------------------------------

    AWKWARD = ["new\nline.txt", 'quo"te.txt', "both\n\"and\".txt", "tab\tand blank.txt", "-dash.txt"]

    def test_awkward_member_names_are_listed_on_one_line_and_extracted_exactly(self):
        members = [(name, b"member %d" % i) for i, name in enumerate(self.AWKWARD)] + [("dir\nname/in.txt", b"in")]
        raw = zip_bytes(members)
        # A name byte outside UTF-8 without the UTF-8 flag is read as code page 437.
        raw = raw.replace(b"-dash.txt", b"-d\x82sh.txt")
        archive = self.write(self.path("odd.zip"), raw)
        target = self.path("out")

        listed = run("list", archive)
        unzipped = run("unzip", target, archive)

        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = listed.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(members))
        self.assertTrue(all(line.count("\t") == 8 for line in lines), lines)
        self.assertEqual(unzipped.returncode, 0, unzipped.stderr)
        expected = dict((name.encode(), data) for name, data in members)
        expected["-d\u00e9sh.txt".encode()] = expected.pop(b"-dash.txt")
        self.assertEqual(tree(target), expected)

    def test_awkward_file_names_are_zipped_under_their_own_names(self):
        for name in self.AWKWARD:
            with self.subTest(name=name):
                source = self.write(self.path("src", name), b"content of " + name.encode())
                target = self.path("zipped")
                os.makedirs(target, exist_ok=True)
                result = run("zip", target, source)
                self.assertEqual(result.returncode, 0, result.stderr)
                archive = os.path.join(target, name.rsplit(".", 1)[0] + ".zip")
                with zipfile.ZipFile(archive) as z:
                    self.assertEqual(z.namelist(), [name])
                    self.assertEqual(z.read(name), b"content of " + name.encode())
                check = subprocess.run(["unzip", "-tq", archive], capture_output=True)
                self.assertEqual(check.returncode, 0, check.stdout)

    def test_names_that_are_not_utf8_are_zipped_listed_and_unzipped_byte_for_byte(self):
        # The folder and the file both hold a byte that is not UTF-8.
        folder = os.path.join(os.fsencode(self.path("src")), b"d\xe9p")
        source = self.write(os.path.join(folder, b"caf\xe9.txt"), b"latin-1 name\n")
        target = os.fsencode(self.path("zipped"))
        os.makedirs(target)

        zipped = run("zip", target, source)

        self.assertEqual(zipped.returncode, 0, zipped.stderr)
        self.assertEqual(os.listdir(target), [b"caf\xe9.zip"])
        archive = os.path.join(target, b"caf\xe9.zip")
        with open(archive, "rb") as f, zipfile.ZipFile(f) as z:
            [member] = z.infolist()
            # Stored with its own bytes and without the UTF-8 flag, so code page 437.
            self.assertEqual(member.flag_bits & 0x800, 0)
            self.assertEqual(member.filename.encode("cp437"), b"caf\xe9.txt")
            self.assertEqual(z.read(member), b"latin-1 name\n")
        check = subprocess.run(["unzip", "-tq", archive], capture_output=True)
        self.assertEqual(check.returncode, 0, check.stdout)
        with open(source, "rb") as f:
            self.assertEqual(f.read(), b"latin-1 name\n")

        # The archive with that name is listed and unzipped, given whole or relative to
        # the working folder; its member comes back under the name its code page gives.
        for given, cwd in ((archive, None), (b"caf\xe9.zip", target)):
            with self.subTest(given=given):
                listed = run("list", given, cwd=cwd)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                self.assertTrue(listed.stdout.decode().endswith("\tcaf\u00e9.txt\n"), listed.stdout)
                out = os.fsencode(self.path("out-%d" % (cwd is None)))
                unzipped = run("unzip", out, given, cwd=cwd)
                self.assertEqual(unzipped.returncode, 0, unzipped.stderr)
                self.assertEqual(tree(out), {"caf\u00e9.txt".encode(): b"latin-1 name\n"})

    def test_an_archive_named_outside_utf8_is_unzipped_into_a_folder_named_so(self):
        archive = self.write(os.path.join(os.fsencode(self.path("in")), b"caf\xe9.zip"),
                             zip_bytes([("caf\u00e9.txt", b"utf-8 member"), ("new\nline.txt", b"nl")]))
        before = read(archive)
        target = os.path.join(os.fsencode(self.path("out")), b"t\xe9")

        unzipped = run("unzip", target, archive)

        self.assertEqual(unzipped.returncode, 0, unzipped.stderr)
        self.assertEqual(tree(target), {"caf\u00e9.txt".encode(): b"utf-8 member", b"new\nline.txt": b"nl"})
        self.assertEqual(read(archive), before)
        # A name the ".zip" test passes over is named with its own bytes.
        odd = self.write(os.path.join(os.fsencode(self.path("in")), b"caf\xe9.txt"), b"not an archive")
        passed = run("list", odd)
        self.assertIn(odd + b": passed over", passed.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CLI = os.path.abspath(sys.argv.pop(1))
    harness.main()
