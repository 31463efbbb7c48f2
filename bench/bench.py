#!/usr/bin/env python3
"""Times bindlestow-cli against the classic zip tools on the benchmark corpus.

Every job is run by every tool once per round, tools interleaved, over several
rounds; the table gives each tool's median wall time, its ratio to Info-ZIP's
median (7-Zip's for the method-* jobs; below 1 is faster), and its peak resident
memory. Scratch output goes to
BINDLESTOW_BENCH_OUT and is removed between runs, outside the timed part.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

INFOZIP = 'Info-ZIP'
# Jobs on damaged archives, with the exit status the cli under test must give.
DAMAGED_JOBS = {'extract-small-cut': 1, 'extract-stream-cut': 1}
SEVENZIP = '7zz x'
# (name, how the method's archives are made: a 7-Zip method, or the zstd maker)
METHODS = ['Deflate', 'Deflate64', 'BZip2', 'LZMA', 'XZ', 'Zstandard']
MAKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'engine', 'method_archives.py')


def make_method_archives(corpus):
    """methods/<method>.zip (one 32 MiB text member) and methods/<method>-4.zip (four
    members of 8 MiB), cut from big.txt; made once, by 7-Zip (Zstandard: by the zstd
    tool, which 7-Zip does not write into zip)."""
    folder = os.path.join(corpus, 'methods')
    if os.path.exists(os.path.join(folder, 'done')):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(corpus, 'big.txt'), 'rb') as f:
        text = f.read(32 << 20)
    with open(os.path.join(folder, 'text32.txt'), 'wb') as f:
        f.write(text)
    parts = []
    for i in range(4):
        parts.append('part%d.txt' % i)
        with open(os.path.join(folder, parts[-1]), 'wb') as f:
            f.write(text[i << 23:(i + 1) << 23])
    for method in METHODS:
        for archive, members in (('%s.zip' % method.lower(), ['text32.txt']), ('%s-4.zip' % method.lower(), parts)):
            if method == 'Zstandard':
                command = ['python3', MAKER, 'zstd', archive] + members
            else:
                command = ['7zz', 'a', '-tzip', '-mm=' + method, archive] + members
            print('bench: making methods/%s' % archive, file=sys.stderr)
            subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL, check=True)
    open(os.path.join(folder, 'done'), 'w').close()


def have(program):
    return shutil.which(program) is not None


def jobs(cli, corpus, out, others=()):
    c = lambda name: os.path.join(corpus, name)
    o = lambda name: os.path.join(out, name)

    def fresh(*folders):
        def setup():
            for folder in folders:
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
        return setup

    def extracted_once(folder, command):
        # "again over the existing files": the folder already holds the files.
        def setup():
            if not os.path.isdir(folder):
                os.makedirs(folder)
                subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return setup

    table = []
    # The cli under test and the others timed beside it: (tool name, program, scratch key).
    clis = [('bindlestow-cli', cli, 'cli')] + [('cli ' + label, other, label) for label, other in others]

    def extract_job(name, archive, again=False, path=None):
        path = path or c(archive)
        tools = []
        for tool, command_of in [(INFOZIP, lambda d: ['unzip', '-o', '-qq', path, '-d', d])] + [
                (tool, lambda d, program=program: [program, 'unzip', d, path]) for tool, program, _ in clis] + [
                ('bsdtar', lambda d: ['bsdtar', '-x', '-f', path, '-C', d])]:
            if tool == 'bsdtar' and not have('bsdtar'):
                continue
            folder = o('x-%s-%s' % (name, tool))
            setup = extracted_once(folder, command_of(folder)) if again else fresh(folder)
            tools.append((tool, command_of(folder), setup, None))
        table.append((name, tools))

    extract_job('extract-big-text', 'big.zip')
    extract_job('extract-incompressible', 'rand.zip')
    extract_job('extract-small-files', 'small.zip')
    extract_job('extract-small-again', 'small.zip', again=True)
    # The first 60 % of small.zip, as an interrupted download leaves it: the members
    # that arrived whole are recovered from their local headers (the cli exits 1).
    cut = o('small-cut.zip')
    with open(c('small.zip'), 'rb') as whole, open(cut, 'wb') as part:
        part.write(whole.read(os.path.getsize(c('small.zip')) * 6 // 10))
    extract_job('extract-small-cut', 'small-cut.zip', path=cut)
    # The same files written by Info-ZIP to a pipe (every member streamed, with a data
    # descriptor), then cut likewise: each member's end is found by decoding it.
    streamed = o('small-stream.zip')
    # (through cat: zip writes sizes into the headers when its output can seek)
    subprocess.run(['sh', '-c', 'zip -5 -q - -@ < small.list | cat > "$0"', streamed], cwd=corpus, check=True)
    stream_cut = o('small-stream-cut.zip')
    with open(streamed, 'rb') as whole, open(stream_cut, 'wb') as part:
        part.write(whole.read(os.path.getsize(streamed) * 6 // 10))
    extract_job('extract-stream-cut', 'small-stream-cut.zip', path=stream_cut)

    def zip_job(name, source):
        stem = os.path.splitext(source)[0]
        tools = [
            (INFOZIP, ['zip', '-5', '-q', '-j', o('z-info/%s.zip' % stem), c(source)], fresh(o('z-info')),
             o('z-info/%s.zip' % stem)),
        ] + [(tool, [program, 'zip', o('z-' + key), c(source)], fresh(o('z-' + key)), o('z-%s/%s.zip' % (key, stem)))
             for tool, program, key in clis]
        if have('pigz'):
            tools.append(('pigz -p2 (gzip)', ['sh', '-c', 'pigz -5 -p 2 -c "$0" > "$1"', c(source),
                                              o('z-pigz/%s.gz' % stem)], fresh(o('z-pigz')),
                          o('z-pigz/%s.gz' % stem)))
        table.append((name, tools))

    zip_job('zip-big-text', 'big.txt')
    zip_job('zip-incompressible', 'rand.bin')

    # Adding to an existing archive (a copy of big.zip): the new archive replaces the
    # old one, so the engine flushes it to disk first.
    def existing(folder, archive):
        def setup():
            fresh(folder)()
            shutil.copyfile(c('big.zip'), archive)
        return setup

    tools = []
    for tool, key, command_of in [(INFOZIP, 'info', lambda a, d: ['zip', '-5', '-q', '-j', a, c('rand.bin')])] + [
            (tool, key, lambda a, d, program=program: [program, 'zip', d, c('rand.bin')]) for tool, program, key in clis]:
        folder = o('za-' + key)
        archive = os.path.join(folder, 'rand.zip')
        tools.append((tool, command_of(archive, folder), existing(folder, archive), archive))
    table.append(('zip-add-to-existing', tools))

    def test_job(name, archive):
        tools = [(INFOZIP, ['unzip', '-tq', c(archive)], None, None)]
        tools += [(tool, [program, 'test', '-q', c(archive)], None, None) for tool, program, _ in clis]
        if have('7zz'):
            tools.append(('7-Zip', ['7zz', 't', '-bd', '-bso0', c(archive)], None, None))
        table.append((name, tools))

    test_job('test-big-text', 'big.zip')
    test_job('test-small-files', 'small.zip')

    # The compression methods: a 32 MiB text member of each, and four members of 8 MiB
    # extracted in parallel, against 7-Zip (which made them). Their ratio is to 7-Zip.
    # method-deflate is the same text deflated, for Deflate64's ratio to our deflate.
    for method in METHODS:
        for shape in ('', '-4'):
            archive = os.path.join('methods', '%s%s.zip' % (method.lower(), shape))
            tools = [(SEVENZIP, ['7zz', 'x', '-y', '-bd', '-o' + o('x-7zz'), c(archive)], fresh(o('x-7zz')), None)]
            tools += [(tool, [program, 'unzip', o('x-' + key), c(archive)], fresh(o('x-' + key)), None)
                      for tool, program, key in clis]
            table.append(('method-%s%s' % (method.lower(), shape), tools))

    tools = [(INFOZIP, ['zipinfo', '-l', c('tiny.zip')], None, None)]
    for tool, program, _ in clis:
        tools += [(tool, ['sh', '-c', '"$0" list "$1" && "$0" total "$1"', program, c('tiny.zip')], None, None),
                  (tool + ' list', [program, 'list', c('tiny.zip')], None, None),
                  (tool + ' total', [program, 'total', c('tiny.zip')], None, None)]
    if have('bsdtar'):
        tools.append(('bsdtar -tv', ['bsdtar', '-t', '-v', '-f', c('tiny.zip')], None, None))
    table.append(('list-total-tiny', tools))
    return table


def run_once(command, scratch):
    """Wall seconds, peak RSS in MiB and exit status of one run (output discarded).

    The peak comes from GNU time, which starts the command from a small process
    (a child started straight from python would inherit python's high-water mark).
    """
    report = os.path.join(scratch, 'peak.txt')
    start = time.perf_counter()
    process = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', report] + command,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    try:
        peak = int(open(report).read().split()[-1]) / 1024.0
    except (OSError, ValueError, IndexError):
        peak = float('nan')
    return elapsed, peak, process.returncode, process.stderr.decode(errors='replace')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--cli', required=True)
    parser.add_argument('--corpus', required=True)
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--jobs', default='')
    parser.add_argument('--also', action='append', default=[], metavar='LABEL=CLI',
                        help='another bindlestow-cli (an earlier build, say) timed in the same rounds')
    parser.add_argument('--out', default=os.environ.get('BINDLESTOW_BENCH_OUT', '/tmp/bindlestow-bench-out'))
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    if not os.path.exists('/usr/bin/time'):
        sys.exit('bench: GNU time (/usr/bin/time, Debian package "time") is needed for peak memory')
    others = [(label, os.path.abspath(path)) for label, path in (also.split('=', 1) for also in args.also)]
    table = jobs(os.path.abspath(args.cli), args.corpus, args.out, others)
    if args.jobs:
        wanted = set(args.jobs.split(','))
        table = [job for job in table if job[0] in wanted]
    if any(job.startswith('method-') for job, _ in table):
        make_method_archives(args.corpus)

    # Warm the page cache with every input once.
    for name in ('big.zip', 'rand.zip', 'small.zip', 'tiny.zip', 'big.txt', 'rand.bin'):
        with open(os.path.join(args.corpus, name), 'rb') as f:
            while f.read(1 << 24):
                pass

    times, memory, sizes, failures = {}, {}, {}, []
    for round_number in range(args.rounds):
        for job, tools in table:
            # Rotate the order each round so that no tool always runs first.
            shift = round_number % len(tools)
            for tool, command, setup, product in tools[shift:] + tools[:shift]:
                if setup:
                    setup()
                elapsed, peak, status, err = run_once(command, args.out)
                # On a damaged archive every tool fails; the cli must say so with 1.
                expected = DAMAGED_JOBS.get(job, 0)
                ours = tool.startswith('bindlestow-cli') or tool.startswith('cli ')
                if status != expected and not tool.startswith(INFOZIP) and tool != SEVENZIP and (ours or expected == 0):
                    failures.append('%s %s: exit %d %s' % (job, tool, status, err.strip()[:200]))
                times.setdefault((job, tool), []).append(elapsed)
                memory[(job, tool)] = max(memory.get((job, tool), 0), peak)
                if product and os.path.exists(product):
                    sizes[(job, tool)] = os.path.getsize(product)
        print('round %d of %d done' % (round_number + 1, args.rounds), file=sys.stderr)

    print('%d rounds, %d cores, corpus %s' % (args.rounds, os.cpu_count(), args.corpus))
    print('%-24s %-22s %9s %7s %9s %s' % ('job', 'tool', 'median s', 'ratio', 'peak MiB', 'output'))
    for job, tools in table:
        # Each job's ratio is to Info-ZIP, or to 7-Zip where Info-ZIP does not take part.
        base = statistics.median(times[(job, INFOZIP if (job, INFOZIP) in times else tools[0][0])])
        base_size = sizes.get((job, INFOZIP))
        for tool, *_ in tools:
            median = statistics.median(times[(job, tool)])
            size = sizes.get((job, tool))
            note = ''
            if size is not None and base_size:
                note = '%d bytes (%.4f x Info-ZIP)' % (size, size / base_size)
            print('%-24s %-22s %9.3f %7.3f %9.1f %s' % (job, tool, median, median / base, memory[(job, tool)], note))
    for failure in failures:
        print('FAILED: ' + failure)
    shutil.rmtree(args.out, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
