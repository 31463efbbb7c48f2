#!/usr/bin/env python3
"""cmake --install into a temporary prefix, then the installed program and cli run
from other working folders: the engine libraries are found beside the executables,
the desktop entry starts the program where its sound cue lies, uninstalling by the
install manifest leaves nothing behind.

usage: install_test.py CMAKE BUILD_FOLDER
"""
import configparser
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bindlestow_run import Program, settings_values  # noqa: E402

CMAKE = BUILD = None
OFFSCREEN = {"QT_QPA_PLATFORM": "offscreen", "SDL_AUDIODRIVER": "dummy"}


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="install-test-")
        cls.prefix = os.path.join(cls.tmp.name, "prefix")
        cls.manifest = os.path.join(cls.tmp.name, "install_manifest.txt")
        result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix], capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        # Keep this install's own manifest: another install of the build folder rewrites it.
        with open(os.path.join(BUILD, "install_manifest.txt")) as f:
            cls.installed = [line for line in f.read().splitlines() if line]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def under(self, *parts):
        return os.path.join(self.prefix, *parts)

    def folder(self, name):
        path = os.path.join(self.tmp.name, name)
        os.makedirs(path, exist_ok=True)
        return path

    def test_the_files_land_in_their_places(self):
        programs = self.under("lib", "bindlestow")
        for name in ["bindlestow", "bindlestow-cli"]:
            with self.subTest(name):
                link = self.under("bin", name)
                self.assertTrue(os.path.islink(link))
                self.assertFalse(os.path.isabs(os.readlink(link)), "the link must survive moving the prefix")
                self.assertEqual(os.path.realpath(link), os.path.join(programs, name))
                self.assertTrue(os.access(link, os.X_OK))
        for engine in ["libdunzip.so", "libdzip.so"]:
            self.assertTrue(os.path.isfile(os.path.join(programs, engine)), engine)
        with open(self.under("share", "bindlestow", "Zazeza.wav"), "rb") as f:
            head = f.read(12)
        self.assertEqual((head[:4], head[8:12]), (b"RIFF", b"WAVE"))
        with open(self.under("share", "icons", "hicolor", "32x32", "apps", "bindlestow.png"), "rb") as f:
            png = f.read(24)
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", png[16:24]), (32, 32))
        self.assertEqual(sorted(self.installed), sorted(
            os.path.join(folder, name) for folder, _, names in os.walk(self.prefix) for name in names))

    def test_the_desktop_entry_starts_the_program_beside_its_sound_cue(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.under("share", "applications", "bindlestow.desktop"))
        desktop = entry["Desktop Entry"]
        self.assertEqual(desktop["Type"], "Application")
        self.assertEqual(desktop["Name"], "Bindlestow")
        self.assertEqual(desktop["Exec"], "bindlestow %F")  # files given by the desktop are opened
        self.assertEqual(desktop["Icon"], "bindlestow")
        self.assertTrue(os.path.isfile(os.path.join(desktop["Path"], "Zazeza.wav")))

        # Started as the launcher starts it: the cue is found, no error box, and the
        # window opens on that folder; the close writes the seven settings.
        config = self.folder("config-launcher")
        with Program(self.under("bin", "bindlestow"), desktop["Path"], config, OFFSCREEN) as program:
            state = program.state()
            self.assertEqual(state.message_boxes(), [])
            self.assertEqual(state.main()["title"], "Bindlestow")
            self.assertEqual(os.path.realpath(state.cwd), os.path.realpath(desktop["Path"]))
            self.assertTrue(state.text("Label1").endswith("/Zazeza.wav"))
            program.close()
            self.assertEqual(program.wait_exit(), 0, program.output())
        self.assertEqual(len(settings_values(config)), 7)

    def test_the_installed_program_and_cli_run_from_another_folder(self):
        work = self.folder("work")
        with zipfile.ZipFile(os.path.join(work, "sample.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("inside.txt", b"inside\n" * 50)
        listed = subprocess.run([self.under("bin", "bindlestow-cli"), "list", "sample.zip"], cwd=work,
                                capture_output=True, text=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stdout.split("\t")[-1].strip(), "inside.txt")
        unzipped = subprocess.run([self.under("bin", "bindlestow-cli"), "unzip", "out", "sample.zip"], cwd=work,
                                  capture_output=True, text=True)
        self.assertEqual(unzipped.returncode, 0, unzipped.stderr)
        with open(os.path.join(work, "out", "inside.txt"), "rb") as f:
            self.assertEqual(f.read(), b"inside\n" * 50)

        # The window: engines loaded (else it ends at once with exit code 1), the file
        # list on the working folder. The sound stays off, as the cue is not here.
        config = self.folder("config-work")
        with open(os.path.join(config, "Bindlestow.ini"), "w") as f:
            f.write("[Options]\nPlay Sound=false\n")
        with Program(self.under("bin", "bindlestow"), work, config, OFFSCREEN) as program:
            state = program.state()
            self.assertEqual(state.message_boxes(), [])
            self.assertEqual(os.path.realpath(state.cwd), os.path.realpath(work))
            files = state.widget("FileListBox1")
            self.assertIsNotNone(files, "no file list in the window")
            self.assertIn(["sample.zip"], files["rows"])
            program.close()
            self.assertEqual(program.wait_exit(), 0, program.output())
        self.assertEqual(settings_values(config)[("Directory", "Last Directory")], os.path.realpath(work))

    def test_uninstalling_by_the_manifest_leaves_nothing(self):
        prefix = os.path.join(self.tmp.name, "second-prefix")
        result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(BUILD, "install_manifest.txt")) as f:
            installed = [line for line in f.read().splitlines() if line]
        subprocess.run(["xargs", "-d", "\n", "rm", "-f", "--"], input="\n".join(installed), text=True, check=True)
        subprocess.run(["find", prefix, "-depth", "-type", "d", "-empty", "-delete"], check=True)
        self.assertFalse(os.path.exists(prefix))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv.pop(2))
    CMAKE = sys.argv.pop(1)
    harness.main()
