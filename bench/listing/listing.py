#!/usr/bin/env python3
"""Runs the listing benchmark and prints its table against the goals.

Folder: bindlestow-listing-bench --folder opens a folder of 100,000 files in the
real main window's folder list, as a double click does, and reports the time to both
lists painted; --select-all runs Select All over the same folder (all empty files with
zip names) and reports the time to the command's end.
Window: bindlestow-listing-bench starts the real main window under offscreen Qt,
selects the archives in the file list as a user's click would and reports the time
from the click to the rows shown and the total written, and its own peak memory.
Unzip: bindlestow-listing-bench --unzip runs Actions > Unzip in the real window
(from the command to its end, progress window and repainting included) against the
whole `bindlestow-cli unzip` process, on the corpus's archives, interleaved rounds,
the target emptied and the disk synced before each run.
Progress: bindlestow-listing-bench --progress hands the engine's progress window
20,000 reports (one per member, as for small.zip), 30 us of busy work apart, and
reports the processor time the window added; the Unzip above shows no progress
window when it ends within the half second before the window appears.
Cli: `bindlestow-cli list` and `zipinfo -l` of the same archive, interleaved rounds,
medians. The machine is shared and noisy: look at medians and ratios, not one run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOALS = {200_000: 0.8, 1_000_000: 4.0}  # seconds, click to rows
MEMORY_GOAL_MB = 400                    # peak, 1,000,000 members
CLI_RATIO_GOAL = 0.15                   # bindlestow-cli list / zipinfo -l
FOLDER_GOAL = 1.0                       # seconds, a folder of 100,000 files opened
SELECT_ALL_GOAL = 2.0                   # seconds, Select All over those 100,000 empty zip names
UNZIP_RATIO_GOAL = 1.1                  # the window's Unzip / bindlestow-cli unzip
PROGRESS_REPORTS = 20_000
UNZIP_ARCHIVES = ["small.zip", "big.zip"]  # from the engine benchmarks' corpus


def window_run(driver, archives):
    """archives: the archives to select, or ["--folder", FOLDER], or ["--unzip", TARGET, ARCHIVE]."""
    with tempfile.TemporaryDirectory() as config:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=config,
                   LC_ALL=os.environ.get("LC_ALL", "C.UTF-8"))
        out = subprocess.run([driver, *archives], env=env, capture_output=True, text=True, check=True).stdout
    fields = dict(item.split("=", 1) for item in out.split())
    return float(fields["seconds"]), int(fields.get("rows", 0)), int(fields["peak_kb"]), fields.get("total", "")


def fresh(target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    subprocess.run(["sync"], check=True)


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--window", required=True)
    parser.add_argument("--archives", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--corpus", default=os.environ.get("BINDLESTOW_CORPUS", "/tmp/bindlestow-corpus"))
    parser.add_argument("--out", default=os.environ.get("BINDLESTOW_BENCH_OUT", "/tmp/bindlestow-bench-out"))
    args = parser.parse_args()
    names = sorted(n for n in os.listdir(args.archives) if n.startswith("m200k-") and n.endswith(".zip"))
    selections = {200_000: names[:1], 1_000_000: names[:5]}

    ok = True
    folder = os.path.join(args.archives, "folder-100k")
    runs = [window_run(args.window, ["--folder", folder]) for _ in range(args.rounds)]
    seconds = statistics.median(r[0] for r in runs)
    good = runs[0][1] == 100_000 and seconds <= FOLDER_GOAL
    ok &= good
    print("window, a folder of 100,000 files opened: %.2f s median (goal %.0f s), peak %.0f MiB, %d rows  %s" %
          (seconds, FOLDER_GOAL, max(r[2] for r in runs) / 1024, runs[0][1], "ok" if good else "MISSED"))

    # Select All over the same folder: every name handed to the engine twice (the total
    # and the listing), each an empty file that is no archive.
    runs = [window_run(args.window, ["--select-all", folder]) for _ in range(args.rounds)]
    seconds = statistics.median(r[0] for r in runs)
    good = runs[0][1] == 100_000 and seconds <= SELECT_ALL_GOAL
    ok &= good
    print("window, Select All over 100,000 empty zip names: %.2f s median (goal %.0f s), peak %.0f MiB, "
          "%d selected  %s" % (seconds, SELECT_ALL_GOAL, max(r[2] for r in runs) / 1024, runs[0][1],
                               "ok" if good else "MISSED"))

    print("window, click to rows shown and total written (offscreen Qt), %d rounds" % args.rounds)
    for members, selection in selections.items():
        runs = [window_run(args.window, [os.path.join(args.archives, n) for n in selection])
                for _ in range(args.rounds)]
        seconds = statistics.median(r[0] for r in runs)
        peak_mb = max(r[2] for r in runs) / 1024
        rows = runs[0][1]
        good = rows == members and seconds <= GOALS[members] and (members < 1_000_000 or peak_mb < MEMORY_GOAL_MB)
        ok &= good
        print("  %9d members: %6.2f s median (goal %.1f s), peak %6.0f MiB, %d rows, \"%s\"  %s" %
              (members, seconds, GOALS[members], peak_mb, rows, runs[0][3].replace("_", " "),
               "ok" if good else "MISSED"))

    target = os.path.join(args.out, "window-unzip")
    for name in UNZIP_ARCHIVES:
        archive = os.path.join(args.corpus, name)
        if not os.path.exists(archive):
            print("unzip of %s: not in the corpus (bench/make-corpus.sh makes it), skipped" % name)
            continue
        window, cli, peak = [], [], 0
        for _ in range(args.rounds):
            fresh(target)
            run = window_run(args.window, ["--unzip", target, archive])
            window.append(run[0])
            peak = max(peak, run[2])
            fresh(target)
            cli.append(timed([args.cli, "unzip", target, archive]))
        shutil.rmtree(target, ignore_errors=True)
        ratio = statistics.median(window) / statistics.median(cli)
        good = ratio <= UNZIP_RATIO_GOAL
        ok &= good
        print("unzip %s: window %.3f s median (peak %.0f MiB), cli %.3f s, ratio %.2f (goal %.1f)  %s" %
              (name, statistics.median(window), peak / 1024, statistics.median(cli), ratio, UNZIP_RATIO_GOAL,
               "ok" if good else "MISSED"))

    runs = [window_run(args.window, ["--progress", str(PROGRESS_REPORTS), "30"]) for _ in range(args.rounds)]
    added = statistics.median(r[0] for r in runs)
    print("progress window, %d reports 30 us apart: %.3f s of processor time added (%.1f us a report)" %
          (PROGRESS_REPORTS, added, added * 1e6 / PROGRESS_REPORTS))

    archive = os.path.join(args.archives, names[0])
    ours, peer = [], []
    for _ in range(args.rounds):
        ours.append(timed([args.cli, "list", archive]))
        peer.append(timed(["zipinfo", "-l", archive]))
    ratio = statistics.median(ours) / statistics.median(peer)
    good = ratio <= CLI_RATIO_GOAL
    ok &= good
    print("cli list of 200,000 members: %.3f s median, zipinfo -l %.3f s, ratio %.3f (goal %.2f)  %s" %
          (statistics.median(ours), statistics.median(peer), ratio, CLI_RATIO_GOAL, "ok" if good else "MISSED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
