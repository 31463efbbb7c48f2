#!/usr/bin/env python3
"""Archives of the compression methods that 7-Zip does not write for the engine's
tests, made with Python's struct and the real compressors (the zstd tool, Python's
lzma module), and damaged copies of any archive.

usage:
  method_archives.py zstd ARCHIVE FILE...       each FILE compressed by the zstd tool (method 93)
  method_archives.py xz-dictionary ARCHIVE FILE  XZ (95) whose block header declares a 1 GiB dictionary
  method_archives.py zstd-window ARCHIVE FILE [SIZE]
                                                Zstandard whose frame declares a 128 MiB window
                                                and no content size (as streamed writers write
                                                it); the member's recorded size SIZE if given
  method_archives.py zstd-dictionary ARCHIVE FILE
                                                Zstandard whose frame names a dictionary
  method_archives.py lzma-properties ARCHIVE FILE
                                                LZMA (14) whose header gives 6 bytes of properties
  method_archives.py lzma-dictionary ARCHIVE FILE
                                                LZMA (14) whose header declares a 1 GiB dictionary
  method_archives.py cut METHOD ARCHIVE FILE     the stream (xz, zstd or lzma) cut to half its
                                                length; the headers give the cut length
  method_archives.py stream METHOD FILE OUT      FILE's bytes as one bare stream of METHOD (deflate,
                                                deflate64 (by 7-Zip), bzip2 (several streams),
                                                lzma (the zip form), xz (several streams with
                                                padding), zstd (frames of each kind)) into OUT
  method_archives.py bzip2-blocks FILE DIR      bare BZip2 streams of many blocks made of FILE's
                                                bytes into DIR, each as CASE.bz2 with what Python
                                                decodes it to as CASE.plain (levels 1 and 9,
                                                several streams, a block of runs that expands
                                                past 20 MB) or FILE's bytes for the damaged ones
                                                (a block's CRC changed, a byte in the middle
                                                flipped, cut at two thirds)
  method_archives.py damage ARCHIVE NAME         one byte in the middle of member NAME's data
                                                flipped, in place
  method_archives.py variants ARCHIVE FILE       FILE's bytes in one member per form of a method
                                                that writers produce (named after the form:
                                                several XZ streams with padding, checks and
                                                filters; LZMA of unusual properties; Zstandard
                                                frames of each kind; several BZip2 streams),
                                                and some of them again encrypted with the
                                                traditional encryption, password "secret"
  method_archives.py streamed ARCHIVE FILE       FILE's bytes in one member per method, each
                                                written with a data descriptor (sizes after the
                                                data), and no central directory
  method_archives.py long-matches ARCHIVE STREAM  a Deflate64 member (long-matches.bin, about
                                                1.9 MB) written code by code: matches of up to
                                                65538 bytes (length code 285) at distances up to
                                                65536, across a stored block; also as a bare
                                                stream into STREAM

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


def traditional_encryption(data, password, check):
    """The zip format's traditional encryption of `data`: 12 header bytes (the last
    one `check`) and the data, each byte encrypted with the keys as they stand and
    the keys then updated with the plain byte."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = zlib.crc32(bytes([byte]), keys[0] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = zlib.crc32(bytes([keys[1] >> 24]), keys[2] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    for byte in password.encode():
        update(byte)
    out = bytearray()
    for byte in os.urandom(11) + bytes([check]) + data:
        t = keys[2] | 2
        out.append(byte ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(byte)
    return bytes(out)


def write_zip(path, members, descriptors=False, central=True):
    """members: (name, plain bytes, method, stored bytes, flags[, password]). With
    `descriptors`, the CRC and sizes follow each member's data (general purpose bit
    3) and its local header holds zeros."""
    out, records = bytearray(), bytearray()
    for name, plain, method, stored, flags, *password in members:
        raw = name.encode()
        crc = zlib.crc32(plain)
        if password:
            flags |= 1
            stored = traditional_encryption(stored, password[0], crc >> 24)
        if descriptors:
            flags |= 8
        offset = len(out)
        local = (0, 0, 0) if descriptors else (crc, len(stored), len(plain))
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 63, flags, method, DOS_TIME, DOS_DATE, *local, len(raw),
                           0) + raw + stored
        if descriptors:
            out += struct.pack('<IIII', 0x08074B50, crc, len(stored), len(plain))
        records += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 63 | (3 << 8), 63, flags, method, DOS_TIME,
                               DOS_DATE, crc, len(stored), len(plain), len(raw), 0, 0, 0, 0, 0o100644 << 16,
                               offset) + raw
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(members), len(members), len(records), len(out), 0)
    with open(path, 'wb') as f:
        f.write(out + records + end if central else out)


