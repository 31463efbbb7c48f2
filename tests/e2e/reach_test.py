#!/usr/bin/env python3
"""The build's program started as a file manager's "Open with" starts it, in a real X
server with a window manager, driven by real input: the archive given is selected and
listed; the target box's keys and the panel keys; a close of the main window while an
unzip runs cancels it and ends the program with the settings stored and nothing partial
left; and on a small screen at twice the scale, every window opens with its title bar
and menu on the screen.

usage: reach_test.py PROGRAM ARTEFACTS
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from action_loop_test import files_below, zeros_zip  # noqa: E402
from bindlestow_run import Display, Driver, Program, idle, settings_values  # noqa: E402

PROGRAM = ARTEFACTS = None
BIG_MEMBER, BIG_MEMBERS = 16 << 20, 256


class ReachTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="reach-")
        cls.big = os.path.join(cls.tmp, "big.zip")
        zeros_zip(cls.big, BIG_MEMBERS, BIG_MEMBER)
        os.makedirs(ARTEFACTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp)
        self.archives = os.path.join(self.dir, "archives")
        self.target = os.path.join(self.dir, "target")
        os.makedirs(self.archives)
        os.makedirs(self.target)
        shutil.copy(self.big, self.archives)
        self.config = os.path.join(self.dir, "config")
        os.makedirs(self.config)
        with open(os.path.join(self.config, "Bindlestow.ini"), "w") as f:
            f.write("[Options]\nPlay Sound=false\n[Directory]\nLast Target=%s\n" % self.target)

    def start(self, display, *args, env=None, active="Form1"):
        environment = dict(display.env)
        environment.update(env or {})
        program = Program(PROGRAM, self.dir, self.config, environment, args=args)
        self.addCleanup(program.__exit__, None, None, None)
        program.wait_state("the main window shown", lambda s: s.main() and any(
            w["active"] and (w["name"] == active or w["class"] == active) for w in s.windows), 60)
        return program, Driver(display, program)

    def test_open_with_keys_and_a_close_during_an_unzip(self):
        display = Display(self.dir)
        self.addCleanup(display.close)
        program, ui = self.start(display, os.path.join(self.archives, "big.zip"))
        state = program.wait_state("big.zip selected and listed", lambda s: s.text("Label2") == "1 Item Selected"
                                   and len(s.widget("ZipList")["rows"]) == BIG_MEMBERS, 60)
        self.assertEqual(state.message_boxes(), [])
        self.assertEqual(state.widget("DirectoryListBox1") is not None, True)
        display.screenshot(os.path.join(ARTEFACTS, "opened-with.png"))

        # The panel keys, and Return on the target box, which opens the folder dialog.
        for keys, height in (("ctrl+minus", 125), ("ctrl+minus", 100), ("ctrl+plus", 125), ("ctrl+equal", 150)):
            display.key(keys)
            program.wait_state("the member list %d high" % height,
                               lambda s: s.widget("ZipList")["global"][3] == height, 15)
        ui.click_widget("Edit1")
        display.key("Return")
        program.wait_state("the folder dialog", lambda s: any(w["class"] == "TFolderDialog" and w["active"]
                                                               for w in s.windows), 30)
        display.key("Escape")
        program.wait_state("the window back", lambda s: idle(s) and len(s.windows) == 1
                           and s.data["focus"] == "Edit1", 30)

        # A close of the main window while the unzip runs: cancelled, then closed.
        ui.menu_command("Actions1", "Unzip1")
        state = program.wait_state("the progress window", lambda s: s.window(name="EngineProgress")
                                   and s.window(name="EngineProgress")["active"], 30)
        progress, main = state.window(name="EngineProgress"), state.main()
        title = progress["client"][1] - progress["frame"][1]
        fx, fy, fw, _ = main["frame"]
        # Should the window manager not take the click (it can miss one on a loaded
        # machine), it is given again, as a user would: any close heard cancels the
        # unzip, and the members left show that it was cancelled.
        for _ in range(3):
            display.click((fx + fw - title // 2 - 2, fy + title // 2))
            try:
                program.process.wait(15)
                break
            except subprocess.TimeoutExpired:
                continue
        self.assertEqual(program.wait_exit(), 0, program.output())
        left = files_below(self.target)
        self.assertLess(len(left), BIG_MEMBERS)
        for name in left:  # whole members only: nothing half-written, no temporary file
            self.assertRegex(name, r"^big\d{2,3}\.bin$")
            self.assertEqual(os.path.getsize(os.path.join(self.target, name)), BIG_MEMBER, name)
        values = settings_values(self.config)
        self.assertEqual(values[("Directory", "Last Directory")], self.archives)
        self.assertEqual(values[("Options", "List Height")], "150")

    def test_small_screen_at_twice_the_scale(self):
        display = Display(self.dir, size="1024x768x24")
        self.addCleanup(display.close)
        # Logical pixels: the screen is 512 x 384 at the scale factor 2.
        width, height = 512, 384

        def on_screen(window, what):
            x, y, w, _ = window["frame"]
            self.assertTrue(0 <= x < width and 0 <= y and window["client"][1] < height, "%s at %r" % (what, window))

        program, ui = self.start(display, os.path.join(self.archives, "big.zip"), os.path.join(self.dir, "gone.zip"),
                                 env={"QT_SCALE_FACTOR": "2"}, active="QMessageBox")
        state = program.wait_state("the warning about the missing path", lambda s: s.message_boxes(), 60)
        on_screen(state.main(), "the main window")
        menu = state.widget("MainMenu1")["global"]
        self.assertTrue(menu[0] >= 0 and 0 <= menu[1] and menu[1] + menu[3] <= height, menu)
        on_screen(state.message_boxes()[0], "the warning")
        display.key("Return")
        program.wait_state("the warning closed", lambda s: not s.message_boxes() and s.main()["active"], 30)

        # The menus by their access keys (the state's points are the toolkit's, half the
        # screen's pixels here).
        display.key("alt+a")
        program.wait_state("the Actions menu", lambda s: s.window(name="Actions1"), 15)
        display.key("u")
        state = program.wait_state("the progress window", lambda s: s.window(name="EngineProgress")
                                   and s.window(name="EngineProgress")["active"], 30)
        on_screen(state.window(name="EngineProgress"), "the progress window")
        display.screenshot(os.path.join(ARTEFACTS, "small-screen-progress.png"))
        display.key("Escape")
        program.wait_state("the window back", lambda s: idle(s) and len(s.windows) == 1, 60)

        display.key("alt+h")
        program.wait_state("the Help menu", lambda s: s.window(name="Help1"), 15)
        display.key("a")
        state = program.wait_state("the About box", lambda s: s.window(name="Form2"), 30)
        on_screen(state.window(name="Form2"), "the About box")
        display.key("Escape")
        program.wait_state("the window back", lambda s: idle(s) and len(s.windows) == 1, 30)
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    ARTEFACTS = os.path.abspath(sys.argv.pop(2))
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
