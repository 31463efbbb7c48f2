#!/usr/bin/env python3
"""What every test of the project runs under, and what its Python tests share.

Run as a program, it is the command CTest starts for each test (bindlestow_add_test puts
it in front of the test's own command):

    harness.py COMMAND [ARGUMENT...]

It runs the command and fails the test when a sanitizer reported anything, whatever the
command's exit code, so that a test which accepts exit code 1 from the cli, or which
throws a child's output away, still fails on an address, leak or undefined-behaviour
report. It looks in two places:
- the folder into which the address and leak sanitizers of every process the test
  starts, however deep, write their reports (their log_path option);
- the test's own output, which it passes on: the undefined-behaviour sanitizer of a GCC
  build writes to standard error whatever log_path says, and a test shows the output of
  the programs it runs.

It also tells CTest about skipped cases (exit code SKIP = 77, the tests'
SKIP_RETURN_CODE): a GoogleTest program that passed but skipped cases counts as skipped,
not as passed, and names them.

Imported by a Python test (`import harness`), it gives:
- a check of every output a test collects through subprocess (run(), communicate(),
  check_output()): sanitizer text in it fails the case at once, and the run at its end;
- check_output(text, what): the same check for output a test reads in another way;
- main(): unittest's main, which also fails the run on any sanitizer text found, reports
  a run that passed with skipped cases as skipped (exit code SKIP), and collects the
  sanitizers' report files itself when the test is started without the harness;
- needs_root(test, what): for the cases that mount file systems. Without root they fail,
  saying why, unless BINDLESTOW_TESTS_WITHOUT_ROOT=skip asks to report them as skipped.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77
# The folder that the sanitizers of every process of the running test write into.
LOGS = "BINDLESTOW_SANITIZER_LOGS"
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
# What a sanitizer writes when it finds something: a report, its summary line, a
# failed internal check.
REPORT = re.compile(r"ERROR: (Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|"
                    r"^SUMMARY: \w*Sanitizer|: runtime error: |Sanitizer CHECK failed", re.MULTILINE)


def sanitizer_text(text):
    """The first line of a sanitizer report in text (str or bytes), or None."""
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    found = REPORT.search(text or "")
    if not found:
        return None
    start = text.rfind("\n", 0, found.start()) + 1
    end = text.find("\n", found.end())
    return text[start:end if end >= 0 else len(text)]


# Sanitizer text found in the outputs this test process collected: (what, text).
found_in_output = []


def check_output(text, what="the output", fail=True):
    """Fails (AssertionError) when text holds a sanitizer report, and remembers it, so that
    main() fails the run even when a case catches the error."""
    if sanitizer_text(text) is None:
        return
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    found_in_output.append((what, text))
    if fail:
        raise AssertionError("a sanitizer reported in %s:\n%s" % (what, text))


def _checked_communicate(self, *args, **kwargs):
    out, err = _communicate(self, *args, **kwargs)
    for stream, text in (("standard output", out), ("standard error", err)):
        if text:
            check_output(text, "the %s of %s" % (stream, self.args))
    return out, err


# Every output collected through subprocess passes through communicate().
_communicate = subprocess.Popen.communicate
subprocess.Popen.communicate = _checked_communicate


def with_option(value, option):
    """A sanitizer options text with `option` (name=value) set, the others kept."""
    name = option.split("=", 1)[0] + "="
    kept = [o for o in (value or "").split(":") if o and not o.startswith(name)]
    return ":".join(kept + [option])


def send_reports_to(folder, environment):
    """Points every sanitizer option variable of `environment` at files in folder."""
    environment[LOGS] = folder
    for variable in SANITIZER_VARIABLES:
        environment[variable] = with_option(environment.get(variable), "log_path=" + os.path.join(folder, "report"))


def reports(folder):
    """[(file name, text)] of the reports written into folder, oldest first."""
    try:
        paths = [os.path.join(folder, name) for name in os.listdir(folder)]
    except FileNotFoundError:
        return []
    found = []
    for path in sorted(paths, key=os.path.getmtime):
        with open(path, "rb") as f:
            found.append((os.path.basename(path), f.read().decode("utf-8", "replace")))
    return found


def print_reports(found, out=None):
    out = out or sys.stdout
    out.flush()
    print("\nharness: FAILED: a sanitizer reported while the test ran (whatever the exit code, "
          "this fails the test):", file=out)
    for name, text in found:
        print("---- %s ----\n%s" % (name, text.rstrip()), file=out)
    out.flush()


def gtest_skips(folder):
    """The names of the cases that the GoogleTest programs reported skipped in folder."""
    skipped = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                document = json.load(f)
        except (OSError, ValueError):
            continue
        for suite in document.get("testsuites", []):
            for case in suite.get("testsuite", []):
                if case.get("result") == "SKIPPED":
                    skipped.append("%s.%s" % (suite.get("name"), case.get("name")))
    return skipped


def _die_with_parent():
    import ctypes
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def _pass_on(stream, out):
    """Copies stream to out as it comes; returns the first line of sanitizer text seen."""
    first, rest = None, b""
    while True:
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            break
        out.write(chunk)
        out.flush()
        if first is None:
            lines = rest + chunk
            cut = lines.rfind(b"\n") + 1
            first = sanitizer_text(lines[:cut])
            rest = lines[cut:][-4096:]
    if first is None and rest:
        first = sanitizer_text(rest)
    return first


def run_test_command(command):
    """Runs one test's command as described at the top; returns the exit code for CTest."""
    work = tempfile.mkdtemp(prefix="bindlestow-test-")
    logs, gtest = os.path.join(work, "sanitizer"), os.path.join(work, "gtest")
    os.makedirs(logs)
    os.makedirs(gtest)
    environment = dict(os.environ)
    send_reports_to(logs, environment)
    environment.setdefault("GTEST_OUTPUT", "json:%s/" % gtest)
    try:
        sys.stdout.flush()
        # The test ends with the harness, also when its time limit kills the harness.
        process = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   preexec_fn=_die_with_parent)
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, lambda n, _: (process.send_signal(n), sys.exit(128 + n)))
        in_output = _pass_on(process.stdout, sys.stdout.buffer)
        status = process.wait()
        found = reports(logs)
        if in_output is not None:
            found.append(("in the test's output", in_output))
        if found:
            print_reports(found)
            return status if status > 0 else 1
        if status < 0:
            print("harness: the test ended by signal %d" % -status)
            return 128 - status
        skipped = gtest_skips(gtest) if status == 0 else []
        if skipped:
            print("harness: SKIPPED: %s" % ", ".join(skipped))
            return SKIP
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


