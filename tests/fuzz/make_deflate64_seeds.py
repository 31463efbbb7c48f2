#!/usr/bin/env python3
"""Seeds for the Deflate64 fuzz target, into FOLDER: streams made by 7-Zip from text,
long runs and blocks repeated beyond 32 KiB, and one written code by code with
matches of up to 65538 bytes at distances up to 65536 (each after the two bytes that
make the target read a stream), and plain data for the target's zlib round trip.

usage: make_deflate64_seeds.py FOLDER
"""
import os
import random
import subprocess
import sys
import tempfile

MAKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'engine', 'method_archives.py')


def main(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(64)
    words = [''.join(rng.choice('etaoinshrdlu') for _ in range(rng.randint(1, 8))) for _ in range(300)]
    text = ' '.join(rng.choice(words) for _ in range(6000)).encode()
    block = rng.randbytes(3000)
    plains = {
        'text': text,
        'runs': b'a' * 70000 + b'b' * 300,
        'far': block + rng.randbytes(40000) + block,
        'tiny': b'x',
        'empty': b'',
    }
    with tempfile.TemporaryDirectory() as scratch:
        for name, plain in plains.items():
            source, stream = os.path.join(scratch, name), os.path.join(scratch, name + '.d64')
            with open(source, 'wb') as f:
                f.write(plain)
            subprocess.run(['python3', MAKER, 'stream', 'deflate64', source, stream], check=True)
            with open(stream, 'rb') as f:
                data = f.read()
            with open(os.path.join(folder, 'stream-' + name), 'wb') as f:
                f.write(b'\x00\x05' + data)
        archive, stream = os.path.join(scratch, 'long.zip'), os.path.join(scratch, 'long.d64')
        subprocess.run(['python3', MAKER, 'long-matches', archive, stream], check=True)
        with open(stream, 'rb') as f:
            data = f.read()
        with open(os.path.join(folder, 'stream-long-matches'), 'wb') as f:
            f.write(b'\x00\x05' + data)
    for name, mode in (('plain-stored', 1), ('plain-huffman', 3)):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(bytes([mode, 4]) + text[:5000])


if __name__ == '__main__':
    main(sys.argv[1])
