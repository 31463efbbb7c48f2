#!/usr/bin/env python3
"""The program as a screen reader meets it: through the accessibility bus (AT-SPI), in a
private X server and a private session bus. Every control of the main window, the About
box and the engine's windows (progress, password and overwrite questions, report) is
found by its role and its name, the click areas are pressed as push buttons, the menus
are used through their actions, and the questions and the report expose their text.

usage: dbus-run-session -- python3 accessibility_test.py PROGRAM
(python3 with pyatspi, Debian's python3-pyatspi)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_loop_test import zeros_zip  # noqa: E402
from bindlestow_run import Display, start, wait_for  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)  # pyatspi's own calls
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

PROGRAM = None
MEMBER_COLUMNS = ["Index", "Date", "Time", "Cmprsd Size", "Original Size", "%", "Method", "Attributes",
                  "         Item Name"]


def application(name="Bindlestow"):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def descendants(node):
    """Every object below `node`, the items of lists, trees and tables left out (each is
    a call over the bus; the member list may hold thousands)."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        if child.getRoleName() not in ("list", "tree", "table", "tree table"):
            yield from descendants(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(node, role, name=None, visible=True):
    for child in descendants(node):
        if child.getRoleName() == role and (name is None or child.name == name) and (not visible or showing(child)):
            return child
    return None


def press(node, *names):
    """Runs the node's action of one of `names` (its first action when none is given)."""
    action = node.queryAction()
    wanted = [n.lower() for n in names]
    for i in range(action.nActions):
        if not wanted or action.getName(i).lower() in wanted:
            action.doAction(i)
            return
    raise AssertionError("%s %r has no action %s" % (node.getRoleName(), node.name, names))


def text_of(node):
    text = node.queryText()
    return text.getText(0, -1)


class AccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="accessibility-")
        cls.display = Display(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp)
        self.archives = os.path.join(self.dir, "archives")
        self.target = os.path.join(self.dir, "target")
        os.makedirs(self.archives)
        os.makedirs(self.target)
        self.process = None

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def start(self, *names):
        config = os.path.join(self.dir, "config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "Bindlestow.ini"), "w") as f:
            f.write("[Options]\nPlay Sound=false\nOverwrite OK=false\n[Directory]\nLast Target=%s\n" % self.target)
        env = self.display.environ()
        env.update({"XDG_CONFIG_HOME": config, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                    "ASAN_OPTIONS": env.get("ASAN_OPTIONS", "") + ":detect_leaks=0:strict_string_checks=0"})
        self.process = start([PROGRAM] + [os.path.join(self.archives, n) for n in names], cwd=self.dir, env=env)
        app = wait_for("the program on the accessibility bus", application, 60)
        self.main = wait_for("the main window", lambda: find(app, "frame", "Bindlestow"), 30)
        self.app = app
        return app

    def window(self, check, what):
        """A top-level window of the program for which check(window) holds."""
        def look():
            try:
                for i in range(self.app.childCount):
                    w = self.app.getChildAtIndex(i)
                    if w is not None and showing(w) and check(w):
                        return w
            except GLib.GError:
                pass  # a window went away while it was looked at: look again
            return None
        return wait_for(what, look, 60, step=0.1)

    def menu_command(self, menu, item, keys):
        """Chooses a menu command, found on the bus, by its access keys: a command's
        action through the bus would be answered only once the whole command is over."""
        bar = find(self.main, "menu bar")
        self.assertIsNotNone(find(find(bar, "menu item", menu), "menu item", item, visible=False), item)
        self.display.xdotool("key", "--clearmodifiers", *keys)

    def idle(self):
        """Waits until the main window takes input again and is the only window showing.
        Windows closing meanwhile may vanish between two calls over the bus."""
        def settled():
            try:
                if not self.main.getState().contains(pyatspi.STATE_SENSITIVE) or self.app.childCount < 1:
                    return False
                for i in range(self.app.childCount):
                    w = self.app.getChildAtIndex(i)
                    if w is not None and showing(w) and not (w.name == "Bindlestow" and w.getRoleName() == "frame"):
                        return False
                return True
            except GLib.GError:
                return False
        wait_for("the main window back", settled, 60, step=0.1)

    def close(self):
        self.menu_command("File", "Exit", ["alt+f", "e"])
        self.assertEqual(self.process.wait(60), 0)

    def test_main_window_questions_report_and_about_box(self):
        with zipfile.ZipFile(os.path.join(self.archives, "small.zip"), "w") as z:
            z.writestr("a.txt", b"new")
        with open(os.path.join(self.target, "a.txt"), "wb") as f:
            f.write(b"old")
        with open(os.path.join(self.archives, "notes.zip"), "wb") as f:
            f.write(b"notes, not an archive\n")
        with open(os.path.join(self.dir, "secret.txt"), "wb") as f:
            f.write(b"secret\n")
        subprocess.run(["zip", "-q", "-P", "pass", os.path.join(self.archives, "enc.zip"), "secret.txt"],
                       cwd=self.dir, check=True)
        self.start("enc.zip", "notes.zip", "small.zip")

        # Every control named, the lists for what they hold, the click areas as buttons.
        expected = {("list", "Folders"), ("list", "Files"), ("combo box", "Drive"), ("combo box", "File type"),
                    ("tree", "Archive members"), ("text", "Target folder"),
                    ("push button", "Browse for the target folder"), ("push button", "Panel up"),
                    ("push button", "Panel down"), ("menu item", "File"), ("menu item", "Actions"),
                    ("menu item", "Options"), ("menu item", "Help")}
        controls = [c for c in descendants(self.main) if showing(c) and (
            c.getState().contains(pyatspi.STATE_FOCUSABLE) or c.getRoleName() in ("push button", "menu item"))]
        self.assertTrue(expected <= {(c.getRoleName(), c.name) for c in controls})
        self.assertEqual([c for c in controls if not c.name], [])
        members = find(self.main, "tree", "Archive members")
        self.assertEqual([members.queryTable().getColumnDescription(i) for i in range(9)], MEMBER_COLUMNS)
        self.assertEqual(text_of(find(self.main, "combo box", "File type")), "Zip files (*.zip)")
        self.assertEqual(text_of(find(self.main, "text", "Target folder")), self.target)
        # The command line's three archives are selected, as a click would.
        self.assertIn("3 Items Selected", [c.name for c in descendants(self.main) if c.getRoleName() == "label"])

        # Panel up and panel down pressed through the bus.
        height = members.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height
        press(find(self.main, "push button", "Panel up"), "press")
        wait_for("a shorter member list",
                 lambda: members.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height == height - 25, 10)
        press(find(self.main, "push button", "Panel down"), "press")
        wait_for("the member list back",
                 lambda: members.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height == height, 10)

        # Unzip: the password question for enc.zip, the overwrite question for
        # small.zip, and the report naming notes.zip, each read and answered by name.
        self.menu_command("Actions", "Unzip", ["alt+a", "u"])
        question = self.window(lambda w: "is encrypted" in w.description, "the password question")
        self.assertIn("enc.zip", question.description)
        self.assertEqual(find(question, "password text").name, "Password")
        for name in ("OK", "Skip Archive", "Cancel"):
            self.assertIsNotNone(find(question, "push button", name), name)
        press(find(question, "push button", "Skip Archive"))

        question = self.window(lambda w: "Replace existing file" in w.description, "the overwrite question")
        self.assertIn(os.path.join(self.target, "a.txt"), question.description)
        self.assertTrue(any("Replace existing file" in c.name for c in descendants(question)
                            if c.getRoleName() == "label"))
        for name in ("Yes", "No", "Yes to All", "No to All", "Cancel"):
            self.assertIsNotNone(find(question, "push button", name), name)
        press(find(question, "push button", "No"))

        report = self.window(lambda w: "had problems" in w.description, "the report window")
        listing = find(report, "text")
        self.assertTrue(listing.name.startswith("Unzip: ") and listing.name.endswith(" had problems"), listing.name)
        self.assertIn("notes.zip", text_of(listing))
        self.assertIn("notes.zip", report.description)
        press(find(report, "push button", "OK"))
        self.idle()
        with open(os.path.join(self.target, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"old")

        # The About box: its labels, the links described, the Return button.
        self.menu_command("Help", "About", ["alt+h", "a"])
        about = self.window(lambda w: w.name == "About", "the About box")
        labels = {c.name: c for c in descendants(about) if c.getRoleName() == "label"}
        self.assertIn("Programmed By Orwin", labels)
        self.assertTrue(any(c.description.startswith("E-mail address") for c in labels.values()))
        self.assertTrue(any(c.description.startswith("Web site") for c in labels.values()))
        press(find(about, "push button", "Return"))
        self.idle()
        self.close()

    def test_progress_window(self):
        zeros_zip(os.path.join(self.archives, "big.zip"), 256, 16 << 20)
        # The last member is there already, and the switch asks first: the question
        # holds the command, the progress window up behind it, for as long as the
        # walk over the bus takes.
        with open(os.path.join(self.target, "big255.bin"), "wb") as f:
            f.write(b"old")
        self.start("big.zip")
        self.menu_command("Actions", "Unzip", ["alt+a", "u"])
        question = self.window(lambda w: "Replace existing file" in w.description, "the overwrite question")
        progress = self.window(lambda w: w.description.startswith("Progress of the running"), "the progress window")
        self.assertFalse(self.main.getState().contains(pyatspi.STATE_SENSITIVE))
        self.assertIsNotNone(find(progress, "progress bar", "Progress"))
        labels = {c.description: c.name for c in descendants(progress) if c.getRoleName() == "label"}
        self.assertTrue(labels["Archive"].endswith("big.zip"), labels)
        self.assertIn("Member or file being worked on", labels)
        self.assertIsNotNone(find(progress, "push button", "Cancel"))
        press(find(question, "push button", "Cancel"))
        self.idle()
        self.close()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
