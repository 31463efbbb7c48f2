#!/usr/bin/env python3
"""bindlestow-cli extracting and zipping under odd trees, hostile sizes and interruptions.

usage: cli_extract_test.py PATH-TO-bindlestow-cli
"""
import os
import resource
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

CLI = None
NAME_CONFLICT = 27


def run(*args, env=None, limit_files=None):
    def preexec():
        if limit_files:
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit_files, limit_files))
    full_env = dict(os.environ, **(env or {}))
    return subprocess.run([CLI, *args], capture_output=True, text=True, env=full_env, preexec_fn=preexec)


def tree(root):
    """Every path below root, folders ending in '/', links not followed."""
    found = []
    for folder, folders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        for name in folders:
            found.append(os.path.normpath(os.path.join(rel, name)) + "/")
        for name in files:
            found.append(os.path.normpath(os.path.join(rel, name)))
    return sorted(found)


def unnamed_file_open(pid, folder):
    """Whether process pid has an unnamed (O_TMPFILE) file of `folder` open."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith(folder + "/#") and target.endswith("(deleted)"):
                return True
    except OSError:
        pass
    return False


class ExtractTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir])  # deeper than Python's own removal goes
        self.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def make_zip(self, name, members, compression=zipfile.ZIP_DEFLATED):
        """members: (name, bytes) or (ZipInfo, bytes)."""
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with zipfile.ZipFile(p, "w", compression) as z:
            for member, data in members:
                z.writestr(member, data)
        return p

    def test_a_file_and_a_folder_of_one_name_give_the_same_result_every_time(self):
        cases = [
            ("file then folder", [("x", b"file x"), ("x/", b""), ("x/in.txt", b"in")], ["x"]),
            ("folder then file", [("d/x/", b""), ("d/x", b"file"), ("d/x/y", b"y")], ["d/", "d/x/", "d/x/y"]),
            ("file then member below it", [("d/x", b"file"), ("d/x/y", b"y"), ("d/z", b"z")], ["d/", "d/x", "d/z"]),
        ]
        for label, members, expected in cases:
            with self.subTest(label):
                archive = self.make_zip(label.replace(" ", "_") + ".zip", members)
                for attempt in range(3):
                    out = self.path("out-%s-%d" % (label.replace(" ", "_"), attempt))
                    result = run("unzip", out, archive)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("engine error %d" % NAME_CONFLICT, result.stderr)
                    self.assertEqual(tree(out), expected)

    def test_an_existing_file_is_never_made_a_folder_and_stays_whole(self):
        archive = self.make_zip("a.zip", [("x/", b""), ("x/in.txt", b"in"), ("other.txt", b"other")])
        self.write("out/x", b"my own file")
        result = run("unzip", self.path("out"), archive)
        self.assertEqual(result.returncode, 1, result.stderr)
        with open(self.path("out/x"), "rb") as f:
            self.assertEqual(f.read(), b"my own file")
        self.assertEqual(tree(self.path("out")), ["other.txt", "x"])

    def test_existing_folders_keep_their_mode_and_times_and_new_ones_stay_within_the_umask(self):
        def folder_entry(name, mode):
            info = zipfile.ZipInfo(name, date_time=(2001, 2, 3, 4, 5, 6))
            info.create_system = 3
            info.external_attr = ((stat.S_IFDIR | mode) << 16) | 0x10
            return info

        archive = self.make_zip("a.zip", [
            (folder_entry(".ssh/", 0o6777), b""),
            (folder_entry("new/", 0o7777), b""), ("new/f.txt", b"f"),
            (folder_entry("plain/", 0o750), b""),
        ])
        os.makedirs(self.path("out/.ssh"))
        os.chmod(self.path("out/.ssh"), 0o700)
        os.utime(self.path("out/.ssh"), (1000000000, 1000000000))
        before = os.stat(self.path("out/.ssh"))
        old_mask = os.umask(0o027)
        try:
            result = run("unzip", self.path("out"), archive)
        finally:
            os.umask(old_mask)
        self.assertEqual(result.returncode, 0, result.stderr)
        after = os.stat(self.path("out/.ssh"))
        self.assertEqual(stat.S_IMODE(after.st_mode), 0o700)
        self.assertEqual((after.st_uid, after.st_gid), (before.st_uid, before.st_gid))
        self.assertEqual(after.st_mtime, 1000000000)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out/new")).st_mode), 0o750)  # 7777 within umask 027
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out/plain")).st_mode), 0o750)
        self.assertEqual(time.localtime(os.stat(self.path("out/new")).st_mtime)[:6], (2001, 2, 3, 4, 5, 6))

    def test_deep_members_extract_under_the_usual_descriptor_limit(self):
        deep = "d/" * 1100
        archive = self.make_zip("deep.zip", [(deep, b""), (deep + "deep.txt", b"deep"),
                                             ("after.txt", b"after"), ("d/d/near.txt", b"near")])
        result = run("unzip", self.path("out"), archive, limit_files=1024)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("out", deep, "deep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"deep")
        with open(self.path("out/after.txt"), "rb") as f:
            self.assertEqual(f.read(), b"after")
        self.assertTrue(os.path.isfile(self.path("out/d/d/near.txt")))

    def declared_smaller(self, name, method):
        """An archive whose one member yields 1 MiB while it declares 1,000 bytes."""
        data = b"\0" * (1 << 20)
        archive = self.make_zip(name, [("bomb.bin", data), ("fine.txt", b"fine")], method)
        with open(archive, "rb") as f:
            raw = bytearray(f.read())
        for signature, size_at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
            at = raw.find(signature)  # the first member's records
            struct.pack_into("<I", raw, at + size_at, 1000)
        with open(archive, "wb") as f:
            f.write(raw)
        return archive

    def test_a_member_never_writes_more_than_it_declares(self):
        cases = [("whole in memory", zipfile.ZIP_DEFLATED, {}),
                 ("streamed", zipfile.ZIP_DEFLATED, {"BINDLESTOW_ENGINE_MEMORY_LIMIT": "0"}),
                 ("through libzip", zipfile.ZIP_BZIP2, {})]
        for label, method, env in cases:
            with self.subTest(label):
                archive = self.declared_smaller(label.replace(" ", "_") + ".zip", method)
                out = self.path("out-" + label.replace(" ", "_"))
                result = run("unzip", out, archive, env=env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(tree(out), ["fine.txt"])

    def test_a_member_larger_than_the_free_space_is_skipped_alone_before_it_is_written(self):
        harness.needs_root(self, "mounting a tmpfs")
        small = self.path("small")
        os.makedirs(small)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", small], check=True)
        try:
            archive = self.make_zip("a.zip", [("first.txt", b"first"), ("big.bin", b"\0" * (4 << 20)),
                                              ("after.txt", b"after")])
            self.write("small/big.bin", b"the old big.bin")
            result = run("unzip", small, archive)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("disk full", result.stderr)
            self.assertIn("big.bin", result.stderr)
            # The member that does not fit is skipped alone: the small members
            # before and after it are written, the old big.bin is kept.
            self.assertEqual(tree(small), ["after.txt", "big.bin", "first.txt"])
            with open(os.path.join(small, "after.txt"), "rb") as f:
                self.assertEqual(f.read(), b"after")
            with open(os.path.join(small, "big.bin"), "rb") as f:
                self.assertEqual(f.read(), b"the old big.bin")
        finally:
            subprocess.run(["umount", small])

    def interrupt(self, args, folder, how):
        """Starts the cli, sends `how` once it writes an unnamed file in `folder`;
        returns the exit status."""
        process = subprocess.Popen([CLI, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=dict(os.environ, BINDLESTOW_ENGINE_MEMORY_LIMIT="0"))
        deadline = time.monotonic() + 60
        while process.poll() is None and not unnamed_file_open(process.pid, folder):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.001)
        self.assertIsNone(process.poll(), "the run ended before it could be interrupted")
        process.send_signal(how)
        process.communicate(timeout=60)
        return process.returncode

    def test_an_interrupted_extraction_leaves_the_old_files_and_nothing_of_its_own(self):
        archive = self.path("big.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
            z.writestr("first.txt", b"first")
            z.writestr("big.bin", b"\0" * (512 << 20))
        for how in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=how.name):
                out = self.path("out-" + how.name)
                self.write("out-%s/big.bin" % how.name, b"the old big.bin")
                status = self.interrupt(["unzip", out, archive], out, how)
                self.assertEqual(status, -signal.SIGKILL if how == signal.SIGKILL else 128 + how)
                self.assertIn(tree(out), (["big.bin"], ["big.bin", "first.txt"]))
                with open(os.path.join(out, "big.bin"), "rb") as f:
                    self.assertEqual(f.read(), b"the old big.bin")

    def test_an_interrupted_zip_leaves_the_old_archive_and_nothing_of_its_own(self):
        self.write("src/big.bin", b"\0" * (512 << 20))
        out = self.path("out")
        old = self.make_zip("out/src.zip", [("old.txt", b"the old archive")])
        with open(old, "rb") as f:
            before = f.read()
        for how in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=how.name):
                status = self.interrupt(["zip", out, self.path("src")], out, how)
                self.assertEqual(status, -signal.SIGKILL if how == signal.SIGKILL else 128 + how)
                self.assertEqual(tree(out), ["src.zip"])
                with open(old, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_zipping_a_folder_never_takes_in_the_archive_being_written(self):
        # The archive lands inside the folder being zipped, at the top and deeper down.
        self.write("tree/a.txt", b"a")
        self.write("tree/sub/b.txt", b"b")
        for target, archive in ((self.path("tree"), self.path("tree/tree.zip")),
                                (self.path("tree/sub"), self.path("tree/sub/tree.zip"))):
            with self.subTest(target=target):
                for attempt in range(2):  # the second run finds the first run's archive there
                    result = run("zip", target, self.path("tree"))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with zipfile.ZipFile(archive) as z:
                        names = z.namelist()
                    self.assertFalse([n for n in names if n.endswith("tree.zip")], names)
                    self.assertTrue([n for n in names if n.endswith("tree/sub/b.txt")], names)
                os.remove(archive)

    def test_names_are_used_exactly_as_given(self):
        self.make_zip("a.zip", [("plain.txt", b"from a.zip")])
        self.make_zip(" a.zip", [("blank.txt", b"from ' a.zip'")])
        self.write("src/ b.txt", b"blank b")
        self.write("src/b.txt", b"plain b")
        for archive, member in (("a.zip", "plain.txt"), (" a.zip", "blank.txt")):
            with self.subTest(archive=archive):
                out = self.path("out-" + archive.strip() + str(len(archive)))
                result = run("unzip", out, self.path(archive))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(tree(out), [member])
                listing = run("list", self.path(archive))
                self.assertEqual(listing.stdout.split("\t")[-1].strip(), member)
        # The file packed is the one named exactly; the archive made for it takes the
        # trimmed base name.
        os.makedirs(self.path("zips"))
        result = run("zip", self.path("zips"), self.path("src/ b.txt"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree(self.path("zips")), ["b.zip"])
        with zipfile.ZipFile(self.path("zips/b.zip")) as z:
            self.assertEqual([z.read(n) for n in z.namelist()], [b"blank b"])
        # A target is used as given, blanks at its ends included.
        os.makedirs(self.path("t"))
        os.makedirs(self.path("t "))
        for command, source, made in (("unzip", "a.zip", "t /plain.txt"), ("zip", "src/b.txt", "t /b.zip")):
            with self.subTest(command=command):
                result = run(command, self.path("t "), self.path(source))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(os.path.isfile(self.path(made)), tree(self.dir))
        self.assertEqual(tree(self.path("t")), [])

    def test_zip_makes_a_missing_target_folder_or_names_why_it_cannot(self):
        item = self.write("src/n.txt", b"n")
        deep = self.path("new/deeper")
        result = run("zip", deep, item)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree(self.path("new")), ["deeper/", "deeper/n.zip"])
        # A plain file where a folder of the target should be.
        blocked = self.path("src/n.txt/sub")
        result = run("zip", blocked, item)
        self.assertEqual(result.returncode, 1)
        self.assertIn("not a directory creating folder " + blocked, result.stderr)
        self.assertNotIn("temporary", result.stderr)

    def test_exit_code_one_when_a_named_archive_is_passed_over_or_fails(self):
        good = self.make_zip("good.zip", [("g.txt", b"g")])
        plain = self.write("notes.txt", b"not an archive name")
        broken = self.write("broken.zip", b"garbage")
        for args in (["unzip", self.path("o1"), good, plain], ["list", plain], ["total", good, broken]):
            with self.subTest(args=args[0]):
                result = run(*args)
                self.assertEqual(result.returncode, 1, result.stderr)
        # A failed count after a good archive is reported once.
        result = run("list", good, broken)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len([l for l in result.stderr.splitlines() if "engine error" in l]), 1, result.stderr)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    harness.main()
