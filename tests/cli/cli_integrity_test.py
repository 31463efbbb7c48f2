#!/usr/bin/env python3
"""bindlestow-cli test: good, damaged, cut-short and encrypted archives, made at test
time by Info-ZIP zip, 7zz and Python's zipfile, with hand-made damage (byte flips,
a shortened file, a local header that disagrees with the directory).

usage: cli_integrity_test.py PATH-TO-bindlestow-cli PATH-TO-encrypted_archives.py
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

CLI = None
FIXTURE = None
TEXT = b"".join(b"line %d of the text\n" % (i * 7919 % 100003) for i in range(4000))
PLAIN = b"the stored member, kept as it is"


def run(*args, cwd, input=None):
    return subprocess.run([CLI, *args], cwd=cwd, stdin=subprocess.DEVNULL if input is None else None,
                          input=input, capture_output=True)


def header(data, signature, length_at, name_at, name):
    """Offset of the first record with `signature` whose name is `name` (its length at
    `length_at`, its bytes at `name_at` in the record)."""
    at = data.find(signature)
    while at >= 0:
        name_len = struct.unpack("<H", data[at + length_at:at + length_at + 2])[0]
        if data[at + name_at:at + name_at + name_len] == name:
            return at
        at = data.find(signature, at + 4)
    raise AssertionError("no record of %r" % name)


def local_header(data, name):
    return header(data, b"PK\x03\x04", 26, 30, name)


def central_header(data, name):
    return header(data, b"PK\x01\x02", 28, 46, name)


def data_start(data, local):
    name_len, extra_len = struct.unpack("<HH", data[local + 26:local + 30])
    return local + 30 + name_len + extra_len


class CliIntegrityTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        os.makedirs(self.path("src", "folder"))
        for name, data in (("text.txt", TEXT), ("plain.txt", PLAIN), ("folder/inner.txt", TEXT[:5000])):
            with open(self.path("src", name), "wb") as f:
                f.write(data)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def info_zip(self, archive, *options):
        """text.txt deflated, plain.txt stored (-n .txt is not used: -0 for all), folder/ and its file."""
        subprocess.run(["zip", "-q", "-r", *options, self.path(archive), "text.txt", "plain.txt", "folder"],
                       cwd=self.path("src"), check=True)
        return self.path(archive)

    def python_zip(self, archive):
        with zipfile.ZipFile(self.path(archive), "w") as z:
            z.writestr("first.txt", TEXT, compress_type=zipfile.ZIP_DEFLATED)
            z.writestr("stored.txt", PLAIN, compress_type=zipfile.ZIP_STORED)
            z.writestr("last.txt", TEXT[::-1], compress_type=zipfile.ZIP_DEFLATED)
        return self.path(archive)

    def boundary_zip(self, archive):
        """A stored member sized so that the next member's local header begins 35 bytes
        before 64 KiB and its name runs past that mark."""
        with zipfile.ZipFile(self.path(archive), "w") as z:
            z.writestr("first.bin", b"x" * (65536 - 35 - 30 - len("first.bin")))
            z.writestr("second/with/a/long/name.txt", TEXT, compress_type=zipfile.ZIP_DEFLATED)
        with open(self.path(archive), "rb") as f:
            assert f.read().find(b"PK\x03\x04", 1) == 65536 - 35
        return self.path(archive)

    def patch(self, archive, edit):
        with open(archive, "rb") as f:
            data = bytearray(f.read())
        edit(data)
        with open(archive, "wb") as f:
            f.write(data)

    def everything(self):
        found = []
        for root, folders, files in os.walk(self.dir):
            found += [os.path.join(root, name) for name in folders + files]
        return sorted(found)

    def test_good_archives_of_each_maker_pass_and_nothing_is_written(self):
        archives = [
            self.info_zip("deflated.zip"),
            self.info_zip("stored.zip", "-0"),
            self.python_zip("python.zip"),
            self.boundary_zip("boundary.zip"),
        ]
        subprocess.run(["7zz", "a", "-tzip", "-bd", "-bso0", self.path("seven.zip"), "text.txt", "plain.txt",
                        "folder"], cwd=self.path("src"), check=True)
        archives.append(self.path("seven.zip"))
        before = self.everything()
        result = run("test", *archives, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["%s: %d members OK" % (a, n) for a, n in zip(archives, (4, 4, 3, 2, 4))])
        self.assertEqual(self.everything(), before)

    def test_many_members_of_mixed_methods_out_of_order_and_apart(self):
        # Members are read by the batch: each must get its own bytes whatever lies
        # around it. Stored, deflated, bzip2 and LZMA members of many sizes (stored
        # ones of 1.8 and 6 MiB among them), 20 KB of other bytes between two of them,
        # and a directory that lists some of them in another order; then one member
        # damaged.
        archive = self.path("mixed.zip")
        methods = [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA]
        contents = {}
        with zipfile.ZipFile(archive, "w") as z:
            for i in range(48):
                data = {28: TEXT * 21, 44: TEXT * 70}.get(i, TEXT[i * 331:] + TEXT[:i * 331])
                contents["m%02d.txt" % i] = data[:i * 977] if i % 7 == 3 else data
                z.writestr("m%02d.txt" % i, contents["m%02d.txt" % i], compress_type=methods[i % 4])
                if i == 20:
                    z.fp.write(b"\xa5" * 20000)
                    z.start_dir = z.fp.tell()
        with open(archive, "rb") as f:
            data = bytearray(f.read())
        end = data.rfind(b"PK\x05\x06")
        count, size, start = struct.unpack("<HII", data[end + 10:end + 20])
        records, at = [], start
        for _ in range(count):
            n, m, k = struct.unpack("<HHH", data[at + 28:at + 34])
            records.append(bytes(data[at:at + 46 + n + m + k]))
            at += 46 + n + m + k
        order = list(range(10)) + [11, 10] + list(range(12, 40)) + list(range(47, 39, -1))
        data[start:start + size] = b"".join(records[i] for i in order)
        with open(archive, "wb") as f:
            f.write(data)

        result = run("test", archive, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(), ["%s: 48 members OK" % archive])
        result = run("unzip", self.path("out"), archive, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for name, data in contents.items():
            with open(self.path("out", name), "rb") as f:
                self.assertTrue(f.read() == data, name)

        def flip_m24(data):
            data[data_start(data, local_header(data, b"m24.txt")) + 100] ^= 0x01

        self.patch(archive, flip_m24)
        result = run("test", archive, cwd=self.dir)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["%s: m24.txt: CRC mismatch" % archive, "%s: 1 of 48 members failed" % archive])

    def test_damage_is_named_per_member_and_the_test_goes_on(self):
        # Each case: how the archive is damaged, the bad member, the words its line starts with.
        def flip_stored(data):
            at = data_start(data, local_header(data, b"stored.txt"))
            data[at + 3] ^= 0x20

        def bad_block_type(data):
            data[data_start(data, local_header(data, b"first.txt"))] |= 0x06  # block type 3: invalid

        def flip_deep_in_deflate(data):
            at = data_start(data, local_header(data, b"last.txt"))
            data[at + 200] ^= 0x01

        def other_local_name(data):
            at = local_header(data, b"stored.txt")
            data[at + 30] = ord("S")

        def local_sizes_differ(data):
            at = local_header(data, b"stored.txt")
            data[at + 18:at + 26] = struct.pack("<II", len(PLAIN) - 4, len(PLAIN) - 4)

        def unknown_method(data):
            # Method 19 in both headers: a method no reader here knows.
            at = local_header(data, b"stored.txt")
            data[at + 8:at + 10] = struct.pack("<H", 19)
            central = central_header(data, b"stored.txt")
            data[central + 10:central + 12] = struct.pack("<H", 19)

        cases = [
            (flip_stored, "stored.txt", "CRC mismatch"),
            (bad_block_type, "first.txt", "data error"),
            (flip_deep_in_deflate, "last.txt", ("data error", "CRC mismatch")),
            (other_local_name, "stored.txt", "headers disagree"),
            (local_sizes_differ, "stored.txt", "headers disagree"),
            (unknown_method, "stored.txt", ("unsupported method", "method")),
        ]
        for damage, member, words in cases:
            with self.subTest(damage=damage.__name__):
                archive = self.python_zip(damage.__name__ + ".zip")
                self.patch(archive, damage)
                result = run("test", archive, cwd=self.dir)
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stdout.decode().splitlines()
                self.assertEqual(len(lines), 2, lines)
                self.assertTrue(lines[0].startswith("%s: %s: " % (archive, member)), lines)
                reason = lines[0][len("%s: %s: " % (archive, member)):]
                self.assertTrue(reason.startswith(words if isinstance(words, tuple) else (words,)), reason)
                self.assertEqual(lines[1], "%s: 1 of 3 members failed" % archive)

    def test_cut_short_archives(self):
        good = self.python_zip("good.zip")
        with open(good, "rb") as f:
            data = f.read()
        with open(self.path("cut.zip"), "wb") as f:
            f.write(data[:len(data) // 2])
        # The directory survives but a member's recorded size runs past the end of the file.
        long = self.python_zip("long.zip")

        def past_the_end(data):
            at = local_header(data, b"last.txt")
            size = struct.unpack("<I", data[at + 18:at + 22])[0] + 1000000
            data[at + 18:at + 22] = struct.pack("<I", size)
            central = central_header(data, b"last.txt")
            data[central + 20:central + 24] = struct.pack("<I", size)

        self.patch(long, past_the_end)
        result = run("test", self.path("cut.zip"), long, good, cwd=self.dir)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stdout.decode().splitlines()
        # The cut copy is tested as far as its members arrived whole.
        cut = self.path("cut.zip")
        self.assertEqual(lines[:2], [
            "%s: the archive is cut short (an incomplete download?): 2 members recovered, the rest is missing" % cut,
            "%s: 2 recovered members OK" % cut,
        ])
        self.assertEqual(lines[2:], [
            "%s: last.txt: cut short: its data runs past the end of the archive" % long,
            "%s: 1 of 3 members failed" % long,
            "%s: 3 members OK" % good,
        ])

    def make_encrypted(self, kind, archive, password, *names):
        subprocess.run([sys.executable, FIXTURE, "make", kind, self.path(archive), password, "--refuse", "wrong",
                        *names], cwd=self.path("src"), check=True)
        return self.path(archive)

    def test_encrypted_archives_with_the_right_a_wrong_and_no_password(self):
        mixed = self.make_encrypted("plain", "mixed.zip", "", "plain.txt")
        self.make_encrypted("aes256", "mixed.zip", "right", "text.txt")
        zc = self.make_encrypted("zipcrypto", "zc.zip", "right", "text.txt")
        with open(self.path("pw"), "w") as f:
            f.write("right\n")
        cases = [  # options, standard input, exit code, lines
            (["--password-file", "pw"], None, 0, ["%s: 2 members OK" % mixed, "%s: 1 member OK" % zc]),
            (["--password-file", "-"], b"wrong\n", 3,
             ["%s: text.txt: wrong password" % mixed, "%s: 1 of 2 members failed" % mixed,
              "%s: text.txt: wrong password" % zc, "%s: 1 of 1 member failed" % zc]),
            ([], None, 3,
             ["%s: text.txt: encrypted: no password given" % mixed, "%s: 1 of 2 members failed" % mixed,
              "%s: text.txt: encrypted: no password given" % zc, "%s: 1 of 1 member failed" % zc]),
        ]
        for options, given, code, lines in cases:
            with self.subTest(options=options, given=given):
                result = run("test", *options, mixed, zc, cwd=self.dir, input=given)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stdout.decode().splitlines(), lines)

    def test_damaged_aes_data_and_authentication_code(self):
        with open(self.path("pw"), "w") as f:
            f.write("right\n")
        for kind in ("aes256", "aes128-stored", "aes256-ae1"):
            for code in (False, True):
                with self.subTest(kind=kind, code=code):
                    archive = self.make_encrypted(kind, "%s-%d.zip" % (kind, code), "right", "text.txt", "plain.txt")
                    subprocess.run([sys.executable, FIXTURE, "corrupt", archive, "text.txt"] +
                                   (["--code"] if code else []), check=True)
                    result = run("test", "--password-file", "pw", archive, cwd=self.dir)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    lines = result.stdout.decode().splitlines()
                    self.assertEqual(len(lines), 2, lines)
                    self.assertRegex(lines[0], "^%s: text.txt: (authentication code|CRC mismatch|data error)"
                                     % archive)
                    self.assertEqual(lines[1], "%s: 1 of 2 members failed" % archive)

    def test_json_document(self):
        good = self.python_zip("good.zip")
        bad = self.python_zip("bad.zip")
        self.patch(bad, lambda data: data.__setitem__(data_start(data, local_header(data, b"stored.txt")),
                                                      ord("X")))
        with open(self.path("none.zip"), "wb") as f:
            f.write(b"not an archive at all")
        result = run("test", "--json", good, bad, self.path("none.zip"), cwd=self.dir)
        self.assertEqual(result.returncode, 1, result.stderr)
        document = json.loads(result.stdout)
        self.assertEqual(document, {"archives": [
            {"path": good, "ok": True, "members": 3, "failed": 0, "error": None, "failures": []},
            {"path": bad, "ok": False, "members": 3, "failed": 1, "error": None,
             "failures": [{"member": "stored.txt", "reason": "CRC mismatch", "error_code": 13}]},
            {"path": self.path("none.zip"), "ok": False, "members": 0, "failed": 0, "error": "not a zip archive",
             "failures": []},
        ]})

    def test_usage(self):
        result = run("test", "--help", cwd=self.dir)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"Usage: bindlestow-cli test", result.stdout)
        for args in (["test"], ["test", "--no-overwrite", "a.zip"], ["test", "--encrypt", "a.zip"]):
            with self.subTest(args=args):
                self.assertEqual(run(*args, cwd=self.dir).returncode, 2)


if __name__ == "__main__":
    CLI, FIXTURE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    unittest.main()
