#!/usr/bin/env python3
"""Makes the listing benchmark's archives: one of 200,000 small members (16 to 256
bytes, in 200 folders of 1,000), and four copies of it under other names, so that a
selection of five holds 1,000,000 members; and a folder of 100,000 empty files, all
with zip names (so the file list shows every one), of mixed case and length
(folder-100k). Deterministic: fixed sizes and times.

usage: make_archives.py FOLDER
"""
import os
import shutil
import sys
import zipfile

MEMBERS = 200_000
COPIES = ["m200k-b.zip", "m200k-c.zip", "m200k-d.zip", "m200k-e.zip"]
FOLDER_FILES = 100_000
STEMS = ["IMG_", "report-", "Notes ", "data_", "Backup.", "a", "Zeta-"]
ENDINGS = [".zip", ".ZIP", ".Zip", ".zip", ".zip"]


def make_folder(folder):
    files = os.path.join(folder, "folder-100k")
    if os.path.isdir(files):
        return
    partial = files + ".part"
    shutil.rmtree(partial, ignore_errors=True)
    os.makedirs(partial)
    for i in range(FOLDER_FILES):
        name = "%s%d-%d%s" % (STEMS[i % len(STEMS)], (i * 2654435761) % 10_000_000, i, ENDINGS[i % len(ENDINGS)])
        open(os.path.join(partial, name), "wb").close()
    os.rename(partial, files)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    first = os.path.join(folder, "m200k-a.zip")
    if not os.path.exists(first):
        partial = first + ".part"
        with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(MEMBERS):
                info = zipfile.ZipInfo("t%03d/f%06d.txt" % (i // 1000, i), (2024, 1, 2, 3, 4, 6))
                info.compress_type = zipfile.ZIP_DEFLATED
                size = 16 + (i * 2654435761) % 241
                z.writestr(info, (b"%06d " % i) * (size // 7 + 1))
        os.rename(partial, first)
    for name in COPIES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            shutil.copyfile(first, path)
    make_folder(folder)


if __name__ == "__main__":
    main(sys.argv[1])
