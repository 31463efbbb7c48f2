#!/usr/bin/env python3
"""Rough edges of the installed program's window, in a real X server with a window
manager, driven by real input: a folder whose name is not valid UTF-8 chosen as the
target; a failure before a Cancel still reported; Home and the arrows selecting the
name they land on alone; Select All over a folder of many empty zip names; the
overwrite question's sizes, dates and Cancel (button, Esc, close box); a minimised
About box brought back by a key.

usage: window_edges_test.py CMAKE BUILD_FOLDER
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bindlestow_run import Display, Driver, Program, Timeout, idle, wait_for  # noqa: E402

CMAKE = BUILD = None


def files_below(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, n), folder) for n in names]
    return sorted(found)


def zeros_zip(path, count, size):
    """`count` deflated members of `size` zero bytes: long to write out, quick to make."""
    data = bytes(size)
    crc = zlib.crc32(data)
    packer = zlib.compressobj(1, zlib.DEFLATED, -15)
    packed = packer.compress(data) + packer.flush()
    central = []
    with open(path, "wb") as out:
        for m in range(count):
            name = b"big%02d.bin" % m
            offset = out.tell()
            out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(packed), size, len(name), 0))
            out.write(name + packed)
            central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(packed), size,
                                       len(name), 0, 0, 0, 0, 0, offset) + name)
        start = out.tell()
        directory = b"".join(central)
        out.write(directory)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(directory), start, 0))


class WindowEdgesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="window-edges-")
        prefix = os.path.join(cls.tmp, "prefix")
        result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.program = os.path.join(prefix, "bin", "bindlestow")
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
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.__exit__(None, None, None)

    def archive(self, name, members):
        with zipfile.ZipFile(os.path.join(self.archives, name), "w", zipfile.ZIP_DEFLATED) as z:
            for member, data in members.items():
                z.writestr(member, data)

    def start(self, overwrite=True, folder=None):
        config = os.path.join(self.dir, "config-%d" % len(self.programs))
        os.makedirs(config)
        with open(os.path.join(config, "Bindlestow.ini"), "w") as f:
            f.write("[Options]\nPlay Sound=false\nOverwrite OK=%s\n[Directory]\nLast Directory=%s\n"
                    "Last Target=%s\n" % ("true" if overwrite else "false", folder or self.archives, self.target))
        program = Program(self.program, self.dir, config, self.display.env,
                          log_name="program-%d.log" % len(self.programs))
        program.config = config
        self.programs.append(program)
        program.wait_state("the main window, active", lambda s: s.main() and s.main()["active"], 60)
        return program, Driver(self.display, program)

    def selected(self, program, count):
        label = "1 Item Selected" if count == 1 else "%d Items Selected" % count
        return program.wait_state(label, lambda s: s.text("Label2") == label and idle(s), 30)

    def back(self, program):
        return program.wait_state("the window back", lambda s: idle(s) and s.main()["active"]
                                  and len(s.windows) == 1, 30)

    def finish(self, program):
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())

    # -- the folder dialog ---------------------------------------------------------------

    def test_a_folder_named_with_stray_bytes_becomes_the_target_exactly(self):
        os.makedirs(os.path.join(self.archives.encode(), b"d\xe9p"))
        program, ui = self.start()
        ui.click_row("DirectoryListBox1", "d\\xE9p")
        folder = self.archives.encode() + b"/d\xe9p"
        program.wait_state("the folder opened", lambda s: s.data["cwdBytes"] == folder.hex(), 20)
        ui.click_widget("Image4")
        program.wait_state("the folder dialog", lambda s: s.widget("FolderName") is not None
                           and not s.main()["active"], 20)
        self.display.key("Return")  # OK on the folder shown: no question, no second folder
        state = self.back(program)
        self.assertEqual(state.text("Edit1"), self.archives + "/d\\xE9p")  # shown escaped
        self.assertEqual(sorted(os.listdir(self.archives.encode())), [b"d\xe9p"])
        self.finish(program)
        with open(os.path.join(program.config, "Bindlestow.ini"), "rb") as f:
            stored = f.read()
        self.assertIn(b"Last Target=" + self.archives.encode() + b"/d\\xdce9p\n", stored)

    # -- the report after a Cancel -------------------------------------------------------

    def test_a_failure_before_the_cancel_is_still_reported(self):
        with open(os.path.join(self.archives, "a-notes.zip"), "wb") as f:
            f.write(b"notes, not an archive\n")
        zeros_zip(os.path.join(self.archives, "big.zip"), 256, 16 << 20)
        program, ui = self.start()
        ui.click_row("FileListBox1", "a-notes.zip")
        ui.click_row("FileListBox1", "big.zip", modifiers=("ctrl",))
        self.selected(program, 2)
        ui.menu_command("Actions1", "Unzip1")
        program.wait_state("the progress window", lambda s: s.window(name="EngineProgress")
                           and s.window(name="EngineProgress")["active"], 30)
        self.display.key("Escape")
        state = program.wait_state("the report window", lambda s: s.window(name="EngineReport")
                                   and s.window(name="EngineReport")["active"], 60)
        report = state.window(name="EngineReport")
        self.assertEqual(state.widget("ReportHeading", report)["text"],
                         "Unzip: 1 of 2 archives had problems, then it was cancelled")
        self.assertEqual(state.widget("ReportText", report)["text"], "a-notes.zip: not a zip archive")
        self.display.key("Return")
        self.back(program)

        # Only the Cancel: no report.
        ui.click_row("FileListBox1", "big.zip")
        self.selected(program, 1)
        ui.menu_command("Actions1", "Unzip1")
        program.wait_state("the progress window", lambda s: s.window(name="EngineProgress")
                           and s.window(name="EngineProgress")["active"], 30)
        self.display.key("Escape")
        self.back(program)
        time.sleep(0.5)  # a report would have come at once
        self.assertIsNone(program.state().window(name="EngineReport"))
        self.finish(program)

    # -- keys in the file list -----------------------------------------------------------

    def test_home_and_the_arrows_select_the_name_they_land_on_alone(self):
        self.archive("a.zip", {"a.txt": b"a"})
        self.archive("b.zip", {"b.txt": b"b"})
        program, ui = self.start()
        ui.click_row("FileListBox1", "a.zip")
        self.selected(program, 1)
        for key in ("Home", "Up", "End", "Down"):
            with self.subTest(key=key):
                self.display.key("ctrl+a")
                self.selected(program, 2)
                self.display.key(key)
                state = self.selected(program, 1)
                rows = state.widget("FileListBox1")["selected"]
                self.assertEqual(len(rows), 1, rows)
        self.display.key("Home")
        self.display.key("ctrl+a")
        self.selected(program, 2)
        self.display.key("Home")
        self.selected(program, 1)
        self.display.key("alt+a", "z")
        wait_for("the new archive", lambda: files_below(self.target) == ["a.zip"], 30)
        self.back(program)
        self.assertEqual(files_below(self.target), ["a.zip"])
        self.finish(program)

    # -- Select All over many names ------------------------------------------------------

    def test_select_all_over_many_empty_zip_names(self):
        many = os.path.join(self.archives, "many")
        os.makedirs(many)
        for i in range(3000):
            open(os.path.join(many, "e%04d.zip" % i), "wb").close()
        with zipfile.ZipFile(os.path.join(many, "real.zip"), "w") as z:
            z.writestr("one.txt", b"x" * 1234)
        program, ui = self.start(folder=many)
        ui.click_row("FileListBox1", "e0000.zip")
        self.selected(program, 1)
        state = program.state()
        x, y = state.widget("FileListBox1")["rowPoints"][0]
        self.display.click((x, y), button=3)
        program.wait_state("the popup menu", lambda s: s.window(name="PopupMenu2") is not None, 15)
        entries = program.state().window(name="PopupMenu2")["widgets"][0]["items"]
        self.display.click(next(i["point"] for i in entries if i["name"] == "SelectAll1"))
        state = self.selected(program, 3001)
        total = state.text("Label3")
        self.assertTrue(total.endswith(" bytes free needed to uncompress"), total)
        self.assertEqual("".join(c for c in total.split(" ")[0] if c.isdigit()), "1234", total)
        self.assertEqual([row[8] for row in state.widget("ZipList")["rows"]], ["one.txt"])
        self.assertEqual(state.message_boxes(), [])
        self.assertTrue(state.main()["active"])
        self.finish(program)

    # -- the overwrite question ----------------------------------------------------------

    def test_overwrite_question_shows_both_files_and_cancel_ends_the_command(self):
        self.archive("a.zip", {"a1.txt": b"new a1", "a2.txt": b"new a2"})
        self.archive("b.zip", {"b1.txt": b"new b1"})
        program, ui = self.start(overwrite=False)
        ui.click_row("FileListBox1", "a.zip")
        ui.click_row("FileListBox1", "b.zip", modifiers=("ctrl",))
        self.selected(program, 2)
        for how in ("Cancel", "Escape", "close"):
            with self.subTest(cancel=how):
                for name in ("a1.txt", "a2.txt", "b1.txt"):
                    with open(os.path.join(self.target, name), "wb") as f:
                        f.write(b"old")
                    os.utime(os.path.join(self.target, name), (1_600_000_000, 1_600_000_000))
                ui.menu_command("Actions1", "Unzip1")
                state = program.wait_state("the question", lambda s: s.window(name="OverwriteQuestion")
                                           and s.window(name="OverwriteQuestion")["active"], 30)
                question = state.window(name="OverwriteQuestion")
                self.assertIn("a1.txt", state.widget("qt_msgbox_label", question)["text"])
                details = state.widget("qt_msgbox_informativelabel", question)["text"]
                old_date = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(1_600_000_000))
                self.assertIn("Existing file: 3 bytes, modified " + old_date, details)
                self.assertIn("From the archive: 6 bytes, modified ", details)
                buttons = sorted(w.get("text", "").replace("&", "") for w in question["widgets"]
                                 if w["class"] == "QPushButton")
                self.assertEqual(buttons, ["Cancel", "No", "No to All", "Yes", "Yes to All"])
                if how == "Cancel":
                    ui.press(question, "Cancel")
                elif how == "Escape":
                    self.display.key("Escape")
                else:
                    fx, fy, fw, _ = question["frame"]
                    title = question["client"][1] - fy
                    self.display.click((fx + fw - title // 2 - 2, fy + title // 2))
                # No second question, no report: the command ended, every file as it was.
                self.back(program)
                for name in ("a1.txt", "a2.txt", "b1.txt"):
                    with open(os.path.join(self.target, name), "rb") as f:
                        self.assertEqual(f.read(), b"old", name)
        self.finish(program)

    # -- the About box -------------------------------------------------------------------

    def test_a_key_in_the_main_window_brings_a_minimised_about_box_back(self):
        program, ui = self.start()
        self.display.key("alt+h", "a")
        program.wait_state("the About box", lambda s: s.window(title="About") and s.window(title="About")["active"],
                           20)
        box = self.display.xdotool("search", "--sync", "--all", "--onlyvisible", "--pid", program.process.pid,
                                   "--name", "^About$").split()[0]
        main = self.display.xdotool("search", "--sync", "--all", "--onlyvisible", "--pid", program.process.pid,
                                    "--name", "^Bindlestow$").split()[0]
        self.display.xdotool("windowminimize", "--sync", box)
        program.wait_state("the About box minimised", lambda s: s.window(title="About")["minimized"], 20)
        self.display.xdotool("windowfocus", "--sync", main)
        self.display.key("x")
        program.wait_state("the About box back", lambda s: not s.window(title="About")["minimized"]
                           and s.window(title="About")["active"], 20)
        self.display.key("Escape")
        program.wait_state("the About box closed", lambda s: s.window(title="About") is None
                           and s.main()["active"], 20)
        self.finish(program)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv.pop(2))
    CMAKE = sys.argv.pop(1)
    harness.main()
