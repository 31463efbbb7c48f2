#!/usr/bin/env python3
"""Writes the seed archives of the engine fuzz target into a folder.

Made at test time by the real peers: python's zipfile for the hand-shaped
members (hostile names, links, modes, methods) and Info-ZIP zip for what it
writes itself (extra fields, encryption, links, folders). Every seed is small,
so that the fuzzer's mutations stay near the interesting bytes.

usage: make_seeds.py FOLDER
"""

import io
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import warnings
import zipfile

warnings.filterwarnings("ignore", "Duplicate name")


def member(name, data=b"", mode=None, method=zipfile.ZIP_DEFLATED, date=(2001, 2, 17, 12, 30, 0)):
    info = zipfile.ZipInfo(name, date_time=date)
    info.compress_type = method
    if mode is not None:
        info.external_attr = mode << 16
        info.create_system = 3
    return info, data


def archive(members, comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for info, data in members:
            z.writestr(info, data)
        z.comment = comment
    return buffer.getvalue()


def python_seeds():
    text = b"The quick brown fox jumps over the lazy dog.\n" * 4
    link = stat.S_IFLNK | 0o777
    folder = stat.S_IFDIR | 0o755
    return {
        "empty_archive": archive([]),
        "stored_and_deflated": archive([member("a.txt", text, method=zipfile.ZIP_STORED),
                                        member("b.txt", text)]),
        "bzip2": archive([member("c.txt", text, method=zipfile.ZIP_BZIP2)]),
        "lzma_unsupported": archive([member("d.txt", text, method=zipfile.ZIP_LZMA)]),
        "folders": archive([member("dir/", mode=folder), member("dir/sub/", mode=folder),
                            member("dir/sub/e.txt", text), member("f/g.txt", b"g")]),
        "read_only_folder": archive([member("ro/", mode=stat.S_IFDIR | 0o555),
                                     member("ro/h.txt", b"h", mode=stat.S_IFREG | 0o444)]),
        "climbing_names": archive([member("../up.txt", b"x"), member("../../up2.txt", b"x"),
                                   member("/abs.txt", b"x"), member("C:/drive.txt", b"x"),
                                   member("a/../../b.txt", b"x"), member("ok.txt", b"ok")]),
        "backslash_names": archive([member("..\\up.txt", b"x"), member("dir\\in.txt", b"x")]),
        "links": archive([member("inside", b"ok.txt", mode=link), member("ok.txt", b"ok"),
                          member("out", b"../../escape", mode=link), member("abs", b"/etc/passwd", mode=link),
                          member("out/through.txt", b"x"), member("inside/under.txt", b"x")]),
        "link_then_file": archive([member("l", b"x.txt", mode=link), member("l", b"replaced")]),
        "duplicates": archive([member("same.txt", b"one"), member("same.txt", b"two"),
                               member("same.txt/", mode=folder)]),
        "odd_names": archive([member("new\nline.txt", b"n"), member('quote".txt', b"q"),
                              member("tab\t.txt", b"t"), member(" blank .txt", b"b")]),
        "utf8_names": archive([member("caf\u00e9.txt", b"c"), member("\u65e5\u672c.txt", b"j")]),
        "setuid_mode": archive([member("s.sh", b"#!/bin/sh\n", mode=stat.S_IFREG | 0o6755)]),
        "old_date": archive([member("old.txt", b"o", date=(1980, 1, 1, 0, 0, 0))]),
        "commented": archive([member("k.txt", b"k")], comment=b"a comment"),
    }


def raw_seeds():
    """Archives whose bytes python would not write: a cp437 name, a name with
    a NUL byte, a member cut short, invalid UTF-8 under the UTF-8 flag."""
    seeds = {}
    base = archive([member("name.txt", b"data data data", method=zipfile.ZIP_STORED)])
    seeds["cp437_name"] = base.replace(b"name.txt", b"n\x82me.txt")
    seeds["nul_in_name"] = base.replace(b"name.txt", b"na\x00e.txt")
    flagged = archive([member("\u00e9.txt", b"e", method=zipfile.ZIP_STORED)])
    seeds["bad_utf8_name"] = flagged.replace("\u00e9".encode(), b"\xff\xfe")
    seeds["cut_short"] = base[: len(base) // 2]
    seeds["crc_wrong"] = base.replace(b"data data data", b"data DATA data")
    seeds.update(layout_seeds())
    return seeds


def layout_seeds():
    """Archives whose records lie oddly: data in front, an end record with a
    comment past the end of the file, an archive inside the comment, members
    sharing one record, a look-alike zip64 locator, a size of 2**64 - 1."""
    import struct
    seeds = {}
    two = archive([member("a.txt", b"a" * 40, method=zipfile.ZIP_STORED),
                   member("b.txt", b"b" * 40)])
    end = two.rfind(b"PK\x05\x06")
    cd = two.find(b"PK\x01\x02")
    seeds["data_in_front"] = b"#!/bin/sh\nexit 0\n" * 4 + two
    seeds["comment_past_end"] = two[:end + 20] + struct.pack("<H", 40)
    inner = archive([member("inner.txt", b"inner", method=zipfile.ZIP_STORED)])
    seeds["archive_in_comment"] = archive([member("outer.txt", b"outer")], comment=inner)
    first = two[cd:two.find(b"PK\x01\x02", cd + 4)]
    entries = b"".join(first.replace(b"a.txt", b"%05d" % k) for k in range(3))
    seeds["shared_record"] = two[:cd] + entries + struct.pack(
        "<IHHHHIIH", 0x06054B50, 0, 0, 3, 3, len(entries), cd, 0)
    locator = b"PK\x06\x07" + struct.pack("<IQI", 0, 7, 1)
    seeds["lookalike_locator"] = archive([member("n" + locator.decode("latin1"), b"y")])
    huge = bytearray(first)
    struct.pack_into("<II", huge, 20, 0xFFFFFFFF, 0xFFFFFFFF)
    struct.pack_into("<I", huge, 42, 0xFFFFFFFF)
    name_length = struct.unpack_from("<H", huge, 28)[0]
    zip64 = struct.pack("<HHQQQ", 1, 24, 2**64 - 1, 2**64 - 1, 0)
    struct.pack_into("<H", huge, 30, len(zip64))
    huge = bytes(huge[:46 + name_length]) + zip64
    seeds["largest_size"] = two[:cd] + huge + struct.pack(
        "<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(huge), cd, 0)
    return seeds


def infozip_seeds(work):
    os.makedirs(os.path.join(work, "tree", "sub"))
    with open(os.path.join(work, "tree", "sub", "t.txt"), "w") as f:
        f.write("text for Info-ZIP\n" * 8)
    with open(os.path.join(work, "tree", ".hidden"), "w") as f:
        f.write("hidden\n")
    os.symlink("sub/t.txt", os.path.join(work, "tree", "link"))
    os.utime(os.path.join(work, "tree", "sub", "t.txt"), (981_000_000, 981_000_000))
    runs = {
        "infozip_tree": ["zip", "-qry", "out.zip", "tree"],
        "infozip_encrypted": ["zip", "-qr", "-P", "secret", "out.zip", "tree"],
        "infozip_stored": ["zip", "-qr0", "out.zip", "tree"],
    }
    seeds = {}
    for name, command in runs.items():
        target = os.path.join(work, "out.zip")
        if os.path.exists(target):
            os.remove(target)
        subprocess.run(command, cwd=work, check=True)
        with open(target, "rb") as f:
            seeds[name] = f.read()
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = python_seeds()
    seeds.update(raw_seeds())
    work = tempfile.mkdtemp()
    try:
        seeds.update(infozip_seeds(work))
    finally:
        shutil.rmtree(work)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(folder, name + ".zip"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
