#!/usr/bin/env python3
"""bindlestow-cli with encrypted archives: the password from --password-file or asked on a
real terminal (a pseudo-terminal), zip --encrypt, and the exit codes that tell a wrong
password apart from other failures. Archives are made at test time by zip -P and 7zz.

usage: cli_password_test.py PATH-TO-bindlestow-cli PATH-TO-encrypted_archives.py
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

CLI = None
FIXTURE = None
TEXT = b"".join(b"line %d of the text\n" % (i * 7919 % 100003) for i in range(4000))
SMALL = b"abcd"


def run(*args, cwd, stdin=subprocess.DEVNULL, input=None):
    return subprocess.run([CLI, *args], cwd=cwd, stdin=None if input is not None else stdin, input=input,
                          capture_output=True)


class Terminal:
    """The cli run on a pseudo-terminal of its own, as a user at a terminal runs it."""

    def __init__(self, args, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execv(CLI, [CLI, *args])
        self.output = b""

    def expect(self, text, timeout=30):
        end = time.monotonic() + timeout
        while text.encode() not in self.output:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError("no %r in %r" % (text, self.output))
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError("ended without %r: %r" % (text, self.output))
            self.output += chunk

    def send(self, data):
        os.write(self.fd, data)

    def finish(self, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if select.select([self.fd], [], [], 0.1)[0]:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                self.output += chunk
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, 9)
        raise AssertionError("still running: %r" % self.output)


class CliPasswordTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        os.makedirs(self.path("src"))
        for name, data in (("text.txt", TEXT), ("small.txt", SMALL), ("plain.txt", b"in the clear")):
            with open(self.path("src", name), "wb") as f:
                f.write(data)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make(self, kind, archive, password, *names, refuse="wrong"):
        subprocess.run([sys.executable, FIXTURE, "make", kind, self.path(archive), password, "--refuse", refuse,
                        *names], cwd=self.path("src"), check=True)
        return self.path(archive)

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()

    def files(self, folder):
        return sorted(os.listdir(self.path(folder))) if os.path.isdir(self.path(folder)) else []

    def test_password_file_right_wrong_and_none(self):
        self.make("plain", "mixed.zip", "", "plain.txt")
        self.make("aes256", "mixed.zip", "right", "text.txt", "small.txt")
        self.make("zipcrypto", "zc.zip", "right", "text.txt")
        with open(self.path("pw"), "w") as f:
            f.write("right\n")
        cases = [  # arguments, standard input, exit code, files in out, words on standard error
            (["--password-file", "pw"], None, 0, ["plain.txt", "small.txt", "text.txt"], None),
            (["--password-file", "-"], b"right\r\n", 0, ["plain.txt", "small.txt", "text.txt"], None),
            (["--password-file", "-"], b"wrong\n", 3, ["plain.txt"], "2 encrypted members skipped: wrong password"),
            ([], None, 3, ["plain.txt"], "2 encrypted members skipped: no password given"),
        ]
        for i, (options, given, code, files, words) in enumerate(cases):
            with self.subTest(options=options, given=given):
                out = "out%d" % i
                result = run("unzip", *options, out, "mixed.zip", "zc.zip", cwd=self.dir, input=given)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(self.files(out), files)
                if code == 0:
                    self.assertEqual(self.read(out, "text.txt"), TEXT)
                    self.assertEqual(result.stderr, b"")
                if words:
                    self.assertIn(words.encode(), result.stderr)
                    self.assertIn(b"zc.zip: engine error", result.stderr)
        # A password failure among other failures is a failure like any other.
        with open(self.path("broken.zip"), "wb") as f:
            f.write(b"not an archive" * 10)
        result = run("unzip", "out9", "mixed.zip", "broken.zip", cwd=self.dir)
        self.assertEqual(result.returncode, 1, result.stderr)
        # A password file that cannot be read stops before anything is done.
        result = run("unzip", "--password-file", "missing", "out10", "mixed.zip", cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot open missing", result.stderr)
        self.assertEqual(self.files("out10"), [])

    def test_never_a_password_on_the_command_line(self):
        self.make("aes256", "a.zip", "right", "text.txt")
        for option in (["-P", "right"], ["--password", "right"], ["--password=right"]):
            with self.subTest(option=option):
                result = run("unzip", *option, "out", "a.zip", cwd=self.dir)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"never taken from the command line", result.stderr)

    def test_asked_on_the_terminal_without_echo(self):
        self.make("aes128", "a.zip", "right", "text.txt")
        self.make("zipcrypto", "b.zip", "right", "small.txt")
        term = Terminal(["unzip", "out", "a.zip", "b.zip"], self.dir)
        term.expect("text.txt in %s is encrypted" % self.path("a.zip"))
        term.expect("Password")
        term.send(b"wrong\n")
        term.expect("Wrong password for text.txt")
        term.send(b"right\n")
        # The password that worked opens b.zip too: no further question.
        self.assertEqual(term.finish(), 0, term.output)
        self.assertEqual(term.output.count(b"Password"), 2, term.output)
        self.assertNotIn(b"wrong", term.output.replace(b"Wrong", b""))
        self.assertNotIn(b"right", term.output)
        self.assertEqual(self.read("out", "text.txt"), TEXT)
        self.assertEqual(self.read("out", "small.txt"), SMALL)

    def test_terminal_empty_answer_skips_and_end_of_input_cancels(self):
        self.make("aes256", "a.zip", "right", "text.txt", "small.txt")
        self.make("plain", "b.zip", "", "plain.txt")
        skip = Terminal(["unzip", "skipped", "a.zip", "b.zip"], self.dir)
        skip.expect("Password")
        skip.send(b"\n")
        self.assertEqual(skip.finish(), 3, skip.output)
        self.assertEqual(skip.output.count(b"Password"), 1, skip.output)
        self.assertEqual(self.files("skipped"), ["plain.txt"])

        cancel = Terminal(["unzip", "cancelled", "a.zip", "b.zip"], self.dir)
        cancel.expect("Password")
        cancel.send(b"\x04")
        self.assertEqual(cancel.finish(), 1, cancel.output)
        self.assertIn(b"cancelled", cancel.output)
        self.assertEqual(self.files("cancelled"), [])

        # Ctrl-C at the question: the terminal gets its echo back, the program ends as
        # interrupted.
        interrupt = Terminal(["unzip", "interrupted", "a.zip", "b.zip"], self.dir)
        interrupt.expect("Password")
        self.assertFalse(termios.tcgetattr(interrupt.fd)[3] & termios.ECHO)
        interrupt.send(b"\x03")
        interrupt.expect("interrupted")
        self.assertTrue(termios.tcgetattr(interrupt.fd)[3] & termios.ECHO)
        self.assertEqual(interrupt.finish(), 128 + 2, interrupt.output)
        self.assertEqual(self.files("interrupted"), [])

    def test_zip_encrypt_read_back_by_7zip_and_our_unzip(self):
        os.makedirs(self.path("packed"))
        term = Terminal(["zip", "--encrypt", "packed", "src/text.txt"], self.dir)
        term.expect("Password for the new archives")
        term.send(b"s3cret words\n")
        term.expect("again")
        term.send(b"s3cret words\n")
        self.assertEqual(term.finish(), 0, term.output)
        self.assertNotIn(b"s3cret", term.output)
        archive = self.path("packed", "text.zip")
        listed = subprocess.run(["7zz", "l", "-slt", archive], capture_output=True, text=True)
        self.assertIn("Method = AES-256 Deflate", listed.stdout)
        self.assertEqual(subprocess.run(["7zz", "t", "-ps3cret words", archive], capture_output=True).returncode, 0)
        self.assertNotEqual(subprocess.run(["7zz", "t", "-pother", archive], capture_output=True).returncode, 0)
        result = run("unzip", "--password-file", "-", "back", archive, cwd=self.dir, input=b"s3cret words\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("back", "text.txt"), TEXT)

        # From a file; the two answers on the terminal must agree.
        with open(self.path("pw"), "w") as f:
            f.write("from a file\n")
        result = run("zip", "--encrypt", "--password-file", "pw", "packed", "src/small.txt", cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(subprocess.run(["7zz", "t", "-pfrom a file", self.path("packed", "small.zip")],
                                        capture_output=True).returncode, 0)
        differ = Terminal(["zip", "--encrypt", "packed", "src/plain.txt"], self.dir)
        differ.expect("Password for the new archives")
        differ.send(b"one\n")
        differ.expect("again")
        differ.send(b"two\n")
        self.assertEqual(differ.finish(), 1, differ.output)
        self.assertIn(b"the two passwords differ", differ.output)
        self.assertFalse(os.path.exists(self.path("packed", "plain.zip")))
        # Without a terminal or a file there is nowhere to take the password from.
        result = run("zip", "--encrypt", "packed", "src/plain.txt", cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(self.path("packed", "plain.zip")))


if __name__ == "__main__":
    CLI, FIXTURE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    harness.main(argv=sys.argv[:1])
