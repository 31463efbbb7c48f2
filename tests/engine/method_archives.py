#!/usr/bin/env python3
"""Archives of the compression methods that 7-Zip does not write for the engine's
tests, made with Python's struct and the real compressors (the zstd tool, Python's
lzma module), and damaged copies of any archive.

usage:
  method_archives.py zstd ARCHIVE FILE...       each FILE compressed by the zstd tool (method 93)
  method_archives.py xz-dictionary ARCHIVE FILE  XZ (95) whose block header declares a 1 GiB dictionary
  method_archives.py zstd-window ARCHIVE FILE    Zstandard whose frame declares a 128 MiB window
  method_archives.py lzma-dictionary ARCHIVE FILE
                                                LZMA (14) whose header declares a 1 GiB dictionary
  method_archives.py cut METHOD ARCHIVE FILE     the stream (xz, zstd or lzma) cut to half its
                                                length; the headers give the cut length
  method_archives.py stream METHOD FILE OUT      FILE's bytes as one bare stream of METHOD (deflate,
                                                deflate64 (by 7-Zip), bzip2, lzma (the zip form),
                                                xz, zstd (two frames)) into OUT
  method_archives.py damage ARCHIVE NAME         one byte in the middle of member NAME's data
                                                flipped, in place

Members are written with FILE's base name, the time 2020-09-13 12:26:40.
"""
import bz2
import lzma
import os
import struct
import subprocess
import sys
import zipfile
import zlib

DOS_TIME, DOS_DATE = (12 << 11) | (26 << 5) | 20, (40 << 9) | (9 << 5) | 13


def write_zip(path, members):
    """members: (name, plain bytes, method, stored bytes, flags)."""
    out, central = bytearray(), bytearray()
    for name, plain, method, stored, flags in members:
        raw = name.encode()
        crc = zlib.crc32(plain)
        offset = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 63, flags, method, DOS_TIME, DOS_DATE, crc, len(stored),
                           len(plain), len(raw), 0) + raw + stored
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 63 | (3 << 8), 63, flags, method, DOS_TIME,
                               DOS_DATE, crc, len(stored), len(plain), len(raw), 0, 0, 0, 0, 0o100644 << 16,
                               offset) + raw
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(members), len(members), len(central), len(out), 0)
    with open(path, 'wb') as f:
        f.write(out + central + end)


def zstd(data, *options):
    return subprocess.run(['zstd', '-q', '-c', *options], input=data, stdout=subprocess.PIPE, check=True).stdout


def xz(data):
    return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64,
                         filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': 1 << 20}])


def lzma_member(data):
    """The zip form: version 9.20, the properties' size and the properties, then the
    raw stream with its end marker (general purpose bit 1)."""
    lzma1 = {'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 20}
    props = lzma._encode_filter_properties(lzma1)
    return bytes([9, 20]) + struct.pack('<H', len(props)) + props + lzma.compress(
        data, format=lzma.FORMAT_RAW, filters=[lzma1])


def with_xz_dictionary(stream, code):
    """The first block header's LZMA2 dictionary byte set to `code` (36: 1 GiB)."""
    header = bytearray(stream)
    at = 12  # after the stream header
    size = (header[at] + 1) * 4
    assert header[at + 2] == 0x21 and header[at + 3] == 1, 'one LZMA2 filter expected'
    header[at + 4] = code
    header[at + size - 4:at + size] = struct.pack('<I', zlib.crc32(bytes(header[at:at + size - 4])))
    return bytes(header)


def with_zstd_window(frame, log):
    """A frame with a window descriptor, its window set to 2^log bytes."""
    data = bytearray(frame)
    assert data[4] & 0x20 == 0, 'a frame with a window descriptor expected'
    data[5] = (log - 10) << 3
    return bytes(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def member_span(archive, name):
    """Where member `name`'s stored bytes lie, and its zipfile record."""
    info = zipfile.ZipFile(archive).getinfo(name)
    data = read(archive)
    n, e = struct.unpack('<HH', data[info.header_offset + 26:info.header_offset + 30])
    start = info.header_offset + 30 + n + e
    return start, info


def main(argv):
    command = argv[1]
    if command == 'zstd':
        write_zip(argv[2], [(os.path.basename(p), read(p), 93, zstd(read(p)), 0) for p in argv[3:]])
    elif command in ('xz-dictionary', 'zstd-window', 'lzma-dictionary'):
        path = argv[3]
        data = read(path)
        if command == 'xz-dictionary':
            stored, method, flags = with_xz_dictionary(xz(data), 36), 95, 0
        elif command == 'zstd-window':
            stored, method, flags = with_zstd_window(zstd(data, '--no-content-size'), 27), 93, 0
        else:
            stored, method, flags = bytearray(lzma_member(data)), 14, 2
            stored[5:9] = struct.pack('<I', 1 << 30)
            stored = bytes(stored)
        write_zip(argv[2], [(os.path.basename(path), data, method, stored, flags)])
    elif command == 'cut':
        path = argv[4]
        data = read(path)
        make, code, flags = {'xz': (xz, 95, 0), 'zstd': (zstd, 93, 0), 'lzma': (lzma_member, 14, 2)}[argv[2]]
        stored = make(data)
        write_zip(argv[3], [(os.path.basename(path), data, code, stored[:len(stored) // 2], flags)])
    elif command == 'stream':
        method, data = argv[2], read(argv[3])
        if method == 'deflate':
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
            stream = packer.compress(data) + packer.flush()
        elif method == 'deflate64':
            made = argv[4] + '.zip'
            subprocess.run(['7zz', 'a', '-tzip', '-mm=Deflate64', made, argv[3]], stdout=subprocess.DEVNULL,
                           check=True)
            start, info = member_span(made, os.path.basename(argv[3]))
            stream = read(made)[start:start + info.compress_size]
            os.remove(made)
        elif method == 'bzip2':
            stream = bz2.compress(data)
        elif method == 'lzma':
            stream = lzma_member(data)
        elif method == 'xz':
            stream = xz(data)
        else:
            half = len(data) // 2
            stream = zstd(data[:half]) + zstd(data[half:])
        with open(argv[4], 'wb') as f:
            f.write(stream)
    elif command == 'damage':
        start, info = member_span(argv[2], argv[3])
        data = bytearray(read(argv[2]))
        data[start + info.compress_size // 2] ^= 0x55
        with open(argv[2], 'wb') as f:
            f.write(data)
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
