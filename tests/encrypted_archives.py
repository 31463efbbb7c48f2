#!/usr/bin/env python3
"""Makes encrypted archives for the tests with the real tools, at test time.

    encrypted_archives.py make KIND ARCHIVE PASSWORD [--refuse WRONG]... FILE...
    encrypted_archives.py corrupt ARCHIVE MEMBER [--code]

make adds the FILEs (paths relative to the working folder, kept as member names) to
ARCHIVE, encrypted with PASSWORD; an existing ARCHIVE gets them added, so that one
archive can mix plain members (KIND "plain") and members of several passwords.
KIND is one of
    plain                    Info-ZIP zip, no encryption
    zipcrypto                Info-ZIP zip -P (traditional encryption, deflated)
    aes128 | aes192 | aes256 7-Zip's 7zz, AE-2 form (CRC field 0), deflated
    ...-stored               the same, stored
    ...-ae1                  the same, relabelled AE-1: the real CRC in the headers
                             and version 1 in the AES field; the encrypted data and
                             its authentication code are 7-Zip's, untouched
--refuse WRONG makes sure the traditional encryption's check byte refuses the
password WRONG (it lets about 1 in 128 wrong passwords through, decided by the
random bytes that zip puts in front of each member): the archive is made again
until it does, so that a test of a wrong password never turns into one of damage.

corrupt flips one bit in the middle of MEMBER's encrypted data (not its header and
not its authentication code); with --code, one bit of its AES authentication code
(the last 10 bytes of its data) instead, leaving the data itself sound.
"""
import os
import struct
import subprocess
import sys
import zipfile
import zlib

LOCAL, CENTRAL = b"PK\x03\x04", b"PK\x01\x02"
AES_FIELD = 0x9901


def central_entries(data):
    """(offset of the central entry, its fields) for every member."""
    end = data.rfind(b"PK\x05\x06")
    count, size, start = struct.unpack("<HII", data[end + 10:end + 20])
    pos, out = start, []
    for _ in range(count):
        fields = struct.unpack("<IHHHHHHIIIHHHHHII", data[pos:pos + 46])
        out.append((pos, fields))
        pos += 46 + fields[10] + fields[11] + fields[12]
    return out


def data_start(data, local):
    """Where the stored data of the member whose local header is at `local` begins."""
    name_len, extra_len = struct.unpack("<HH", data[local + 26:local + 30])
    return local + 30 + name_len + extra_len


def relabel_ae1(path, names):
    """The AES members named: version 1 in their AES field, the real CRC in both headers."""
    data = bytearray(open(path, "rb").read())
    for pos, fields in central_entries(bytes(data)):
        name = bytes(data[pos + 46:pos + 46 + fields[10]]).decode()
        if name not in names or fields[4] != 99:
            continue
        crc = zlib.crc32(open(name, "rb").read()) & 0xFFFFFFFF
        local = fields[16]
        for header, crc_at, name_len_at in ((pos, 16, 28), (local, 14, 26)):
            struct.pack_into("<I", data, header + crc_at, crc)
            name_len, extra_len = struct.unpack("<HH", data[header + name_len_at:header + name_len_at + 4])
            extra = header + (46 if header == pos else 30) + name_len
            i = extra
            while i + 4 <= extra + extra_len:
                field_id, field_len = struct.unpack("<HH", data[i:i + 4])
                if field_id == AES_FIELD:
                    struct.pack_into("<H", data, i + 4, 1)
                i += 4 + field_len
    open(path, "wb").write(data)


def zipcrypto_refuses(path, wrong):
    """Whether the traditional check of every member refuses the password `wrong`
    (the check byte is compared with the CRC's and the DOS time's high byte)."""
    data = open(path, "rb").read()
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if not info.flag_bits & 1 or info.compress_type == 99:
                continue
            start = data_start(data, info.header_offset)
            header = data[start:start + 12]
            check = zipfile._ZipDecrypter(wrong.encode())(header)[11]
            if check in (info.CRC >> 24, (info._raw_time >> 8) & 0xFF):
                return False
    return True


def make(kind, archive, password, refuse, files):
    archive = os.path.abspath(archive)
    if kind == "plain":
        subprocess.run(["zip", "-q", archive] + files, check=True)
        return
    if kind == "zipcrypto":
        for _ in range(1000):
            before = open(archive, "rb").read() if os.path.exists(archive) else None
            subprocess.run(["zip", "-q", "-P", password, archive] + files, check=True)
            if all(zipcrypto_refuses(archive, w) for w in refuse):
                return
            if before is None:
                os.remove(archive)
            else:
                open(archive, "wb").write(before)
        sys.exit("no archive whose check refuses the wrong passwords")
    parts = kind.split("-")
    strength = {"aes128": "AES128", "aes192": "AES192", "aes256": "AES256"}[parts[0]]
    level = "-mx=0" if "stored" in parts else "-mx=5"
    subprocess.run(["7zz", "a", "-tzip", "-bd", "-bso0", "-mem=" + strength, level, "-p" + password, archive]
                   + files, check=True)
    if "ae1" in parts:
        relabel_ae1(archive, set(files))


def corrupt(archive, member, code):
    data = bytearray(open(archive, "rb").read())
    for pos, fields in central_entries(bytes(data)):
        if bytes(data[pos + 46:pos + 46 + fields[10]]).decode() == member:
            start, length = data_start(data, fields[16]), fields[8]
            data[start + (length - 3 if code else length // 2)] ^= 0x08
            open(archive, "wb").write(data)
            return
    sys.exit("no member " + member)


def main(argv):
    if len(argv) >= 3 and argv[0] == "corrupt":
        corrupt(argv[1], argv[2], "--code" in argv[3:])
        return
    if len(argv) < 5 or argv[0] != "make":
        sys.exit(__doc__)
    kind, archive, password, rest = argv[1], argv[2], argv[3], argv[4:]
    refuse = []
    while len(rest) >= 2 and rest[0] == "--refuse":
        refuse.append(rest[1])
        rest = rest[2:]
    make(kind, archive, password, refuse, rest)


if __name__ == "__main__":
    main(sys.argv[1:])
