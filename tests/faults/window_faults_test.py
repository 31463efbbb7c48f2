#!/usr/bin/env python3
"""Faults met in the window, with the real program in a real X server driven by real
input events: the settings folder made read-only before the close, two running
copies writing one store in turn, an archive deleted between its selection and the
unzip, and names with newlines or bytes that are not UTF-8 in the lists. Nothing may
be lost.

The read-only settings folder is a tmpfs mount (as root, permissions stop nothing).

usage: window_faults_test.py PROGRAM
"""
import os
import subprocess
import sys
import tempfile
import shutil
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from bindlestow_run import Display, Driver, Program, idle, settings_values, wait_for  # noqa: E402

PROGRAM = None
SILENT = "[Options]\nPlay Sound=false\n"


class WindowFaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="window-faults-")
        cls.display = Display(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp)
        self.work = os.path.join(self.dir, "work")
        os.makedirs(self.work)
        self.mounts = []
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.__exit__(None, None, None)
        for mount in reversed(self.mounts):
            subprocess.run(["umount", "-l", mount], check=False)

    def config(self, name="config", text=SILENT):
        folder = os.path.join(self.dir, name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Bindlestow.ini"), "w") as f:
            f.write(text)
        return folder

    def start(self, config):
        program = Program(PROGRAM, self.work, config, self.display.env, log_name="program-%d.log" % len(self.programs))
        self.programs.append(program)
        program.wait_state("the main window", lambda s: s.main() is not None, 60)
        return program, Driver(self.display, program)

    def focus(self, program):
        """Brings the program's main window to the front and gives it the focus, as the
        window manager does for a click on its task-bar entry (the two copies open at
        the same place, one over the other)."""
        window = self.display.xdotool("search", "--sync", "--onlyvisible", "--pid",
                                      program.process.pid).split()[0]
        self.display.xdotool("windowactivate", "--sync", window)
        wait_for("the window in front", lambda: self.display.xdotool("getactivewindow").strip() == window, 20)

    def archive(self, name, members):
        path = os.path.join(self.work, name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for member, data in members.items():
                z.writestr(member, data)
        return path

    def test_a_read_only_settings_folder_at_close_shows_the_error_and_keeps_the_window(self):
        harness.needs_root(self, "a read-only mount")
        config = os.path.join(self.dir, "config")
        os.makedirs(config)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", config], check=True)
        self.mounts.append(config)
        with open(os.path.join(config, "Bindlestow.ini"), "w") as f:
            f.write(SILENT + "List Height=100\n")
        with open(os.path.join(config, "Bindlestow.ini"), "rb") as f:
            before = f.read()
        program, ui = self.start(config)
        subprocess.run(["mount", "-o", "remount,ro", config], check=True)

        ui.menu_command("myMenu", "myMenuExit")
        # Pressed once the window manager has placed the box and given it the focus (a
        # click that lands while it is being mapped is lost).
        state = program.wait_state("the error box, active",
                                   lambda s: s.message_boxes() and s.message_boxes()[0]["active"], 20)
        box = state.message_boxes()[0]
        self.assertEqual(box["title"], "Bindlestow")
        text = next(w["text"] for w in box["widgets"] if w["name"] == "qt_msgbox_label")
        self.assertTrue(text.startswith("Failed to "), text)
        ui.press(box, "OK")
        state = program.wait_state("the window still open", lambda s: not s.message_boxes(), 20)
        self.assertIsNone(program.process.poll())
        self.assertTrue(state.main()["enabled"])
        with open(os.path.join(config, "Bindlestow.ini"), "rb") as f:
            self.assertEqual(f.read(), before)

        # Writable again: the next close writes everything and ends the program.
        subprocess.run(["mount", "-o", "remount,rw", config], check=True)
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())
        self.assertEqual(len(settings_values(config)), 7)

    def test_two_copies_write_one_store_in_turn(self):
        config = self.config()
        first, first_ui = self.start(config)
        second, second_ui = self.start(config)

        # The first turns overwrite off; the second sees it when its Options menu opens.
        self.focus(first)
        first_ui.menu_command("Options1", "Overwrite1")
        first.wait_state("overwrite off", lambda s: not s.action("Overwrite1")["checked"], 20)
        self.assertEqual(settings_values(config)[("Options", "Overwrite OK")], "false")
        self.focus(second)
        second_ui.menu_command("Options1", "ZipPreview")
        second.wait_state("the total off", lambda s: not s.action("ZipPreview")["checked"], 20)
        self.assertFalse(second.state().action("Overwrite1")["checked"])
        values = settings_values(config)
        self.assertEqual((values[("Options", "Overwrite OK")], values[("Options", "Zip Preview")]),
                         ("false", "false"))

        # Each close writes all seven from its own window; the last one decides.
        first.close()
        self.assertEqual(first.wait_exit(), 0, first.output())
        self.assertEqual(settings_values(config)[("Options", "Zip Preview")], "true")
        second.close()
        self.assertEqual(second.wait_exit(), 0, second.output())
        values = settings_values(config)
        self.assertEqual(len(values), 7)
        self.assertEqual((values[("Options", "Overwrite OK")], values[("Options", "Zip Preview")],
                          values[("Options", "Play Sound")]), ("false", "false", "false"))

    def test_an_archive_deleted_between_its_selection_and_the_unzip(self):
        gone = self.archive("a.zip", {"from-a.txt": b"a"})
        self.archive("b.zip", {"from-b.txt": b"b\n" * 100})
        target = os.path.join(self.dir, "target")
        config = self.config(text=SILENT + "[Directory]\nLast Target=%s\n" % target)
        program, ui = self.start(config)
        ui.click_row("FileListBox1", "a.zip")
        ui.click_row("FileListBox1", "b.zip", modifiers=("ctrl",))
        program.wait_state("two selected", lambda s: s.text("Label2") == "2 Items Selected", 20)

        os.remove(gone)
        ui.menu_command("Actions1", "Unzip1")
        wait_for("b.zip extracted", lambda: os.path.isfile(os.path.join(target, "from-b.txt")), 30)
        # The command goes on past the missing archive and names it in the engine's report.
        state = program.wait_state("the report, active", lambda s: s.window(name="EngineReport") is not None
                                   and s.window(name="EngineReport")["active"], 30)
        report = state.window(name="EngineReport")
        lines = state.widget("ReportText", report)["text"].split("\n")
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("a.zip: "), lines)
        ui.press(report, "OK")
        state = program.wait_state("the window back", lambda s: idle(s) and len(s.windows) == 1, 30)
        self.assertEqual(state.message_boxes(), [])
        self.assertEqual(sorted(os.listdir(target)), ["from-b.txt"])
        with open(os.path.join(target, "from-b.txt"), "rb") as f:
            self.assertEqual(f.read(), b"b\n" * 100)
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())

    def test_names_with_newlines_in_the_file_list(self):
        self.archive("new\nline.zip", {"in\nside.txt": b"inside", "plain.txt": b"plain"})
        self.archive("quo\"te.zip", {"q.txt": b"q"})
        target = os.path.join(self.dir, "target")
        config = self.config(text=SILENT + "[Directory]\nLast Target=%s\n" % target)
        program, ui = self.start(config)
        rows = [row[0] for row in program.state().widget("FileListBox1")["rows"]]
        self.assertEqual(len(rows), 2, rows)
        shown = next(r for r in rows if r.startswith("new"))
        self.assertNotIn("\n", shown)

        ui.click_row("FileListBox1", shown)
        state = program.wait_state("its members", lambda s: len(s.widget("ZipList")["rows"]) == 2, 20)
        names = [row[8] for row in state.widget("ZipList")["rows"]]
        self.assertTrue(all("\n" not in name for name in names), names)
        self.assertIn("plain.txt", names)
        ui.menu_command("Actions1", "Unzip1")
        wait_for("the members on disk", lambda: os.path.isfile(os.path.join(target, "plain.txt")), 30)
        program.wait_state("the window back", idle, 30)
        with open(os.path.join(target, "in\nside.txt"), "rb") as f:
            self.assertEqual(f.read(), b"inside")
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())

    def test_names_that_are_not_utf8_are_browsed_listed_and_unzipped(self):
        # The folder and the archive both hold a byte that is not UTF-8; they show it
        # escaped, and the program reaches them by their own bytes.
        folder = os.path.join(os.fsencode(self.work), b"d\xe9p")
        os.makedirs(folder)
        path = os.path.join(folder, b"caf\xe9.zip")
        with open(path, "wb") as f, zipfile.ZipFile(f, "w") as z:
            z.writestr("inner.txt", b"inner")
            z.writestr("caf\u00e9.txt", b"utf-8 member")
        with open(path, "rb") as f:
            before = f.read()
        target = os.path.join(self.dir, "target")
        config = self.config(text=SILENT + "[Directory]\nLast Target=%s\n" % target)
        program, ui = self.start(config)

        ui.click_row("DirectoryListBox1", "d\\xE9p")
        program.wait_state("the folder's archive", lambda s: s.widget("FileListBox1")["rows"] ==
                           [["caf\\xE9.zip"]], 20)
        ui.click_row("FileListBox1", "caf\\xE9.zip")
        state = program.wait_state("its members", lambda s: len(s.widget("ZipList")["rows"]) == 2, 20)
        self.assertEqual(sorted(row[8] for row in state.widget("ZipList")["rows"]), ["caf\u00e9.txt", "inner.txt"])
        self.assertEqual(state.text("Label2"), "1 Item Selected")
        ui.menu_command("Actions1", "Unzip1")
        wait_for("the members on disk", lambda: os.path.isfile(os.path.join(target, "inner.txt")), 30)
        state = program.wait_state("the window back", idle, 30)
        self.assertEqual(state.message_boxes(), [])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(sorted(os.listdir(target)), ["caf\u00e9.txt", "inner.txt"])
        with open(os.path.join(target, "caf\u00e9.txt"), "rb") as f:
            self.assertEqual(f.read(), b"utf-8 member")
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    harness.main()