def may_skip_without_root():
    return os.environ.get("BINDLESTOW_TESTS_WITHOUT_ROOT") == "skip"


def needs_root(test, what):
    """For a unittest case that needs root (mounting file systems): returns when running
    as root; otherwise fails the case saying why, or skips it when the run asks for it."""
    if os.geteuid() == 0:
        return
    reason = "%s needs root (the full suite runs as root, as in CI)" % what
    if may_skip_without_root():
        test.skipTest(reason)
    test.fail(reason + "; set BINDLESTOW_TESTS_WITHOUT_ROOT=skip to report it as skipped instead")


def main(argv=None):
    """unittest.main for the project's Python tests: exit code 0 when every case passed,
    SKIP when they passed but some were skipped, 1 otherwise or on any sanitizer text
    found; started without the harness in front, it also checks the sanitizers' report
    files of the processes the test started."""
    import unittest
    own_logs = None
    if not os.environ.get(LOGS):
        own_logs = tempfile.mkdtemp(prefix="bindlestow-sanitizer-")
        send_reports_to(own_logs, os.environ)
    try:
        result = unittest.main(argv=argv, exit=False).result
        status = 0 if result.wasSuccessful() else 1
        if status == 0 and result.skipped:
            print("SKIPPED: %s" % "; ".join("%s: %s" % (case.id(), why) for case, why in result.skipped))
            status = SKIP
        found = [(what, text) for what, text in found_in_output]
        if own_logs:
            found += reports(own_logs)
        if found:
            print_reports(found)
            status = 1
        sys.exit(status)
    finally:
        if own_logs:
            shutil.rmtree(own_logs, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(run_test_command(sys.argv[1:]))
