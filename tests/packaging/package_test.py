#!/usr/bin/env python3
"""The Debian package of a build folder: made by cpack, checked by dpkg-deb and lintian,
unpacked into a temporary root, and the program and the cli run from there.

usage: package_test.py CPACK BUILD_FOLDER
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from bindlestow_run import Program  # noqa: E402

CPACK = BUILD = None
OFFSCREEN = {"QT_QPA_PLATFORM": "offscreen", "SDL_AUDIODRIVER": "dummy"}
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


def output(*command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (command, result.returncode, result.stdout, result.stderr))
    return result.stdout


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="package-test-")
        out = os.path.join(cls.tmp.name, "out")
        # gzip instead of the package's xz: under a loaded machine xz takes most of the
        # packing time, and the compression is not what is checked here.
        output(CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out,
               "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip")
        packages = [name for name in os.listdir(out) if name.endswith(".deb")]
        if len(packages) != 1:
            raise AssertionError("expected one package, found %s" % packages)
        cls.deb = os.path.join(out, packages[0])
        cls.root = os.path.join(cls.tmp.name, "root")
        output("dpkg-deb", "--extract", cls.deb, cls.root)
        cls.version = output(os.path.join(cls.root, "usr", "bin", "bindlestow-cli"), "--version").split()[1]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def under(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def field(self, name):
        return output("dpkg-deb", "--field", self.deb, name).strip()

    def test_control_fields_and_computed_dependencies(self):
        self.assertEqual(os.path.basename(self.deb), "bindlestow_%s_amd64.deb" % self.version)
        self.assertEqual([self.field(f) for f in ("Package", "Version", "Architecture")],
                         ["bindlestow", self.version, "amd64"])
        depends = [d.strip().split()[0] for d in self.field("Depends").split(",")]
        for library in ["libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libzip4", "libsdl2-2.0-0",
                        "zlib1g"]:
            self.assertIn(library, depends)

    def test_lintian_reports_no_errors(self):
        result = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True, text=True)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_every_file_in_its_place(self):
        expected = {
            "bin/bindlestow", "bin/bindlestow-cli",
            "lib/bindlestow/bindlestow", "lib/bindlestow/bindlestow-cli",
            "lib/bindlestow/libdunzip.so", "lib/bindlestow/libdzip.so",
            "share/bindlestow/Zazeza.wav",
            "share/applications/bindlestow.desktop",
            "share/metainfo/org.example.bindlestow.metainfo.xml",
            "share/man/man1/bindlestow.1.gz", "share/man/man1/bindlestow-cli.1.gz",
            "share/bash-completion/completions/bindlestow-cli",
            "share/doc/bindlestow/copyright", "share/doc/bindlestow/changelog.gz",
            "share/icons/hicolor/scalable/apps/bindlestow.svg",
        } | {"share/icons/hicolor/%dx%d/apps/bindlestow.png" % (s, s) for s in ICON_SIZES}
        found = {os.path.relpath(os.path.join(folder, name), self.under())
                 for folder, _, names in os.walk(self.root) for name in names}
        self.assertEqual(found, expected)
        for program in ["bindlestow", "bindlestow-cli"]:
            self.assertEqual(os.readlink(self.under("bin", program)), "../lib/bindlestow/" + program)
        for size in ICON_SIZES:
            with open(self.under("share", "icons", "hicolor", "%dx%d" % (size, size), "apps", "bindlestow.png"),
                      "rb") as f:
                head = f.read(24)
            self.assertEqual((head[:8], struct.unpack(">II", head[16:24])), (b"\x89PNG\r\n\x1a\n", (size, size)))
        svg = ElementTree.parse(self.under("share", "icons", "hicolor", "scalable", "apps", "bindlestow.svg"))
        self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")
        for page in ["bindlestow.1.gz", "bindlestow-cli.1.gz"]:
            text = output("man", "-l", self.under("share", "man", "man1", page), env=dict(os.environ, MANWIDTH="80"))
            self.assertIn("NAME", text)
        self.assertIn("--json", output("man", "-l", self.under("share", "man", "man1", "bindlestow-cli.1.gz")))

    def test_open_with_for_zip_archives(self):
        # The desktop entry: valid, starting the program with the files chosen, for both
        # names of the zip type; the metainfo says the same to software centres. (Debian
        # 12's validator knows the entry format up to version 1.4, which this entry also
        # meets: it is checked as that.)
        entry = self.under("share", "applications", "bindlestow.desktop")
        with open(entry) as f:
            text = f.read()
        as_older = os.path.join(self.tmp.name, "bindlestow.desktop")
        with open(as_older, "w") as f:
            f.write(text.replace("Version=1.5\n", "Version=1.4\n"))
        output("desktop-file-validate", as_older)
        with open(entry) as f:
            fields = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(fields["Exec"], "bindlestow %F")
        self.assertEqual(fields["MimeType"], "application/zip;application/x-zip-compressed;")
        metainfo = ElementTree.parse(self.under("share", "metainfo", "org.example.bindlestow.metainfo.xml"))
        self.assertEqual([m.text for m in metainfo.getroot().iter("mediatype")],
                         ["application/zip", "application/x-zip-compressed"])
        # The package's trigger has the desktop's cache of media types made anew, and
        # that cache then names the program for zip archives.
        control = os.path.join(self.tmp.name, "control")
        output("dpkg-deb", "--control", self.deb, control)
        with open(os.path.join(control, "triggers")) as f:
            triggers = [line.split() for line in f.read().splitlines() if line and not line.startswith("#")]
        self.assertEqual(triggers, [["activate-noawait", "/usr/share/applications"]])
        output("update-desktop-database", self.under("share", "applications"))
        with open(self.under("share", "applications", "mimeinfo.cache")) as f:
            cache = f.read().splitlines()
        os.remove(self.under("share", "applications", "mimeinfo.cache"))
        for media_type in ["application/zip", "application/x-zip-compressed"]:
            self.assertIn(media_type + "=bindlestow.desktop;", cache)

    def test_software_centre_reads_the_tree(self):
        result = subprocess.run(["appstreamcli", "validate-tree", "--no-net", self.root], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_bash_completes_commands_and_options(self):
        script = """
            source /usr/share/bash-completion/bash_completion
            source "$1"
            complete_line() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
                              _bindlestow_cli bindlestow-cli; echo "${COMPREPLY[*]}"; }
            complete_line bindlestow-cli ""
            complete_line bindlestow-cli list --j
            complete_line bindlestow-cli unzip --no
            complete_line bindlestow-cli test --
        """
        completion = self.under("share", "bash-completion", "completions", "bindlestow-cli")
        lines = output("bash", "-c", script, "bash", completion).splitlines()
        self.assertEqual(lines, ["list total unzip zip test", "--json", "--no-overwrite",
                                 "--quiet --help --json --password-file"])

    def test_the_unpacked_program_and_cli_run(self):
        work = os.path.join(self.tmp.name, "work")
        os.makedirs(work)
        with zipfile.ZipFile(os.path.join(work, "sample.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("inside.txt", b"inside\n" * 50)
        cli = self.under("bin", "bindlestow-cli")
        listed = subprocess.run([cli, "list", "sample.zip"], cwd=work, capture_output=True, text=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stdout.split("\t")[-1].strip(), "inside.txt")
        unzipped = subprocess.run([cli, "unzip", "out", "sample.zip"], cwd=work, capture_output=True, text=True)
        self.assertEqual(unzipped.returncode, 0, unzipped.stderr)
        with open(os.path.join(work, "out", "inside.txt"), "rb") as f:
            self.assertEqual(f.read(), b"inside\n" * 50)

        # The window, started as the desktop entry starts it (in the sound cue's folder,
        # here inside the unpacked root): engines loaded, the cue found, no error box.
        with open(self.under("share", "applications", "bindlestow.desktop")) as f:
            entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(entry["Path"], "/usr/share/bindlestow")
        folder = os.path.join(self.root, entry["Path"].lstrip("/"))
        config = os.path.join(self.tmp.name, "config")
        os.makedirs(config)
        with Program(self.under("bin", "bindlestow"), folder, config, OFFSCREEN) as program:
            state = program.state()
            self.assertEqual(state.message_boxes(), [])
            self.assertEqual(state.main()["title"], "Bindlestow")
            self.assertTrue(state.text("Label1").endswith("/Zazeza.wav"))
            program.close()
            self.assertEqual(program.wait_exit(), 0, program.output())


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv.pop(2))
    CPACK = sys.argv.pop(1)
    harness.main()
