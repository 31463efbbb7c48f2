#!/usr/bin/env python3
"""Seeds for the BZip2 fuzz target, into FOLDER: streams of several blocks made by
Python's bz2 (text at levels 1 and 2, so that small streams hold many blocks; runs;
several streams one after the other; data after the stream), a damaged one and a
cut one.

usage: make_bzip2_seeds.py FOLDER
"""
import bz2
import os
import random
import sys


def main(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(12)
    words = [''.join(rng.choice('etaoin') for _ in range(rng.randint(1, 4))) for _ in range(20)]
    text = ' '.join(rng.choice(words) for _ in range(90000)).encode()
    level1 = bz2.compress(text, 1)
    damaged = bytearray(level1)
    damaged[len(damaged) // 2] ^= 0x10
    seeds = {
        'level1': level1,
        'level2': bz2.compress(text[:150000], 2),
        'runs': bz2.compress(b'a' * 300000 + text[:20000] + b'\0' * 100000, 1),
        'streams': bz2.compress(text[:120000], 1) + bz2.compress(text[120000:], 1) + bz2.compress(b'', 9),
        'after': bz2.compress(text[:110000], 1) + b'PK\x07\x08 the next record',
        'damaged': bytes(damaged),
        'cut': level1[:len(level1) * 2 // 3],
        'empty': bz2.compress(b'', 1),
    }
    for name, stream in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(stream)


if __name__ == '__main__':
    main(sys.argv[1])