def zstd(data, *options):
    return subprocess.run(['zstd', '-q', '-c', *options], input=data, stdout=subprocess.PIPE, check=True).stdout


def xz(data):
    return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64,
                         filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': 1 << 20}])


def lzma_member(data, **options):
    """The zip form: version 9.20, the properties' size and the properties, then the
    raw stream with its end marker (general purpose bit 1)."""
    lzma1 = {'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 20, **options}
    props = lzma._encode_filter_properties(lzma1)
    return bytes([9, 20]) + struct.pack('<H', len(props)) + props + lzma.compress(
        data, format=lzma.FORMAT_RAW, filters=[lzma1])


def skippable(payload):
    return struct.pack('<II', 0x184D2A53, len(payload)) + payload


def with_zstd_dictionary(frame, number):
    """The frame's header names dictionary `number` (4 bytes): the frame cannot be
    read without it."""
    data = bytearray(frame)
    descriptor = data[4]
    assert descriptor & 3 == 0, 'a frame without a dictionary expected'
    at = 5 + (0 if descriptor & 0x20 else 1)
    data[4] = descriptor | 3
    return bytes(data[:at]) + struct.pack('<I', number) + bytes(data[at:])


def bzip2_streams(data):
    """Streams one after the other, each of a part, as parallel compressors write them."""
    third = len(data) // 3
    return b''.join(bz2.compress(part, level) for part, level in
                    ((data[:third], 1), (data[third:2 * third], 9), (data[2 * third:], 5)))


def block_starts(stream):
    """The bit offsets of the block markers in a bzip2 stream."""
    bits = bin(int.from_bytes(b'\x01' + stream, 'big'))[3:]
    marker = bin(0x314159265359)[2:].zfill(48)
    starts, at = [], bits.find(marker)
    while at >= 0:
        starts.append(at)
        at = bits.find(marker, at + 1)
    return starts


def bzip2_blocks(data, folder):
    level9 = bz2.compress(data, 9)
    half = len(data) // 2
    runs = data[:half] + b'\0' * (20 << 20) + data[half:]
    good = {'level1': bz2.compress(data, 1), 'level9': level9, 'streams': bzip2_streams(data),
            'runs': bz2.compress(runs, 9)}
    crc = bytearray(level9)
    second = block_starts(level9)[1] + 48 + 5
    crc[second // 8] ^= 0x80 >> (second % 8)
    flipped = bytearray(good['level1'])
    flipped[len(flipped) // 2] ^= 0x55
    bad = {'block-crc': bytes(crc), 'flipped': bytes(flipped), 'cut': level9[:len(level9) * 2 // 3]}
    for name, stream in list(good.items()) + list(bad.items()):
        with open(os.path.join(folder, name + '.bz2'), 'wb') as f:
            f.write(stream)
        with open(os.path.join(folder, name + '.plain'), 'wb') as f:
            f.write(bz2.decompress(stream) if name in good else data)


def xz_streams(data):
    """Three streams, stream padding between them and after them: the first with a
    CRC32 check and the delta filter, the second with SHA-256 and the x86 filter, the
    third empty and without a check."""
    half = len(data) // 2
    first = lzma.compress(data[:half], format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32,
                          filters=[{'id': lzma.FILTER_DELTA, 'dist': 4}, {'id': lzma.FILTER_LZMA2, 'preset': 1}])
    second = lzma.compress(data[half:], format=lzma.FORMAT_XZ, check=lzma.CHECK_SHA256,
                           filters=[{'id': lzma.FILTER_X86}, {'id': lzma.FILTER_LZMA2, 'dict_size': 3 << 20}])
    third = lzma.compress(b'', format=lzma.FORMAT_XZ, check=lzma.CHECK_NONE)
    return first + bytes(8) + second + bytes(4) + third + bytes(4)


def zstd_frames(data):
    """A skippable frame, a frame with its content size and checksum, one without
    either, an empty one and a skippable frame to end."""
    half = len(data) // 2
    return (skippable(b'before') + zstd(data[:half], '--check') + zstd(data[half:], '--no-content-size', '--no-check')
            + zstd(b'') + skippable(b''))


def variants(data):
    """(name, method, stored bytes, flags) of each form."""
    half = len(data) // 2
    return [
        ('xz-streams', 95, xz_streams(data), 0),
        ('lzma-lc0-lp4-pb4', 14, lzma_member(data, lc=0, lp=4, pb=4, dict_size=(3 << 20) + 1), 2),
        ('lzma-lc4-pb0', 14, lzma_member(data, lc=4, lp=0, pb=0, dict_size=5000), 2),
        # The end marker is there, the flag that says so is not.
        ('lzma-marker-unflagged', 14, lzma_member(data), 0),
        ('zstd-frames', 93, zstd_frames(data), 0),
        # A window larger than the engine's limit, with data that needs only its own size.
        ('zstd-large-window', 93, zstd(data[:half], '--long=27') + zstd(data[half:], '--long=30'), 0),
        ('bzip2-streams', 12, bzip2_streams(data), 0),
    ]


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


class BitWriter:
    """Deflate's bit order: values lowest bit first, Huffman codes highest bit first."""

    def __init__(self):
        self.out, self.acc, self.count = bytearray(), 0, 0

    def bits(self, value, count):
        self.acc |= value << self.count
        self.count += count
        while self.count >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.count -= 8

    def code(self, code, length):
        self.bits(int(format(code, '0%db' % length)[::-1], 2), length)

    def align(self):
        if self.count % 8:
            self.bits(0, 8 - self.count % 8)


# Deflate64's length codes 257..284 (285 is 3 plus 16 extra bits) and its 32 distance codes.
LENGTH_BASES = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
                131, 163, 195, 227]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4
DISTANCE_BASES = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
                  2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153]
DISTANCE_EXTRA = [0, 0, 0, 0] + [n // 2 for n in range(2, 30)]


def fixed_literal(writer, symbol):
    if symbol < 144:
        writer.code(0x30 + symbol, 8)
    elif symbol < 256:
        writer.code(0x190 + symbol - 144, 9)
    elif symbol < 280:
        writer.code(symbol - 256, 7)
    else:
        writer.code(0xC0 + symbol - 280, 8)


def fixed_match(writer, length, distance, long_code):
    """A match in a fixed block; long_code: by code 285 even where a shorter code serves."""
    if long_code or length > 258:
        fixed_literal(writer, 285)
        writer.bits(length - 3, 16)
    else:
        code = max(c for c in range(28) if LENGTH_BASES[c] <= length)
        fixed_literal(writer, 257 + code)
        writer.bits(length - LENGTH_BASES[code], LENGTH_EXTRA[code])
    code = max(c for c in range(32) if DISTANCE_BASES[c] <= distance)
    writer.code(code, 5)
    writer.bits(distance - DISTANCE_BASES[code], DISTANCE_EXTRA[code])


def long_matches():
    """A Deflate64 stream and its plain bytes: fixed blocks of literals and long, far
    matches, with a stored block between them; the plain bytes pass 1 MiB."""
    writer, plain = BitWriter(), bytearray()

    def literals(data):
        for byte in data:
            fixed_literal(writer, byte)
        plain.extend(data)

    def match(length, distance, long_code=False):
        fixed_match(writer, length, distance, long_code)
        for _ in range(length):
            plain.append(plain[-distance])

    state = 99
    noise = bytearray()
    for _ in range(70000):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        noise.append(state >> 24)
    writer.bits(0b010, 3)  # a fixed block, not the last
    literals(noise)
    match(65538, 65536)
    match(3, 100, long_code=True)
    match(258, 32769, long_code=True)
    match(258, 65535)
    match(227, 65536)
    for distance in (1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 64, 32768, 32769, 49153, 65536):
        literals(b'%d:' % distance)
        match(65538 - distance % 251, distance)
        match(40000 + distance % 9000, 65537 - distance)
    fixed_literal(writer, 256)
    stored = b'a stored block between two fixed blocks. ' * 30
    writer.bits(0b000, 3)  # a stored block, not the last
    writer.align()
    writer.bits(len(stored), 16)
    writer.bits(len(stored) ^ 0xFFFF, 16)
    for byte in stored:
        writer.bits(byte, 8)
    plain.extend(stored)
    writer.bits(0b011, 3)  # the last block, fixed
    literals(b'end')
    match(65538, 65536)
    match(5, 1)
    fixed_literal(writer, 256)
    writer.align()
    return bytes(writer.out), bytes(plain)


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
    elif command in ('xz-dictionary', 'zstd-window', 'lzma-dictionary', 'zstd-dictionary', 'lzma-properties'):
        path = argv[3]
        data = read(path)
        if command == 'xz-dictionary':
            stored, method, flags = with_xz_dictionary(xz(data), 36), 95, 0
        elif command == 'zstd-window':
            stored, method, flags = with_zstd_window(zstd(data, '--no-content-size'), 27), 93, 0
        elif command == 'zstd-dictionary':
            stored, method, flags = with_zstd_dictionary(zstd(data), 0x5EED), 93, 0
        elif command == 'lzma-properties':
            stored, method, flags = lzma_member(data), 14, 2
            stored = stored[:2] + struct.pack('<H', 6) + stored[4:9] + b'\0' + stored[9:]
        else:
            stored, method, flags = bytearray(lzma_member(data)), 14, 2
            stored[5:9] = struct.pack('<I', 1 << 30)
            stored = bytes(stored)
        write_zip(argv[2], [(os.path.basename(path), data, method, stored, flags)])
        if len(argv) > 4:
            # The recorded size changed in both headers (the CRC stays the data's).
            archive = bytearray(read(argv[2]))
            struct.pack_into('<I', archive, 22, int(argv[4]))
            struct.pack_into('<I', archive, archive.rfind(b'PK\x01\x02') + 24, int(argv[4]))
            with open(argv[2], 'wb') as f:
                f.write(archive)
    elif command == 'variants':
        data = read(argv[3])
        members = [(name, data, method, stored, flags) for name, method, stored, flags in variants(data)]
        members += [(name + '-encrypted', data, method, stored, flags, 'secret') for name, method, stored, flags in
                    variants(data) if name in ('xz-streams', 'zstd-frames', 'bzip2-streams')]
        write_zip(argv[2], members)
    elif command == 'streamed':
        data = read(argv[3])
        members = []
        for method, code, flags in (('deflate', 8, 0), ('deflate64', 9, 0), ('bzip2', 12, 0), ('lzma', 14, 2),
                                    ('xz', 95, 0), ('zstd', 93, 0)):
            stream = argv[2] + '.' + method
            main(['', 'stream', method, argv[3], stream])
            members.append((method + '.txt', data, code, read(stream), flags))
            os.remove(stream)
        write_zip(argv[2], members, descriptors=True, central=False)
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
            made = os.path.abspath(argv[4] + '.zip')
            subprocess.run(['7zz', 'a', '-tzip', '-mm=Deflate64', made, os.path.basename(argv[3])],
                           cwd=os.path.dirname(os.path.abspath(argv[3])), stdout=subprocess.DEVNULL, check=True)
            start, info = member_span(made, os.path.basename(argv[3]))
            stream = read(made)[start:start + info.compress_size]
            os.remove(made)
        elif method == 'bzip2':
            stream = bzip2_streams(data)
        elif method == 'lzma':
            stream = lzma_member(data)
        elif method == 'xz':
            stream = xz_streams(data)
        else:
            stream = zstd_frames(data)
        with open(argv[4], 'wb') as f:
            f.write(stream)
    elif command == 'bzip2-blocks':
        bzip2_blocks(read(argv[2]), argv[3])
    elif command == 'damage':
        start, info = member_span(argv[2], argv[3])
        data = bytearray(read(argv[2]))
        data[start + info.compress_size // 2] ^= 0x55
        with open(argv[2], 'wb') as f:
            f.write(data)
    elif command == 'long-matches':
        stream, plain = long_matches()
        write_zip(argv[2], [('long-matches.bin', plain, 9, stream, 0)])
        with open(argv[3], 'wb') as f:
            f.write(stream)
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
