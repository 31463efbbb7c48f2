#!/usr/bin/env python3
"""bindlestow-cli reading member names written without the UTF-8 flag in the code
page of the system that made the archive, on archives made by hand with struct.

usage: cli_name_encoding_test.py PATH-TO-bindlestow-cli
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

CLI = None
UTF8_FLAG = 0x0800
UNSAFE_NAME = 18


def unicode_path(text, stored):
    """An Info-ZIP Unicode Path extra field for `stored` naming it `text`."""
    data = b"\x01" + struct.pack("<I", zlib.crc32(stored)) + text.encode()
    return struct.pack("<HH", 0x7075, len(data)) + data


def make_zip(path, members):
    """members: (stored name bytes, flags, extra field bytes, data) each, stored."""
    out, central = bytearray(), bytearray()
    for name, flags, extra, data in members:
        offset, crc = len(out), zlib.crc32(data)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 0, 0, 0x21, crc, len(data), len(data),
                           len(name), len(extra)) + name + extra + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 0, 0, 0x21, crc, len(data),
                               len(data), len(name), len(extra), 0, 0, 0, 0, offset) + name + extra
    directory = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central),
                                 directory, 0)
    with open(path, "wb") as f:
        f.write(out)


def legacy(names, code_page):
    """Members named `names` in `code_page`, unflagged, each holding its index."""
    return [(name.encode(code_page), 0, b"", b"%d" % i) for i, name in enumerate(names)]


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True)


def listed_each(*args):
    """For each archive, the names `list --json` gives, with the stored bytes where
    they differ."""
    result = run("list", "--json", *args)
    assert result.returncode == 0, result.stderr
    return [[(m["name"], bytes.fromhex(m["raw_name_hex"]) if "raw_name_hex" in m else None)
             for m in archive["members"]] for archive in json.loads(result.stdout)["archives"]]


def listed(*args):
    return listed_each(*args)[0]


def tree(root):
    found = []
    for folder, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found.append((os.path.relpath(os.path.join(folder, name), root), f.read()))
    return sorted(found)


# Archives of one language each, as tools on systems of that language write them:
# (case, code page, names). Each is listed and extracted under the names as written.
LANGUAGES = [
    ("russian_dos", "cp866", ["Отчёт за квартал.txt", "Документы/Договор аренды.doc", "Счёт №15.pdf"]),
    ("russian_windows", "cp1251", ["Отчёт за квартал.txt", "Фото/Лето 2009/Море.jpg", "Письмо.txt"]),
    ("russian_unix", "koi8_r", ["Отчёт за квартал.txt", "Фото/Лето 2009/Море.jpg", "Письмо.txt"]),
    ("one_russian_unix_name", "koi8_r", ["привет"]),
    ("japanese", "cp932", ["報告書/会議資料.txt", "テスト.txt", "写真/京都.jpg"]),
    ("chinese_gbk", "gbk", ["报告/会议记录.txt", "文件.txt", "新建文件夹/通知.doc"]),
    ("chinese_big5", "big5", ["報告/會議記錄.txt", "文件.txt", "新增資料夾/說明書.pdf"]),
    ("korean", "cp949", ["보고서/회의록.txt", "사진/서울.jpg", "이력서.hwp"]),
    ("western_dos", "cp850", ["São Paulo/Coração.txt", "Ørsted/Ólafur.txt", "Açores/Dúvida.txt"]),
    ("one_russian_name", "cp866", ["Отчёт за квартал.txt"]),
    ("one_japanese_name", "cp932", ["会議資料.txt"]),
    ("one_chinese_name", "gbk", ["会议记录.txt"]),
]

# Names written in CP437 itself, which the format's own rule reads right today: they
# stay as they are, one archive each and all in one archive.
GENUINE_CP437 = [
    "Grüße.txt", "Müller/Café.txt", "╔═══╗ menu.txt", "──── Trenner ────.txt", "├── tree.txt",
    "ÄÖÜ.txt", "Über uns.txt", "Año.txt", "naïve.txt", "½ Preis.txt", "±5.txt", "µm.txt", "π.txt",
    "Σ sum.txt", "∞.txt", "░▒▓.txt", "Déjà vu.mp3", "Crème brûlée.txt", "£100.txt", "Straße/Größe.txt",
]


class NameEncodingTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def assert_extracts(self, archive, expected, *options):
        out = self.path("out-" + os.path.basename(archive))
        result = run("unzip", *options, out, archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree(out), sorted(expected))

    def test_each_language_lists_and_extracts_under_its_names(self):
        archives = [self.path(case + ".zip") for case, _, _ in LANGUAGES]
        for archive, (_, code_page, names) in zip(archives, LANGUAGES):
            make_zip(archive, legacy(names, code_page))
        lines = run("list", *archives).stdout.decode().splitlines()
        self.assertEqual([line.split("\t")[8] for line in lines], [n for _, _, names in LANGUAGES for n in names])
        out = self.path("out")
        result = run("unzip", out, *archives)
        self.assertEqual(result.returncode, 0, result.stderr)
        extracted = tree(out)
        for archive, listing, (case, code_page, names) in zip(archives, listed_each(*archives), LANGUAGES):
            with self.subTest(case):
                self.assertEqual(listing, [(n, n.encode(code_page)) for n in names])
                for i, name in enumerate(names):
                    self.assertIn((name, b"%d" % i), extracted)

    def test_genuine_cp437_names_stay_cp437(self):
        together = self.path("cp437.zip")
        make_zip(together, legacy(GENUINE_CP437, "cp437"))
        self.assertEqual([name for name, _ in listed(together)], GENUINE_CP437)
        alone = [self.path("cp437-%d.zip" % i) for i in range(len(GENUINE_CP437))]
        for archive, name in zip(alone, GENUINE_CP437):
            make_zip(archive, legacy([name], "cp437"))
        for name, listing in zip(GENUINE_CP437, listed_each(*alone)):
            self.assertEqual(listing, [(name, name.encode("cp437"))])

    def test_flags_and_unicode_path_fields_come_before_the_code_page(self):
        archive = self.path("mixed.zip")
        stale = "Отчёт.txt".encode("cp866")
        make_zip(archive, [
            ("Итоги.txt".encode(), UTF8_FLAG, b"", b"0"),                            # flagged UTF-8
            ("Письмо.txt".encode("cp866"), 0, b"", b"1"),                           # the archive's code page
            ("Ёлка.txt".encode(), 0, b"", b"2"),                                    # valid UTF-8, unflagged
            (b"??.txt", 0, unicode_path("文件.txt", b"??.txt"), b"3"),              # Unicode Path, CRC right
            (stale, 0, unicode_path("Renamed.txt", b"other bytes"), b"4"),           # stale CRC: ignored
            ("Договор.doc".encode("cp866"), 0, b"", b"5"),
        ])
        expected = ["Итоги.txt", "Письмо.txt", "Ёлка.txt", "文件.txt", "Отчёт.txt", "Договор.doc"]
        self.assertEqual(listed(archive), [
            ("Итоги.txt", None), ("Письмо.txt", "Письмо.txt".encode("cp866")), ("Ёлка.txt", None),
            ("文件.txt", b"??.txt"), ("Отчёт.txt", stale), ("Договор.doc", "Договор.doc".encode("cp866"))])
        self.assert_extracts(archive, [(n, b"%d" % i) for i, n in enumerate(expected)])

    def test_a_forced_code_page_reads_every_unflagged_name(self):
        names = ["Отчёт.txt", "Итог.txt"]
        archive = self.path("forced.zip")
        make_zip(archive, legacy(names, "cp1251") + [("Флаг.txt".encode(), UTF8_FLAG, b"", b"f")])
        # Read as CP866, the CP1251 bytes give other letters; the flagged name keeps its own.
        as866 = [n.encode("cp1251").decode("cp866") for n in names]
        self.assertEqual([n for n, _ in listed("--name-encoding", "cp866", archive)], as866 + ["Флаг.txt"])
        self.assertEqual([n for n, _ in listed("--name-encoding=CP1251", archive)], names + ["Флаг.txt"])
        self.assertEqual([n for n, _ in listed("--name-encoding", "auto", archive)], names + ["Флаг.txt"])
        self.assert_extracts(archive, [(as866[0], b"0"), (as866[1], b"1"), ("Флаг.txt", b"f")],
                             "--name-encoding", "CP866")
        # A Japanese archive the automatic choice reads right, forced to CP437 as before.
        japanese = self.path("japanese.zip")
        make_zip(japanese, legacy(["会議資料.txt"], "cp932"))
        self.assertEqual([n for n, _ in listed("--name-encoding", "CP437", japanese)],
                         ["会議資料.txt".encode("cp932").decode("cp437")])

    def test_unknown_code_pages_are_usage_errors(self):
        archive = self.path("a.zip")
        make_zip(archive, legacy(["a.txt"], "ascii"))
        for args in (["list", "--name-encoding", "EBCDIC", archive], ["unzip", "--name-encoding", "", "t", archive],
                     ["list", "--name-encoding"], ["zip", "--name-encoding", "CP866", "t", archive]):
            with self.subTest(args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)

    def test_a_code_page_never_makes_a_hostile_name_safe(self):
        # 0x5C, the backslash, is the second byte of many Shift-JIS and Big5
        # characters: read in those code pages it is no separator, stored it is one.
        archive = self.path("hostile.zip")
        hostile = [
            b"x\x81\x5c..\x5cevil.txt",        # CP932 "x―..\evil.txt": ".." as stored
            b"\xa5\x5c..\x5c..\x5cevil.txt",    # Big5 "功..\..\evil.txt"
            b"..\x5c\x95\x5cevil.txt",          # ".." first, whatever the code page
        ]
        good = "報告書/会議資料.txt".encode("cp932")
        make_zip(archive, [(name, 0, b"", b"bad") for name in hostile] + [(good, 0, b"", b"good"),
                                                                            ("表示.txt".encode("cp932"), 0, b"", b"ok")])
        for options in ([], ["--name-encoding", "CP932"], ["--name-encoding", "CP950"]):
            with self.subTest(options):
                out = self.path("out%d" % len(os.listdir(self.dir)))
                result = run("unzip", *options, out, archive)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"engine error %d" % UNSAFE_NAME, result.stderr)
                written = tree(self.dir)
                self.assertEqual(sorted(data for path, data in written if path.startswith(os.path.basename(out))),
                                 [b"good", b"ok"])
                self.assertEqual([path for path, _ in written if "evil" in path], [])
        # The stored bytes of the Unicode Path field's member are checked too.
        tricked = self.path("tricked.zip")
        make_zip(tricked, [(b"../evil.txt", 0, unicode_path("fine.txt", b"../evil.txt"), b"bad")])
        self.assertEqual(listed(tricked), [("fine.txt", b"../evil.txt")])
        result = run("unzip", self.path("out-tricked"), tricked)
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(self.path("evil.txt")))

    def test_zip_keeps_the_utf8_flag_on_every_non_ascii_name(self):
        source = self.path("Отчёт 報告.txt")
        with open(source, "w") as f:
            f.write("x")
        out = self.path("packed")
        os.mkdir(out)
        result = run("zip", out, source)
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(os.path.join(out, "Отчёт 報告.zip")) as z:
            info = z.infolist()[0]
            self.assertEqual(info.filename, "Отчёт 報告.txt")
            self.assertTrue(info.flag_bits & UTF8_FLAG)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()
