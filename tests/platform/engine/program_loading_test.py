"""The real program started from a folder whose engine libraries are missing or
lack their entry point, in a private X display: it shows a box titled "Warning" and
no window of its own, says exactly which library failed (the same text goes to its
standard error), ends with exit code 1 once the box is answered with Return, and
leaves the settings untouched.

usage: program_loading_test.py BIN_DIR E2E_HELPERS_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

BIN, HELPERS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
sys.path.insert(0, HELPERS)
import bindlestow_run as run  # noqa: E402

UNZIP, ZIP = "libdunzip.so", "libdzip.so"
NO_ENTRY = os.path.join(BIN, "libengine_test_no_entry.so")

# (case, what to place as the unzip library, as the zip library, the warning)
CASES = [
    ("no unzip library", None, ZIP, "Could not load DUNZIP32.DLL!"),
    ("no zip library", UNZIP, None, "Could not load DZIP32.DLL!"),
    ("neither library", None, None, "Could not load DUNZIP32.DLL!"),
    ("unzip library without its entry", NO_ENTRY, ZIP, "Could not load dunzip function!"),
    ("zip library without its entry", UNZIP, NO_ENTRY, "Could not load dzip function!"),
]


def visible_windows(env, name):
    """Ids of the visible windows whose title matches `name` (none is no failure)."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                            capture_output=True, text=True)
    return result.stdout.split()


def place(folder, source, name):
    if source is None:
        return
    shutil.copy(source if os.path.isabs(source) else os.path.join(BIN, source), os.path.join(folder, name))


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="bindlestow-loading-") as work:
        display = run.Display(work)
        try:
            for label, unzip, zip_, expected in CASES:
                folder = tempfile.mkdtemp(dir=work)
                config = tempfile.mkdtemp(dir=work)
                shutil.copy(os.path.join(BIN, "bindlestow"), folder)
                place(folder, unzip, UNZIP)
                place(folder, zip_, ZIP)
                env = dict(os.environ)
                env.update(display.environ())
                env.update(XDG_CONFIG_HOME=config)
                run.program_sanitizer_options(env)
                log = open(os.path.join(work, "stderr.txt"), "w+")
                program = run.start([os.path.join(folder, "bindlestow")], cwd=folder, env=env,
                                    stdout=subprocess.DEVNULL, stderr=log)
                try:
                    box = run.wait_for("the warning box", lambda: visible_windows(env, "^Warning$"))[0]
                    others = visible_windows(env, "Bindlestow")
                    display.xdotool("windowactivate", "--sync", box)
                    display.xdotool("key", "Return")
                    status = program.wait(timeout=60)
                finally:
                    if program.poll() is None:
                        program.kill()
                log.seek(0)
                text = log.read()
                said = [line for line in text.splitlines() if line.startswith("bindlestow: ")]
                log.close()
                problems = []
                if run.harness.sanitizer_text(text):
                    problems.append("a sanitizer reported: %s" % run.harness.sanitizer_text(text))
                if said != ["bindlestow: " + expected]:
                    problems.append("said %r" % said)
                if others:
                    problems.append("a window of the program showed")
                if status != 1:
                    problems.append("exit code %r" % status)
                if os.listdir(config):
                    problems.append("settings touched: %r" % os.listdir(config))
                print("%-34s %s" % (label, "ok" if not problems else "; ".join(problems)))
                if problems:
                    failures.append(label)
        finally:
            display.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
