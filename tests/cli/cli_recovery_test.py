#!/usr/bin/env python3
"""bindlestow-cli on archives whose end or central directory is lost: cut short at
several points, or with the directory zeroed. The archives are made at test time by
Info-ZIP's zip (to a file and to a pipe), Python's zipfile (to an unseekable stream)
and 7-Zip's 7zz, then damaged here. Each case checks what was recovered against what
the makers wrote, and that the cli recovers at least every member that 7zz and bsdtar
recover from the same file, byte for byte.

usage: cli_recovery_test.py PATH-TO-bindlestow-cli
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

CLI = None
DAMAGED = 12
PASSWORD = "secret words"


def run(*args):
    return subprocess.run([CLI, "-q", *args], capture_output=True)


def files_below(root):
    """{relative path: bytes} of every regular file below root (links not followed)."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    found[os.path.relpath(path, root)] = f.read()
    return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def count_text(n):
    return "{:,}".format(n) + (" member" if n == 1 else " members")


class Unseekable(io.RawIOBase):
    """A stream that cannot seek or tell, as a pipe: zipfile then writes descriptors."""

    def __init__(self, path):
        self.file = open(path, "wb")

    def writable(self):
        return True

    def write(self, data):
        return self.file.write(data)

    def close(self):
        self.file.close()
        super().close()


def infos_in_file_order(archive):
    with zipfile.ZipFile(archive) as z:
        return sorted(z.infolist(), key=lambda i: i.header_offset)


def records(archive):
    """(local name, where its records end) of every member in file order, read from the
    whole archive: a member's records end where the next one's local header begins, the
    last one's where the central directory begins."""
    with open(archive, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(archive) as z:
        infos = sorted(z.infolist(), key=lambda i: i.header_offset)
        starts = [i.header_offset for i in infos] + [z.start_dir]
    out = []
    for k, info in enumerate(infos):
        at = info.header_offset
        name_length = struct.unpack_from("<H", data, at + 26)[0]
        name = data[at + 30:at + 30 + name_length].decode("utf-8")
        out.append((name, starts[k + 1]))
    return out, starts[-1], data


METHOD_ARCHIVES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "method_archives.py")


def streamed(archive, signed):
    """archive's bytes rewritten with every member streamed: flag 8, the local header's
    CRC and sizes 0, a data descriptor (signed or not) after the data; and where each
    member's records end."""
    data = read(archive)
    with zipfile.ZipFile(archive) as z:
        infos = sorted(z.infolist(), key=lambda i: i.header_offset)
    out, central, ends = bytearray(), bytearray(), []
    for info in infos:
        at = info.header_offset
        fields = list(struct.unpack_from("<IHHHHHIIIHH", data, at))
        name_length, extra_length = fields[9], fields[10]
        header = 30 + name_length + extra_length
        name = data[at + 30:at + 30 + name_length]
        body = data[at + header:at + header + info.compress_size]
        offset = len(out)
        fields[2] |= 8
        fields[6:9] = [0, 0, 0]
        out += struct.pack("<IHHHHHIIIHH", *fields) + data[at + 30:at + header] + body
        out += (struct.pack("<I", 0x08074B50) if signed else b"")
        out += struct.pack("<III", info.CRC, info.compress_size, info.file_size)
        ends.append(len(out))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, fields[1], fields[2], fields[3],
                               fields[4], fields[5], info.CRC, info.compress_size, info.file_size,
                               name_length, 0, 0, 0, 0, 0, offset) + name
    directory = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(infos), len(infos), len(central),
                                 directory, 0)
    return bytes(out), ends


class RecoveryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        src = os.path.join(cls.dir, "src")
        os.makedirs(os.path.join(src, "docs", "deep"))
        rand = bytes((i * 7919 + (i >> 5) * 104729) % 251 for i in range(30000))
        cls.contents = {
            "notes.txt": b"".join(b"line %d of the notes\n" % i for i in range(3000)),
            "docs/readme.md": b"# Read me\n" * 400,
            "docs/deep/rand.bin": os.urandom(40000),
            "docs/deep/empty.txt": b"",
            "pattern.bin": rand,
            "z-last.txt": b"the last member\n" * 50,
        }
        for name, data in cls.contents.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        names = list(cls.contents)
        cls.archives = {}

        def made(label, path, contents, password=None, unsafe=()):
            cls.archives[label] = (path, contents, password, set(unsafe))

        # Info-ZIP to a file: sizes in the local headers.
        path = os.path.join(cls.dir, "infozip.zip")
        subprocess.run(["zip", "-q", path, *names], cwd=src, check=True)
        made("infozip", path, cls.contents)
        # Info-ZIP to a pipe: deflated members with data descriptors, empty ones stored;
        # encrypted too, where only decrypting a member finds its end.
        for label, options, password in (("infozip-pipe", [], None),
                                         ("zipcrypto-pipe", ["-P", PASSWORD], PASSWORD)):
            path = os.path.join(cls.dir, label + ".zip")
            with open(path, "wb") as out:
                zip_ = subprocess.Popen(["zip", "-q", *options, "-", *names], cwd=src, stdout=subprocess.PIPE)
                subprocess.run(["cat"], stdin=zip_.stdout, stdout=out, check=True)
                zip_.stdout.close()
                assert zip_.wait() == 0
            made(label, path, cls.contents, password)
        # 7-Zip to a pipe: every member streamed with a descriptor, AES-encrypted ones
        # too, whose end only their descriptor tells.
        for label, options, password in (("7zz-pipe", [], None),
                                         ("aes-pipe", ["-p" + PASSWORD, "-mem=AES256"], PASSWORD)):
            path = os.path.join(cls.dir, label + ".zip")
            with open(path, "wb") as out:
                subprocess.run(["7zz", "a", "-tzip", "-so", "-bd", *options, "unused", *names], cwd=src,
                               stdout=out, stderr=subprocess.DEVNULL, check=True)
            made(label, path, cls.contents, password)
        # Python's zipfile to an unseekable stream: descriptors after deflated, stored,
        # bzip2 and zip64 stored members.
        path = os.path.join(cls.dir, "python-stream.zip")
        stream = Unseekable(path)
        python = {
            "a/deflated.txt": cls.contents["notes.txt"],
            "a/stored.bin": cls.contents["pattern.bin"],
            "a/bzip2.txt": cls.contents["docs/readme.md"],
            "a/zip64-stored.txt": b"wide sizes\n" * 300,
            "a/stored-empty": b"",
            "b/after.txt": cls.contents["z-last.txt"],
        }
        methods = {"a/stored.bin": zipfile.ZIP_STORED, "a/bzip2.txt": zipfile.ZIP_BZIP2,
                   "a/zip64-stored.txt": zipfile.ZIP_STORED, "a/stored-empty": zipfile.ZIP_STORED}
        with zipfile.ZipFile(stream, "w") as z:
            for name, data in python.items():
                info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
                info.compress_type = methods.get(name, zipfile.ZIP_DEFLATED)
                with z.open(info, "w", force_zip64=name.startswith("a/zip64")) as f:
                    f.write(data)
        stream.close()
        made("python-stream", path, python)
        # An archive stored inside the archive (its own descriptors included) stays one
        # member, whether the outer one has sizes in its headers or streams its members.
        inner = read(os.path.join(cls.dir, "python-stream.zip"))
        nested = {"first.txt": b"before the inner archive\n", "inner.zip": inner, "last.txt": b"after it\n"}
        for label, outer in (("nested", None), ("nested-stream", True)):
            path = os.path.join(cls.dir, label + ".zip")
            target = Unseekable(path) if outer else path
            with zipfile.ZipFile(target, "w", zipfile.ZIP_STORED) as z:
                for name, data in nested.items():
                    z.writestr(name, data)
            if outer:
                target.close()
            made(label, path, nested)
        # Encrypted members: Info-ZIP's traditional encryption and 7-Zip's AES.
        path = os.path.join(cls.dir, "zipcrypto.zip")
        subprocess.run(["zip", "-q", "-P", PASSWORD, path, *names], cwd=src, check=True)
        made("zipcrypto", path, cls.contents, PASSWORD)
        path = os.path.join(cls.dir, "aes.zip")
        subprocess.run(["7zz", "a", "-tzip", "-bd", "-bso0", "-p" + PASSWORD, "-mem=AES256", path, *names],
                       cwd=src, check=True)
        made("aes", path, cls.contents, PASSWORD)
        # Local headers that lie about their names: one names another safe file, one
        # would climb out of the destination. The directory's names are the same length.
        path = os.path.join(cls.dir, "lying.zip")
        lying = {"first.txt": b"one\n", "truth.txt": b"the truth\n", "climber-nam": b"climb\n", "last.txt": b"end\n"}
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in lying.items():
                z.writestr(name, data)
        data = bytearray(read(path))
        for old, new in ((b"truth.txt", b"lies!.txt"), (b"climber-nam", b"../../x.txt")):
            at = data.index(old)  # the local header's copy comes first
            data[at:at + len(old)] = new
        write(path, bytes(data))
        told = {"first.txt": b"one\n", "lies!.txt": b"the truth\n", "../../x.txt": b"climb\n", "last.txt": b"end\n"}
        made("lying", path, told, unsafe=["../../x.txt"])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def damaged_copies(self, label):
        """(what, damaged archive, the local names of the members that must be
        recovered) for cuts inside a local header, inside data, inside the central
        directory, and for a zeroed directory."""
        path = self.archives[label][0]
        members, directory, data = records(path)
        ends = [end for _, end in members]
        starts = [0] + ends[:-1]
        middle = len(members) // 2
        cuts = {
            "cut inside a local header": starts[middle] + 9,
            "cut inside data": (starts[middle] + ends[middle]) // 2 + 1,
            "cut right after a member": ends[middle],
            "cut inside the central directory": directory + 30,
        }
        out = []
        # A descriptor cut after its CRC still closes a member whose stream ended by
        # itself; an AES member's end only a whole descriptor gives.
        last = infos_in_file_order(path)[-1]
        if last.flag_bits & 8 and last.compress_type != 99:
            cuts["cut inside the last descriptor"] = directory - 3
        for what, cut in cuts.items():
            copy = os.path.join(self.dir, "%s-%s.zip" % (label, what.replace(" ", "-")))
            with open(copy, "wb") as f:
                f.write(data[:cut])
            whole = [name for name, end in members if end <= cut]
            if what == "cut inside the last descriptor":
                whole.append(members[-1][0])
            out.append((what, copy, whole))
        # A local header damaged as well: the members after it are found past it,
        # those before it as always; an archive stored inside stays one member even
        # when it is its own header that is damaged.
        copy = os.path.join(self.dir, "%s-damaged-header.zip" % label)
        damaged = bytearray(data[:directory + 30])
        damaged[starts[middle]:starts[middle] + 4] = b"\0\0\0\0"
        write(copy, bytes(damaged))
        out.append(("damaged local header", copy, [name for k, (name, _) in enumerate(members) if k != middle]))
        copy = os.path.join(self.dir, "%s-zeroed.zip" % label)
        end = data.rindex(b"PK\x05\x06")
        with open(copy, "wb") as f:
            f.write(data[:directory] + bytes(end - directory) + data[end:])
        out.append(("zeroed central directory", copy, [name for name, _ in members]))
        return out

    def peers(self, archive, password):
        """{name: bytes} of what 7zz and bsdtar each write from archive."""
        found = {}
        for peer in ("7zz", "bsdtar"):
            out = tempfile.mkdtemp(dir=self.dir)
            if peer == "7zz":
                command = ["7zz", "x", "-y", "-bd", "-bso0", "-bse0", "-p" + (password or ""), "-o" + out, archive]
            else:
                command = ["bsdtar", "-xf", archive, "-C", out] + (["--passphrase", password] if password else [])
            subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
            found[peer] = files_below(out)
            shutil.rmtree(out)
        return found

    def test_members_that_arrived_whole_are_recovered_and_nothing_else(self):
        password_file = os.path.join(self.dir, "password")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        for label, (_, contents, password, unsafe) in self.archives.items():
            for what, archive, expected in self.damaged_copies(label):
                with self.subTest(archive=label, damage=what):
                    out = tempfile.mkdtemp(dir=self.dir)
                    # Every member's file is there already: only a whole, checked
                    # member replaces one.
                    for name in contents:
                        if name not in unsafe and not name.endswith("/"):
                            os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
                            with open(os.path.join(out, name), "wb") as f:
                                f.write(b"the file that was there")
                    extra = ["--password-file", password_file] if password else []
                    result = run("unzip", *extra, out, archive)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    err = result.stderr.decode()
                    self.assertIn("engine error %d" % DAMAGED, err)
                    safe = [name for name in expected if name not in unsafe]
                    self.assertIn(count_text(len(expected)) + " recovered", err)
                    if what == "zeroed central directory":
                        self.assertIn("central directory is damaged", err)
                    elif what == "damaged local header":
                        self.assertIn("the archive is damaged, and its central directory is unreadable: "
                                      "%s recovered from their local headers; those in the damaged part are "
                                      "missing" % count_text(len(expected)), err)
                    else:
                        self.assertIn("cut short (an incomplete download?)", err)
                    if what in ("cut inside a local header", "cut inside data"):
                        self.assertIn("the rest is missing", err)
                    wanted = {name: (contents[name] if name in safe else b"the file that was there")
                              for name in contents if name not in unsafe}
                    self.assertEqual(files_below(out), wanted)
                    for name in unsafe:
                        if name in expected:
                            self.assertIn("unsafe name", err)
                    self.assertFalse(os.path.exists(os.path.join(self.dir, "x.txt")))

                    if what == "cut inside data":
                        # The integrity test recovers what the extraction recovers,
                        # and tests it.
                        tested = run("test", *extra, archive)
                        self.assertEqual(tested.returncode, 1, tested.stderr)
                        out_lines = tested.stdout.decode().splitlines()
                        self.assertIn(count_text(len(expected)) + " recovered, the rest is missing",
                                      out_lines[0])
                        if not unsafe:
                            self.assertEqual(out_lines[1:], ["%s: %s OK" % (
                                archive, count_text(len(expected)).replace(" member", " recovered member"))])
                        # A listing reads the directory only; --recover lists what
                        # the extraction recovers, in file order.
                        listing = run("list", archive)
                        self.assertEqual(listing.returncode, 1)
                        self.assertEqual(listing.stdout, b"")
                        self.assertIn(b"cut short or its central directory is damaged", listing.stderr)
                        listing = run("list", "--recover", archive)
                        self.assertEqual(listing.returncode, 1)
                        rows = [line.split(b"\t")[-1].decode() for line in listing.stdout.splitlines()]
                        # A listing has no password: it stops at the first encrypted
                        # member whose end only decrypting it finds.
                        self.assertEqual(rows, [] if label == "zipcrypto-pipe" else expected)

                    for peer, files in self.peers(archive, password).items():
                        whole = {name: data for name, data in files.items() if contents.get(name) == data}
                        ours = files_below(out)
                        for name, data in whole.items():
                            self.assertEqual(ours.get(name), data, "%s recovers %s" % (peer, name))

    def test_streamed_members_of_every_method_are_read_to_the_end_of_their_stream(self):
        # 7-Zip's archives of each method, rewritten as a writer to a pipe writes them:
        # no CRC or sizes in the local headers, a descriptor after each member's data,
        # signed or not. Only the end of each compressed stream tells where a member ends.
        src = os.path.join(self.dir, "src")
        names = ["notes.txt", "pattern.bin", "z-last.txt"]
        for method in ("Deflate64", "BZip2", "LZMA", "XZ", "zstd"):
            for signed in (True, False):
                with self.subTest(method=method, signed_descriptors=signed):
                    made = os.path.join(self.dir, "%s-made.zip" % method)
                    if os.path.exists(made):
                        os.remove(made)
                    if method == "zstd":
                        subprocess.run([sys.executable, METHOD_ARCHIVES, "zstd", made, *names], cwd=src,
                                       check=True)
                    else:
                        subprocess.run(["7zz", "a", "-tzip", "-bd", "-bso0", "-mm=" + method, made, *names],
                                       cwd=src, check=True)
                    data, ends = streamed(made, signed)
                    archive = os.path.join(self.dir, "%s-streamed-cut.zip" % method)
                    write(archive, data[:(ends[1] + ends[2]) // 2])  # inside the last member
                    out = tempfile.mkdtemp(dir=self.dir)
                    result = run("unzip", out, archive)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("2 members recovered, the rest is missing", result.stderr.decode())
                    self.assertEqual(files_below(out), {name: self.contents[name] for name in names[:2]})
                    tested = run("test", archive)
                    self.assertEqual(tested.stdout.decode().splitlines()[-1],
                                     "%s: 2 recovered members OK" % archive)

    def test_a_cut_self_extractor_gives_the_members_after_its_stub(self):
        # A program in front of the members, a false local signature inside it, and the
        # offsets counting the stub or not (zip -A): cut inside the last member.
        path, contents, _, _ = self.archives["infozip"]
        members, directory, data = records(path)
        stub = b"\x7fELF" + os.urandom(5000) + b"PK\x03\x04 not a member" + os.urandom(3000)
        for adjusted in (False, True):
            with self.subTest(adjusted=adjusted):
                archive = os.path.join(self.dir, "sfx-%s.zip" % adjusted)
                write(archive, stub + data)
                if adjusted:
                    subprocess.run(["zip", "-q", "-A", archive], check=True)
                whole = read(archive)
                write(archive, whole[:len(stub) + members[-2][1] + 40])
                out = tempfile.mkdtemp(dir=self.dir)
                result = run("unzip", out, archive)
                self.assertEqual(result.returncode, 1, result.stderr)
                expected = [name for name, _ in members[:-1]]
                self.assertIn(count_text(len(expected)) + " recovered, the rest is missing", result.stderr.decode())
                self.assertEqual(files_below(out), {name: contents[name] for name in expected})

    def test_a_file_without_a_member_stays_not_a_zip_archive(self):
        cases = [
            ("text", b"just some text, no archive at all\n" * 10, 11, "not a zip archive"),
            ("first header cut", read(self.archives["infozip"][0])[:20], DAMAGED,
             "the archive is cut short (an incomplete download?): 0 members recovered"),
        ]
        for label, data, code, words in cases:
            with self.subTest(label):
                archive = os.path.join(self.dir, label.replace(" ", "-") + ".zip")
                with open(archive, "wb") as f:
                    f.write(data)
                out = os.path.join(self.dir, "out-" + label.replace(" ", "-"))
                result = run("unzip", out, archive)
                self.assertEqual(result.returncode, 1)
                self.assertIn("engine error %d: %s" % (code, words), result.stderr.decode())
                self.assertEqual(files_below(out) if os.path.isdir(out) else {}, {})

    def test_a_member_with_damaged_data_is_not_counted_nor_left_behind(self):
        path = self.archives["infozip"][0]
        members, directory, data = records(path)
        data = bytearray(data[:directory + 10])
        first_data = 30 + len(members[0][0]) + struct.unpack_from("<H", data, 28)[0]
        data[first_data + 100] ^= 0xFF  # notes.txt, deflated
        archive = os.path.join(self.dir, "bad-data.zip")
        write(archive, bytes(data))
        out = os.path.join(self.dir, "out-bad-data")
        result = run("unzip", out, archive)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, 1, err)
        self.assertIn(count_text(len(members) - 1) + " recovered", err)
        self.assertNotIn(members[0][0], files_below(out))
        self.assertEqual(len(files_below(out)), len(members) - 1)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    harness.main()
