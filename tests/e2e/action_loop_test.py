#!/usr/bin/env python3
"""The action loop of the installed program in a real X server with a window
manager, driven by real input: Cancel on one long unzip after another while the
main window is disabled (button, Esc, the window's close), the progress window
staying where it was; the engine's report window after a failed unzip or zip
(an archive that is not a zip, a target that cannot be written, a full file
system); "Yes to All" holding across two archives and forgotten by the next
command; the keyboard focus coming back after every action, box and question.

usage: action_loop_test.py CMAKE BUILD_FOLDER
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bindlestow_run import Display, Driver, Program, Timeout, idle, wait_for  # noqa: E402

CMAKE = BUILD = None
ENCRYPTED_ARCHIVES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "encrypted_archives.py")
BIG_MEMBER = 16 << 20
BIG_MEMBERS = 256


def files_below(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, n), folder) for n in names]
    return sorted(found)


def noise(size, seed):
    import random
    return random.Random(seed).randbytes(size)


def zeros_zip(path, count, size):
    """A zip of `count` members big00.bin, big01.bin ... of `size` zero bytes each, deflated: one
    member compressed, its bytes written `count` times with the records around them."""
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


class ActionLoopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="action-loop-")
        prefix = os.path.join(cls.tmp, "prefix")
        result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.program = os.path.join(prefix, "bin", "bindlestow")
        cls.display = Display(cls.tmp)
        # 4 GiB of zeros in 256 members: far longer to write out than a cancel takes to
        # arrive, even on a fast idle machine; quick to make.
        cls.big = os.path.join(cls.tmp, "big.zip")
        zeros_zip(cls.big, BIG_MEMBERS, BIG_MEMBER)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp)
        self.archives = os.path.join(self.dir, "archives")
        os.makedirs(self.archives)
        self.mounts = []
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.__exit__(None, None, None)
        for mount in reversed(self.mounts):
            subprocess.run(["umount", "-l", mount], check=False)

    def archive(self, name, members):
        path = os.path.join(self.archives, name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for member, data in members.items():
                z.writestr(member, data)
        return path

    def mount_tmpfs(self, name, size, read_only=False):
        harness.needs_root(self, "mounting a small file system")
        point = os.path.join(self.dir, name)
        os.makedirs(point)
        options = "size=%d" % size + (",ro" if read_only else "")
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", point], check=True)
        self.mounts.append(point)
        return point

    def start(self, target, overwrite=True):
        config = os.path.join(self.dir, "config-%d" % len(self.programs))
        os.makedirs(config)
        with open(os.path.join(config, "Bindlestow.ini"), "w") as f:
            f.write("[Options]\nPlay Sound=false\nOverwrite OK=%s\n[Directory]\nLast Directory=%s\n"
                    "Last Target=%s\n" % ("true" if overwrite else "false", self.archives, target))
        program = Program(self.program, self.dir, config, self.display.env,
                          log_name="program-%d.log" % len(self.programs))
        self.programs.append(program)
        program.wait_state("the main window, active", lambda s: s.main() and s.main()["active"], 60)
        return program, Driver(self.display, program)

    def select(self, program, ui, names):
        ui.click_row("FileListBox1", names[0])
        for name in names[1:]:
            ui.click_row("FileListBox1", name, modifiers=("ctrl",))
        label = "1 Item Selected" if len(names) == 1 else "%d Items Selected" % len(names)
        program.wait_state("the selection", lambda s: s.text("Label2") == label
                           and s.widget("FileListBox1")["selected"] and not s.busy, 30)

    def back(self, program, what="the window back"):
        """Waits for the main window back from an action, with the focus where it was."""
        seen = []

        def check(state):
            seen[:] = [state]
            return idle(state) and state.main()["active"] and len(state.windows) == 1 \
                and state.data["focus"] == "FileListBox1"
        try:
            return program.wait_state(what, check, 30)
        except Timeout:
            last = seen[0] if seen else None
            raise AssertionError("%s: last seen focus %r, active %r, windows %r" % (
                what, last and last.data["focus"], last and last.data["activeWindow"],
                last and [(w["name"], w["title"], w["active"]) for w in last.windows]))

    def report(self, program):
        state = program.wait_state("the report window", lambda s: s.window(name="EngineReport")
                                   and s.window(name="EngineReport")["active"], 60)
        window = state.window(name="EngineReport")
        self.assertTrue(state.main()["enabled"])
        self.assertEqual(state.main()["title"], "Bindlestow")
        return window, state.widget("ReportText", window)["text"].split("\n")

    # -- Cancel ------------------------------------------------------------------------

    def test_cancel_works_on_each_long_unzip_of_a_session(self):
        shutil.copy(self.big, self.archives)
        target = os.path.join(self.dir, "target")
        os.makedirs(target)
        program, ui = self.start(target)
        self.select(program, ui, ["big.zip"])
        places = []
        for how in ("button", "Escape", "close"):
            with self.subTest(cancel=how):
                ui.menu_command("Actions1", "Unzip1")
                state = program.wait_state("the progress window", lambda s: s.window(name="EngineProgress")
                                           and s.window(name="EngineProgress")["active"], 30)
                progress = state.window(name="EngineProgress")
                self.assertFalse(state.main()["enabled"])
                self.assertTrue(state.widget("ProgressCancel", progress)["enabled"])
                places.append(progress["client"][:2])
                if how == "button":
                    ui.press(progress, "Cancel")
                elif how == "Escape":
                    self.display.key("Escape")
                else:  # the close box: the last button of the title bar, at its right end
                    fx, fy, fw, _ = progress["frame"]
                    title = progress["client"][1] - fy
                    self.display.click((fx + fw - title // 2 - 2, fy + title // 2))
                self.back(program, "the window back after the cancel")
                left = files_below(target)
                self.assertLess(len(left), BIG_MEMBERS, "the cancel came too late to show anything")
                for name in left:  # whole members only: nothing half-written, no temporary file
                    self.assertRegex(name, r"^big\d{2,3}\.bin$")
                    self.assertEqual(os.path.getsize(os.path.join(target, name)), BIG_MEMBER, name)
        self.assertEqual(places, [places[0]] * 3)  # each progress window where the first was
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())

    # -- the report window ---------------------------------------------------------------

    def test_report_names_a_non_zip_and_an_unwritable_target_and_text_can_be_copied(self):
        self.archive("good.zip", {"a.txt": b"a"})
        with open(os.path.join(self.archives, "notes.zip"), "wb") as f:
            f.write(b"these are notes, not an archive\n")
        target = self.mount_tmpfs("read-only", 1 << 20, read_only=True)
        program, ui = self.start(target)
        self.select(program, ui, ["good.zip", "notes.zip"])
        ui.menu_command("Actions1", "Unzip1")
        window, lines = self.report(program)
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("good.zip: "), lines)
        self.assertEqual(lines[1], "notes.zip: not a zip archive")
        # The text can be selected and copied.
        ui.click_widget("ReportText", "EngineReport")
        self.display.key("ctrl+a")
        program.wait_state("the text selected", lambda s: s.widget("ReportText")["selectedText"]
                           == "\n".join(lines), 20)
        ui.press(window, "OK")
        self.back(program)

        # The zip of an archive into the same target: its own report.
        self.select(program, ui, ["good.zip"])
        ui.menu_command("Actions1", "Zip1")
        window, lines = self.report(program)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("good.zip: "), lines)
        self.display.key("Return")
        self.back(program)
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())

    def test_report_after_a_full_file_system_and_none_after_success(self):
        self.archive("big3.zip", {"first.txt": b"fits\n", "noise.bin": noise(3 << 20, 7)})
        self.archive("small.zip", {"small.txt": b"small\n"})
        target = self.mount_tmpfs("small", 1 << 20)
        program, ui = self.start(target)
        self.select(program, ui, ["small.zip"])
        ui.menu_command("Actions1", "Unzip1")
        self.back(program)  # no report after a success
        self.assertEqual(files_below(target), ["small.txt"])

        self.select(program, ui, ["big3.zip"])
        ui.menu_command("Actions1", "Unzip1")
        window, lines = self.report(program)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("big3.zip: ") and "disk full" in lines[0], lines)
        self.assertNotIn("noise.bin", files_below(target))
        self.display.key("Return")
        self.back(program)
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())

    # -- "to All" ------------------------------------------------------------------------

    def test_yes_to_all_holds_across_the_archives_of_one_command_only(self):
        self.archive("a.zip", {"a1.txt": b"new", "a2.txt": b"new"})
        self.archive("b.zip", {"b1.txt": b"new"})
        target = os.path.join(self.dir, "target")
        os.makedirs(target)

        def old():
            for name in ("a1.txt", "a2.txt", "b1.txt"):
                with open(os.path.join(target, name), "wb") as f:
                    f.write(b"old")

        def contents():
            found = []
            for name in ("a1.txt", "a2.txt", "b1.txt"):
                with open(os.path.join(target, name), "rb") as f:
                    found.append(f.read())
            return found

        program, ui = self.start(target, overwrite=False)
        self.select(program, ui, ["a.zip", "b.zip"])
        for answer, expected in (("Yes to All", b"new"), ("No to All", b"old")):
            with self.subTest(answer=answer):
                old()
                ui.menu_command("Actions1", "Unzip1")
                state = program.wait_state("the question", lambda s: s.window(name="OverwriteQuestion")
                                           and s.window(name="OverwriteQuestion")["active"], 30)
                question = state.window(name="OverwriteQuestion")
                self.assertIn("a1.txt", state.widget("qt_msgbox_label", question)["text"])
                ui.press(question, answer)
                # No second question, for a2.txt or for b.zip's b1.txt.
                state = self.back(program)
                self.assertEqual(contents(), [expected] * 3)
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())

    # -- the password question -----------------------------------------------------------

    def test_password_question_wrong_then_right_and_kept_for_the_next_archive(self):
        source = os.path.join(self.dir, "src")
        os.makedirs(source)
        secret, note = b"secret text\n" * 2000, b"a note\n"
        for name, data in (("secret.txt", secret), ("note.txt", note)):
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        for kind, archive, name in (("aes256", "a.zip", "secret.txt"), ("zipcrypto", "b.zip", "note.txt")):
            subprocess.run([sys.executable, ENCRYPTED_ARCHIVES, "make", kind, os.path.join(self.archives, archive),
                            "right words", "--refuse", "wrong", name], cwd=source, check=True)
        target = os.path.join(self.dir, "target")
        os.makedirs(target)
        program, ui = self.start(target)
        self.select(program, ui, ["a.zip", "b.zip"])
        # The listing needs no password: the encrypted members are marked.
        state = program.wait_state("the listing", lambda s: len(s.widget("ZipList")["rows"]) == 2, 20)
        self.assertEqual([row[7][6] for row in state.widget("ZipList")["rows"]], ["*", "*"])

        ui.menu_command("Actions1", "Unzip1")
        for typed, wrong in (("wrong", False), ("right words", True)):
            state = program.wait_state("the password question", lambda s: s.window(name="PasswordQuestion")
                                       and s.window(name="PasswordQuestion")["active"]
                                       and s.widget("PasswordText", s.window(name="PasswordQuestion"))["text"]
                                       .startswith("Wrong password") == wrong, 30)
            question = state.window(name="PasswordQuestion")
            self.assertIn("secret.txt", state.widget("PasswordText", question)["text"])
            self.assertIn("a.zip", state.widget("PasswordText", question)["text"])
            self.assertFalse(state.main()["enabled"])
            self.assertTrue(state.widget("Password", question)["focus"])
            self.display.type(typed)
            state = program.wait_state("the typed password", lambda s: s.window(name="PasswordQuestion") and len(
                s.widget("Password", s.window(name="PasswordQuestion"))["text"]) == len(typed), 20)
            self.assertNotIn(typed, state.widget("Password", question)["text"])  # echo off
            ui.press(question, "OK")
        # The password that worked opens b.zip too: no third question.
        self.back(program)
        self.assertEqual(files_below(target), ["note.txt", "secret.txt"])
        with open(os.path.join(target, "secret.txt"), "rb") as f:
            self.assertEqual(f.read(), secret)
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())

    # -- focus ---------------------------------------------------------------------------

    def test_a_keyboard_only_user_goes_on_after_every_action_and_box(self):
        self.archive("a.zip", {"a.txt": b"a"})
        self.archive("b.zip", {"b.txt": b"b"})
        target = os.path.join(self.dir, "target")
        os.makedirs(target)
        program, ui = self.start(target)
        ui.click_row("FileListBox1", "b.zip")
        program.wait_state("b.zip selected", lambda s: s.text("Label2") == "1 Item Selected", 20)

        self.display.key("ctrl+a")
        program.wait_state("both selected", lambda s: s.text("Label2") == "2 Items Selected", 20)
        self.display.key("alt+a", "u")
        wait_for("the unzipped files", lambda: files_below(target) == ["a.txt", "b.txt"], 30)
        self.back(program, "the focus back after the unzip")

        self.display.key("Home")
        program.wait_state("the first row alone", lambda s: s.text("Label2") == "1 Item Selected", 20)
        self.display.key("alt+a", "z")
        wait_for("the new archive", lambda: os.path.exists(os.path.join(target, "a.zip")), 30)
        self.back(program, "the focus back after the zip")

        # The About box, and a message box.
        self.display.key("alt+h", "a")
        program.wait_state("the About box", lambda s: s.window(title="About") and s.window(title="About")["active"], 20)
        self.display.key("Escape")
        self.back(program, "the focus back after the About box")
        self.display.key("ctrl+space")  # nothing selected now: the total's and the listing's messages
        for text in ("You must select at least one file to total.", "You must select at least one file to preview.",
                     None, "You must select a file to unzip."):
            if text is None:
                self.back(program, "the focus back after the messages")
                self.display.key("alt+a", "u")
                continue
            program.wait_state(text, lambda s: [b for b in s.message_boxes() if b["active"] and
                                                s.widget("qt_msgbox_label", b)["text"] == text], 20)
            self.display.key("Return")
        self.back(program, "the focus back after the error box")

        # The folder dialog from the browse area, cancelled.
        ui.click_widget("Image4")
        program.wait_state("the folder dialog", lambda s: s.widget("FolderName") is not None
                           and not s.main()["active"], 20)
        self.display.key("Escape")
        self.back(program, "the focus back after the folder dialog")
        program.close()
        self.assertEqual(program.wait_exit(), 0, program.output())


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv.pop(2))
    CMAKE = sys.argv.pop(1)
    harness.main()
