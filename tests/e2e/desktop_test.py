#!/usr/bin/env python3
"""The real program in a real X server (Xvfb with openbox), driven by real input
events (xdotool), its state read through the test-only state hook, its sound
played into a private PulseAudio whose sink is captured.

The flow a user goes through: an empty store and a working folder with archives;
open a folder by clicking the folder list; Ctrl-click two archives and read the
selection label, the member rows and the total; choose the target through the
browse area's folder dialog; Actions > Unzip and check the files on disk; Zip a
text file and check the archive with unzip -t; File > Exit writes the seven
settings; a second start restores them. Screenshots of the main window and the
About box are checked pixel by pixel at the controls' places and kept as test
artefacts.

The program is the installed one: the build is installed into a temporary prefix
first, and the sound cue comes from there.

usage: desktop_test.py CMAKE BUILD_FOLDER ARTEFACT_FOLDER
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bindlestow_run import (Display, Driver, Program, SoundCapture, cue_samples, idle,  # noqa: E402
                            settings_values, similarity, wait_for)

CMAKE = BUILD = ARTEFACTS = None
TOTAL_SUFFIX = " bytes free needed to uncompress"

# The main window's layout: name -> (left, top, width, height) in the client area.
MAIN_LAYOUT = {
    "Image4": (456, 136, 105, 25),
    "Image1": (30, 352, 75, 17),
    "Image3": (472, 352, 105, 17),
    "DirectoryListBox1": (31, 185, 262, 136),
    "FileListBox1": (317, 183, 260, 97),
    "DriveComboBox1": (316, 281, 261, 19),
    "FilterComboBox1": (316, 300, 261, 21),
    "ZipList": (23, 374, 561, 150),
    "Edit1": (252, 137, 199, 21),
}
ABOUT_LAYOUT = {
    "Image1": (0, 0, 350, 303),
    "Button1": (115, 224, 121, 33),
}


class Image:
    """A screenshot's pixels, read once through ImageMagick as binary PPM."""

    def __init__(self, path):
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = data[header.end():]

    def __call__(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


def is_white(rgb):
    return min(rgb) >= 235


def is_green(rgb):
    r, g, b = rgb
    return g > r + 20 and g > b + 20


class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="desktop-test-prefix-")
        result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix], capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.program = os.path.join(cls.prefix, "bin", "bindlestow")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="desktop-test-")
        self.work = os.path.join(self.tmp, "work")
        self.archives = os.path.join(self.work, "archives")
        self.config = os.path.join(self.tmp, "config")
        self.target = os.path.join(self.tmp, "chosen", "unzipped")
        os.makedirs(self.archives)
        os.makedirs(self.config)
        os.makedirs(os.path.join(self.work, "other"))
        shutil.copy(os.path.join(self.prefix, "share", "bindlestow", "Zazeza.wav"), self.work)
        self.members = self.make_archives()
        with open(os.path.join(self.archives, "notes.txt"), "w") as f:
            f.write("notes to be zipped\n" * 40)
        self.display = Display(self.tmp)
        self.sound = SoundCapture(self.tmp)
        self.env = dict(self.display.env)
        self.env.update(self.sound.env)
        os.makedirs(ARTEFACTS, exist_ok=True)

    def tearDown(self):
        self.sound.close()
        self.display.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make_archives(self):
        """a.zip by Info-ZIP zip, b.zip by python: {archive: {member: bytes}}."""
        source = os.path.join(self.tmp, "src")
        os.makedirs(os.path.join(source, "sub"))
        alpha, beta = b"alpha line\n" * 300, b"beta\n" * 1000
        with open(os.path.join(source, "alpha.txt"), "wb") as f:
            f.write(alpha)
        with open(os.path.join(source, "sub", "beta.txt"), "wb") as f:
            f.write(beta)
        subprocess.run(["zip", "-q", "-X", os.path.join(self.archives, "a.zip"), "alpha.txt", "sub/beta.txt"],
                       cwd=source, check=True)
        gamma = bytes(range(256)) * 40
        with zipfile.ZipFile(os.path.join(self.archives, "b.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("gamma.bin", gamma)
        return {"a.zip": {"alpha.txt": alpha, "sub/beta.txt": beta}, "b.zip": {"gamma.bin": gamma}}

    # -- driving the window ------------------------------------------------------

    def start(self):
        program = Program(self.program, self.work, self.config, self.env)
        program.wait_state("the main window, active", lambda s: s.main() and s.main()["active"], 60)
        return program

    # -- the flow --------------------------------------------------------------------

    def test_a_user_session_from_an_empty_store_to_a_restored_one(self):
        program = self.start()
        ui = Driver(self.display, program)
        with program:
            state = program.state()
            self.assertEqual(state.message_boxes(), [])
            self.assertEqual(os.path.realpath(state.cwd), os.path.realpath(self.work))
            # The first start plays the cue (Play Sound defaults to true), whole: as long
            # as the file's sound, and its samples (the server doubles the rate).
            cue, rate = cue_samples(os.path.join(self.work, "Zazeza.wav"))
            first, last = wait_for("the start-up cue", lambda: self.sound.finished_sounds(), 20)[0]
            self.assertAlmostEqual((last - first + 1) / SoundCapture.RATE, len(cue) / rate, delta=0.03)
            self.assertGreater(similarity(self.sound.left_channel(first, last), cue, SoundCapture.RATE // rate),
                               0.95)
            self.check_main_window_screenshot(program)

            # Open the archives folder with one click in the folder list.
            ui.click_row("DirectoryListBox1", "archives")
            state = program.wait_state("the archives folder", lambda s: s.widget("FileListBox1")["rows"] ==
                                       [["a.zip"], ["b.zip"]], 20)
            self.assertEqual(os.path.realpath(state.cwd), os.path.realpath(self.archives))

            # Each name has its glyph before it: a light page drawn where the name would
            # otherwise begin, the name's dark letters after it.
            x, y, w, h = state.widget("FileListBox1")["global"]
            row_y = state.widget("FileListBox1")["rowPoints"][0][1]
            shot = Image(self.display.screenshot(os.path.join(ARTEFACTS, "file-list-row.png"), (x, row_y - 7, 60, 14)))
            grey = [[sum(shot(gx, gy)) // 3 for gy in range(14)] for gx in range(60)]
            glyph, name = grey[2:20], grey[20:60]
            self.assertGreater(sum(1 for column in glyph for v in column if 100 < v < 245), 10)
            self.assertTrue(all(v >= 100 for column in glyph for v in column))
            self.assertTrue(any(v < 100 for column in name for v in column))

            # The file list on the keyboard and the mouse, as a desktop list box: a click on
            # its empty part gives it the focus; Home selects the current (first) name,
            # Down the next, Shift+Up both; a right click keeps them and opens the popup,
            # as the Menu key does; the folder list opens nothing on the right or middle
            # button.
            x, y, w, h = state.widget("FileListBox1")["global"]
            self.display.click((x + w // 2, y + h - 8))
            state = program.wait_state("the file list focused", lambda s: s.widget("FileListBox1")["focus"], 20)
            self.assertEqual(state.widget("FileListBox1")["current"], 0)
            self.assertEqual(state.text("Label2"), "")
            for keys, selected, label, rows in [
                    (("Home",), [0], "1 Item Selected", 2),
                    (("Down",), [1], "1 Item Selected", 1),
                    (("shift+Up",), [0, 1], "2 Items Selected", 3)]:
                self.display.key(*keys)
                program.wait_state("%s selects %s" % (keys, selected), lambda s: s.widget("FileListBox1")["selected"]
                                   == selected and s.text("Label2") == label
                                   and len(s.widget("ZipList")["rows"]) == rows, 20)
            points = program.state().widget("FileListBox1")["rowPoints"]
            for open_popup in (lambda: self.display.click(points[1], button=3), lambda: self.display.key("Menu")):
                open_popup()
                state = program.wait_state("the popup", lambda s: s.window(name="PopupMenu2") is not None, 20)
                self.assertEqual(state.widget("FileListBox1")["selected"], [0, 1])
                self.display.key("Escape")
                program.wait_state("the popup closed", lambda s: s.window(name="PopupMenu2") is None, 20)
            work_row = program.state().widget("DirectoryListBox1")["rowPoints"][-2]
            for button in (3, 2):
                self.display.click(work_row, button=button)
            # Then the file list's popup again: input is handled in order, so once it
            # shows, so were the two clicks, and they opened and changed nothing.
            self.display.click(points[1], button=3)
            state = program.wait_state("the popup after the clicks",
                                       lambda s: s.window(name="PopupMenu2") is not None, 20)
            self.assertEqual(sorted(w["name"] for w in state.windows), ["Form1", "PopupMenu2"])
            self.assertEqual(os.path.realpath(state.cwd), os.path.realpath(self.archives))
            self.assertEqual(state.widget("FileListBox1")["selected"], [0, 1])
            self.display.key("Escape")
            program.wait_state("the popup closed", lambda s: s.window(name="PopupMenu2") is None, 20)
            self.assertNotIn("QPainter", program.output())  # no painting on a null device

            # Click a.zip, Ctrl-click b.zip: label, rows, total.
            ui.click_row("FileListBox1", "a.zip")
            program.wait_state("one selected", lambda s: s.text("Label2") == "1 Item Selected", 20)
            ui.click_row("FileListBox1", "b.zip", modifiers=("ctrl",))
            state = program.wait_state("two selected", lambda s: s.text("Label2") == "2 Items Selected"
                                       and len(s.widget("ZipList")["rows"]) == 3, 20)
            self.assertEqual(state.widget("FileListBox1")["selected"], [0, 1])
            rows = state.widget("ZipList")["rows"]
            expected = [(name, len(data)) for archive in ("a.zip", "b.zip")
                        for name, data in self.members[archive].items()]
            self.assertEqual([(row[8], int(re.sub(r"\D", "", row[4]))) for row in rows], expected)
            total = state.text("Label3")
            self.assertTrue(total.endswith(TOTAL_SUFFIX), total)
            self.assertEqual(int(re.sub(r"\D", "", total[: -len(TOTAL_SUFFIX)])), sum(n for _, n in expected))
            self.assertEqual(state.message_boxes(), [])

            # The target, through the browse area and its folder dialog: a new folder.
            ui.click_widget("Image4")
            state = program.wait_state("the folder dialog", lambda s: s.widget("FolderName") is not None, 20)
            ui.click_widget("FolderName")
            self.display.key("ctrl+a")
            self.display.type(self.target)
            program.wait_state("the typed name", lambda s: s.text("FolderName") == self.target, 20)
            self.display.key("Return")
            # A click reaches the question once the window manager has placed it and
            # given it the focus.
            state = program.wait_state("the create question, active",
                                       lambda s: s.window(name="CreateQuestion") is not None
                                       and s.window(name="CreateQuestion")["active"], 20)
            ui.press(state.window(name="CreateQuestion"), "Yes")
            program.wait_state("the target box", lambda s: s.text("Edit1") == self.target
                               and s.widget("FolderName") is None, 20)
            self.assertTrue(os.path.isdir(self.target))

            # Actions > Unzip: the files on disk, the cue again.
            heard = self.sound.loud_frames()
            ui.menu_command("Actions1", "Unzip1")
            wait_for("the extracted files", lambda: os.path.isfile(os.path.join(self.target, "gamma.bin")), 30)
            program.wait_state("the window back", idle, 30)
            for archive in ("a.zip", "b.zip"):
                for name, data in self.members[archive].items():
                    with open(os.path.join(self.target, name), "rb") as f:
                        self.assertEqual(f.read(), data, name)
            wait_for("the cue of the unzip", lambda: self.sound.loud_frames() > heard + 2000, 20)
            self.sound.save(os.path.join(ARTEFACTS, "captured-cue.wav"))

            # Zip a text file: all files shown, notes.txt alone selected.
            ui.click_widget("FilterComboBox1")
            state = program.wait_state("the filter list", lambda s: any(
                w["class"] != "TForm1" and any("All files" in r[0] for v in w["widgets"] for r in v.get("rows", []))
                for w in s.windows), 15)
            popup = next(w for w in state.windows if w["class"] != "TForm1")
            view = next(v for v in popup["widgets"] if v.get("rows"))
            texts = [r[0] for r in view["rows"]]
            self.display.click(view["rowPoints"][next(i for i, t in enumerate(texts) if "All files" in t)])
            program.wait_state("all files", lambda s: ["notes.txt"] in s.widget("FileListBox1")["rows"], 20)
            ui.click_row("FileListBox1", "notes.txt")
            program.wait_state("notes.txt selected", lambda s: s.text("Label2") == "1 Item Selected", 20)
            ui.menu_command("Actions1", "Zip1")
            archive = os.path.join(self.target, "notes.zip")
            wait_for("notes.zip", lambda: os.path.isfile(archive), 30)
            program.wait_state("the window back", idle, 30)
            check = subprocess.run(["unzip", "-t", archive], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout)
            self.assertIn("notes.txt", check.stdout)

            # Change what the next start must restore: panel up, overwrite off.
            ui.click_widget("Image1")
            program.wait_state("a shorter list", lambda s: s.widget("ZipList")["rect"][3] == 125, 20)
            ui.menu_command("Options1", "Overwrite1")
            program.wait_state("overwrite off", lambda s: s.action("Overwrite1")["checked"] is False, 20)
            self.check_about_box_screenshot(program, ui)

            # File > Exit writes the seven values.
            ui.menu_command("myMenu", "myMenuExit")
            self.assertEqual(program.wait_exit(), 0, program.output())
        values = settings_values(self.config)
        self.assertEqual(values, {
            ("Directory", "Last Directory"): os.path.realpath(self.archives),
            ("Directory", "Last Target"): self.target,
            ("Options", "Preview Contents"): "true",
            ("Options", "Zip Preview"): "true",
            ("Options", "Overwrite OK"): "false",
            ("Options", "Play Sound"): "true",
            ("Options", "List Height"): "125",
        })

        # The next start restores them.
        with self.start() as program:
            state = program.state()
            self.assertEqual(os.path.realpath(state.cwd), os.path.realpath(self.archives))
            self.assertEqual(state.text("Edit1"), self.target)
            self.assertEqual(state.widget("ZipList")["rect"][3], 125)
            marks = dict((name, state.action(name)["checked"])
                         for name in ("PreviewZipFileContents1", "ZipPreview", "Overwrite1", "PlaySound1"))
            self.assertEqual(marks, {"PreviewZipFileContents1": True, "ZipPreview": True, "Overwrite1": False,
                                     "PlaySound1": True})
            program.close()
            self.assertEqual(program.wait_exit(), 0, program.output())

    def test_folders_kept_byte_for_byte_and_names_used_exactly(self):
        """A folder that vanished leaves the folder list on the folder shown; a folder and
        a target whose names are not UTF-8 survive a restart, and an unzip lands in that
        very target; " a.zip" and "a.zip" side by side each act on themselves."""
        folder = os.path.join(os.fsencode(self.work), b"d\xe9p")
        target = os.path.join(os.fsencode(self.tmp), b"t\xe9 out")
        os.makedirs(folder)
        for name, member in ((b" a.zip", "from-blank.txt"), (b"a.zip", "from-plain.txt")):
            with open(os.path.join(folder, name), "wb") as f, zipfile.ZipFile(f, "w") as z:
                z.writestr(member, member)
        # The target as the store keeps such a name: the stray byte as \xdcNN.
        with open(os.path.join(self.config, "Bindlestow.ini"), "wb") as f:
            f.write(b"[Directory]\nLast Target=" + os.fsencode(self.tmp) + b"/t\\xdce9 out\n"
                    b"[Options]\nPlay Sound=false\n")
        gone = os.path.join(self.work, "gone")
        os.makedirs(gone)
        with self.start() as program:
            ui = Driver(self.display, program)
            # A folder that vanished: after the error box the folder list highlights the
            # folder whose files the file list shows.
            os.rmdir(gone)
            ui.click_row("DirectoryListBox1", "gone")
            # A click reaches the box once the window manager has placed it and given it
            # the focus.
            state = program.wait_state("the error box, active",
                                       lambda s: s.message_boxes() and s.message_boxes()[0]["active"], 20)
            folders = state.widget("DirectoryListBox1")
            self.assertEqual(folders["rows"][folders["current"]], ["work"])
            self.assertEqual(folders["selected"], [folders["current"]])
            ui.press(state.message_boxes()[0], "OK")
            program.wait_state("the error box closed", lambda s: not s.message_boxes(), 20)
            ui.click_row("DirectoryListBox1", "d\\xE9p")
            program.wait_state("the folder", lambda s: bytes.fromhex(s.data["cwdBytes"]) == folder, 20)
            program.close()
            self.assertEqual(program.wait_exit(), 0, program.output())
        with open(os.path.join(self.config, "Bindlestow.ini"), "rb") as f:
            stored = f.read()
        self.assertIn(b"Last Directory=" + os.fsencode(self.work) + b"/d\\xdce9p\n", stored)
        self.assertIn(b"Last Target=" + os.fsencode(self.tmp) + b"/t\\xdce9 out\n", stored)

        with self.start() as program:
            ui = Driver(self.display, program)
            state = program.state()
            self.assertEqual(bytes.fromhex(state.data["cwdBytes"]), folder)
            self.assertEqual([r[0] for r in state.widget("FileListBox1")["rows"]], [" a.zip", "a.zip"])
            for name, member in ((" a.zip", "from-blank.txt"), ("a.zip", "from-plain.txt")):
                ui.click_row("FileListBox1", name)
                program.wait_state(name + " listed", lambda s: [r[8] for r in s.widget("ZipList")["rows"]]
                                   == [member], 20)
                ui.menu_command("Actions1", "Unzip1")
                wait_for(member, lambda: os.path.isfile(os.path.join(target, os.fsencode(member))), 30)
                program.wait_state("the window back", idle, 30)
            self.assertEqual(sorted(os.listdir(target)), [b"from-blank.txt", b"from-plain.txt"])
            program.close()
            self.assertEqual(program.wait_exit(), 0, program.output())

    # -- screenshots -----------------------------------------------------------------

    def check_main_window_screenshot(self, program):
        state = program.state()
        main = state.main()
        for name, rect in MAIN_LAYOUT.items():
            self.assertEqual(tuple(state.widget(name)["rect"]), rect, name)
        cx, cy, cw, ch = main["client"]
        self.assertEqual((cw, ch), (609, 549))
        # Fixed size; the title bar asks for minimise and close, no maximise.
        functions, fixed = self.display.window_hints(program.process.pid, "Bindlestow")
        self.assertTrue(fixed)
        self.assertTrue({"MINIMIZE", "CLOSE"} <= functions, functions)
        self.assertNotIn("MAXIMIZE", functions)
        shot = Image(self.display.screenshot(os.path.join(ARTEFACTS, "main-window.png"), main["frame"]))
        fx, fy = main["frame"][:2]

        def at(x, y):  # a point of the client area in the screenshot
            return shot(cx - fx + x, cy - fy + y)

        # Inside each list and box: its white field; just outside: the green picture.
        for name in ("DirectoryListBox1", "FileListBox1", "ZipList", "Edit1"):
            x, y, w, h = MAIN_LAYOUT[name]
            inside = (x + w - 12, y + h - 6) if name != "Edit1" else (x + w - 8, y + h // 2)
            with self.subTest(control=name):
                self.assertTrue(is_white(at(*inside)), "%s at %s: %s" % (name, inside, at(*inside)))
        for where in [(12, 200), (300, 250), (596, 250), (200, 345), (300, 540), (160, 120)]:
            with self.subTest(picture=where):
                self.assertTrue(is_green(at(*where)), "%s: %s" % (where, at(*where)))
        # The drawn captions under the three click areas are not the plain ground.
        for name in ("Image4", "Image1", "Image3"):
            x, y, w, h = MAIN_LAYOUT[name]
            colours = {at(x + dx, y + h // 2) for dx in range(2, w - 2, 3)}
            with self.subTest(caption=name):
                self.assertGreater(len(colours), 3, name)

    def check_about_box_screenshot(self, program, ui):
        ui.menu_command("Help1", "myMenuAbout")
        state = program.wait_state("the About box", lambda s: s.window(title="About") is not None, 20)
        about = state.window(title="About")
        self.assertEqual(about["client"][2:], [350, 303])
        for name, rect in ABOUT_LAYOUT.items():
            widget = state.widget(name, about)
            self.assertIsNotNone(widget, name)
            self.assertEqual(tuple(widget["rect"]), rect, name)
        self.assertFalse(state.main()["active"])
        functions, fixed = self.display.window_hints(program.process.pid, "About")
        self.assertTrue(fixed)
        self.assertIn("CLOSE", functions)
        self.assertFalse({"MINIMIZE", "MAXIMIZE"} & functions, functions)
        shot = Image(self.display.screenshot(os.path.join(ARTEFACTS, "about-box.png"), about["frame"]))
        fx, fy = about["frame"][:2]
        cx, cy = about["client"][:2]

        def at(x, y):
            return shot(cx - fx + x, cy - fy + y)

        # The green panel of the picture around the texts; the grey face of Return.
        for where in [(40, 60), (300, 100), (60, 230)]:
            self.assertTrue(is_green(at(*where)), "%s: %s" % (where, at(*where)))
        face = at(115 + 10, 224 + 16)
        self.assertFalse(is_green(face), face)
        self.assertLess(max(face) - min(face), 30, face)
        # Each label's text darkens some pixels of its row.
        for label, (x, y, w, h) in {"Label2": (110, 64, 122, 16), "Label3": (97, 184, 157, 13),
                                    "Label4": (98, 120, 148, 16)}.items():
            darkest = min(sum(at(x + dx, y + h // 2)) for dx in range(0, w, 2))
            with self.subTest(label=label):
                self.assertLess(darkest, 200, label)
        # Minimised anyway (the window manager can): a click on the blocked main window
        # brings the box back to the front, restored and active.
        box = self.display.xdotool("search", "--sync", "--all", "--onlyvisible", "--pid", program.process.pid,
                                   "--name", "^About$").split()[0]
        self.display.xdotool("windowminimize", "--sync", box)
        program.wait_state("the About box minimised", lambda s: s.window(title="About")["minimized"], 20)
        mx, my, mw, mh = state.main()["client"]
        self.display.click((mx + 300, my + 40))
        program.wait_state("the About box back", lambda s: not s.window(title="About")["minimized"]
                           and s.window(title="About")["active"], 20)
        self.display.key("Escape")
        program.wait_state("the About box closed", lambda s: s.window(title="About") is None
                           and s.main()["active"], 20)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    ARTEFACTS = os.path.abspath(sys.argv.pop(3))
    BUILD = os.path.abspath(sys.argv.pop(2))
    CMAKE = sys.argv.pop(1)
    harness.main()
