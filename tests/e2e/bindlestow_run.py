"""Running the real program for end-to-end tests: start it, read its state through
the test-only state hook (BINDLESTOW_TEST_STATE: the state as JSON on SIGUSR1, a
close on SIGUSR2), and stop it. Also a private X display (Xvfb with openbox) driven
by xdotool, and a private PulseAudio whose sink writes into a file.

Nothing here sleeps longer than a poll step: every wait polls with a deadline.
"""
import array
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402

_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    """Run in the child before exec: a helper ends when the test process ends, also
    when the test is killed by its time limit."""
    _libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def start(command, **kwargs):
    return subprocess.Popen(command, preexec_fn=_die_with_parent, **kwargs)


class Timeout(AssertionError):
    pass


def wait_for(what, check, timeout=30.0, step=0.05):
    """Polls check() until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("timed out waiting for " + what)
        time.sleep(step)


def settings_values(config_home):
    """The store's file as {(section, name): text}; {} when it does not exist."""
    path = os.path.join(config_home, "Bindlestow.ini")
    values, section = {}, None
    if not os.path.exists(path):
        return values
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif "=" in line and section:
                name, text = line.split("=", 1)
                if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
                    text = text[1:-1]
                values[(section, name.replace("%20", " "))] = text
    return values


class State:
    """One state written by the program."""

    def __init__(self, data):
        self.data = data
        self.cwd = data["cwd"]
        self.busy = data["busyCursor"]
        self.windows = data["windows"]

    def window(self, name=None, cls=None, title=None):
        for w in self.windows:
            if (name is None or w["name"] == name) and (cls is None or w["class"] == cls) and (
                    title is None or w["title"] == title):
                return w
        return None

    def main(self):
        return self.window(name="Form1")

    def widget(self, name, window=None):
        for w in ([window] if window else self.windows):
            for widget in w["widgets"]:
                if widget["name"] == name:
                    return widget
        return None

    def action(self, name):
        for w in self.windows:
            for action in w["actions"]:
                if action["name"] == name:
                    return action
        return None

    def text(self, name):
        widget = self.widget(name)
        return None if widget is None else widget.get("text")

    def message_boxes(self):
        return [w for w in self.windows if w["class"] == "QMessageBox"]


def program_sanitizer_options(environment):
    """Sets the address sanitizer's options in environment for a run of the whole
    program, keeping the others that the test runs with: no leak check at exit, and no
    strict string checks on a real X display (see Display)."""
    options = harness.with_option(environment.get("ASAN_OPTIONS"), "detect_leaks=0")
    if environment.pop("BINDLESTOW_ASAN_STRICT_STRINGS", "1") == "0":
        options = harness.with_option(options, "strict_string_checks=0")
    environment["ASAN_OPTIONS"] = options
    return environment


class Program:
    """The program started with a private settings folder and the state hook."""

    started = 0

    def __init__(self, executable, cwd, config_home, env=None, log_name="program.log", args=()):
        Program.started += 1
        self.state_path = os.path.abspath(os.path.join(config_home, "..", "state-%d.json" % Program.started))
        if os.path.exists(self.state_path):
            os.remove(self.state_path)
        environment = dict(os.environ)
        environment.update({
            "XDG_CONFIG_HOME": config_home,
            "BINDLESTOW_TEST_STATE": self.state_path,
        })
        environment.update(env or {})
        # Address and undefined-behaviour checks stay on; the leak check at exit does
        # not: on a whole program started with an archive in its file list, LeakSanitizer's
        # walk of the main thread's thread-local storage crashes ("Tracer caught signal
        # 11") before it reports anything. Leaks are checked by the widget tests.
        program_sanitizer_options(environment)
        self.log_path = os.path.join(os.path.dirname(self.state_path), log_name)
        self.log = open(self.log_path, "ab")
        self.process = start([executable, *args], cwd=cwd, env=environment,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        # The hook writes the first state once events flow; signals are safe from then on.
        try:
            wait_for("the program's first state",
                     lambda: os.path.exists(self.state_path) or self.process.poll() is not None, 60)
        except Timeout:
            self.kill()
            raise
        if self.process.poll() is not None:
            raise AssertionError("the program ended at start with %d:\n%s" % (self.process.returncode, self.output()))

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def state(self, timeout=30.0):
        """Asks for the state and returns it."""
        if os.path.exists(self.state_path):
            os.remove(self.state_path)
        self.process.send_signal(signal.SIGUSR1)
        wait_for("the program's state",
                 lambda: os.path.exists(self.state_path) or self.process.poll() is not None, timeout)
        if self.process.poll() is not None:
            raise AssertionError("the program ended with %d:\n%s" % (self.process.returncode, self.output()))
        with open(self.state_path, encoding="utf-8") as f:
            return State(json.load(f))

    def wait_state(self, what, check, timeout=30.0):
        """Polls the state until check(state) is true; returns that state."""
        found = []

        def probe():
            state = self.state()
            if check(state):
                found.append(state)
                return True
            return False

        wait_for(what, probe, timeout, step=0.1)
        return found[0]

    def close(self):
        """Closes the main window as File > Exit does."""
        self.process.send_signal(signal.SIGUSR2)

    def wait_exit(self, timeout=60.0):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Timeout("the program did not end:\n" + self.output())
        harness.check_output(self.output(), "the program's output")
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, kind, *exc):
        self.kill()
        output = self.output()
        self.log.close()
        harness.check_output(output, "the program's output", fail=kind is None)


class Display:
    """A private X server (Xvfb) with a window manager, and xdotool on it."""

    def __init__(self, workdir, size="1280x1024x24", window_manager=True):
        self.workdir = workdir
        read, write = os.pipe()
        self.xvfb = start(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
                                     pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            wait_for("Xvfb", lambda: self.xvfb.poll() is not None or select_ready(pipe), 30)
            number = pipe.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.name = ":" + number.decode()
        # libxkbcommon-x11 hands strndup a buffer that is not NUL-terminated (with its
        # length, which is correct), which strict string checks take for an overflow.
        self.env = {"DISPLAY": self.name, "QT_QPA_PLATFORM": "xcb", "BINDLESTOW_ASAN_STRICT_STRINGS": "0"}
        self.wm = None
        if window_manager:
            self.start_window_manager()

    def start_window_manager(self):
        """Starts openbox and waits until it manages the screen (it sets its name on the
        root window then). On a loaded machine a start can be lost: one that exits or has
        not taken the screen in time is tried once more."""
        for attempt in (1, 2):
            self.wm = start(["openbox", "--sm-disable"], env=self.environ(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for("the window manager", lambda: self.wm.poll() is not None or
                         b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
                             ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.environ(),
                             capture_output=True).stdout, 45)
                if self.wm.poll() is None:
                    return
            except Timeout:
                if attempt == 2:
                    raise
            if self.wm.poll() is None:
                self.wm.kill()
            self.wm.wait()
        raise AssertionError("openbox exited at start")

    def environ(self):
        env = dict(os.environ)
        env.update(self.env)
        return env

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.environ(), capture_output=True)
        if result.returncode != 0:
            raise AssertionError("xdotool %s: %s" % (args, result.stderr.decode()))
        return result.stdout.decode()

    def click(self, point, button=1, modifiers=()):
        x, y = point
        self.xdotool("mousemove", "--sync", x, y)
        for key in modifiers:
            self.xdotool("keydown", key)
        self.xdotool("click", button)
        for key in reversed(modifiers):
            self.xdotool("keyup", key)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def window_hints(self, pid, title):
        """What the program asks of the window manager for its visible window of that
        title: the title-bar functions ({"RESIZE", "MOVE", "MINIMIZE", "MAXIMIZE",
        "CLOSE"}, from the Motif hints) and whether its size is fixed (minimum and
        maximum size equal). Window managers differ in what they grant."""
        windows = self.xdotool("search", "--sync", "--all", "--onlyvisible", "--pid", pid, "--name",
                               "^%s$" % title).split()
        out = subprocess.run(["xprop", "-id", windows[0], "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"], env=self.environ(),
                             capture_output=True, text=True, check=True).stdout
        motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (\S+), (\S+),", out)
        flags, bits = int(motif.group(1).rstrip(","), 16), int(motif.group(2).rstrip(","), 16)
        names = {2: "RESIZE", 4: "MOVE", 8: "MINIMIZE", 16: "MAXIMIZE", 32: "CLOSE"}
        functions = set(names.values())
        if flags & 1:  # the functions field is given
            chosen = {name for bit, name in names.items() if bits & bit}
            functions = functions - chosen if bits & 1 else chosen
        smallest = re.search(r"minimum size: (\d+) by (\d+)", out)
        largest = re.search(r"maximum size: (\d+) by (\d+)", out)
        fixed = bool(smallest and largest and smallest.groups() == largest.groups())
        return functions, fixed

    def screenshot(self, path, rect=None):
        """The screen (or a rectangle x, y, w, h of it) as a PNG."""
        command = ["import", "-window", "root"]
        if rect:
            x, y, w, h = rect
            command += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        subprocess.run(command + [path], env=self.environ(), check=True, capture_output=True)
        return path

    def close(self):
        for process in (self.wm, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class Driver:
    """A program on a display: clicks on rows, widgets, menus and buttons found in its
    state, as a user makes them."""

    def __init__(self, display, program):
        self.display, self.program = display, program

    def click_row(self, view, text, modifiers=()):
        widget = self.program.state().widget(view)
        rows = [row[0] for row in widget["rows"]]
        if text not in rows:
            raise AssertionError("%s has no row %r: %r" % (view, text, rows))
        point = widget["rowPoints"][rows.index(text)]
        if point is None:
            raise AssertionError("%r is not in sight in %s" % (text, view))
        self.display.click(point, modifiers=modifiers)

    def click_widget(self, name, window=None):
        state = self.program.state()
        widget = state.widget(name, state.window(name=window) if window else None)
        if widget is None:
            raise AssertionError("no widget " + name)
        x, y, w, h = widget["global"]
        self.display.click((x + w // 2, y + h // 2))

    def menu_command(self, menu, item):
        """Opens `menu` of the menu bar with the mouse and chooses `item`."""
        bar = self.program.state().widget("MainMenu1")
        self.display.click(next(i["point"] for i in bar["items"] if i["name"] == menu))
        state = self.program.wait_state("the menu " + menu, lambda s: s.window(name=menu) is not None, 15)
        entries = state.window(name=menu)["widgets"][0]["items"]
        self.display.click(next(i["point"] for i in entries if i["name"] == item))

    @staticmethod
    def button_point(window, text):
        for widget in window["widgets"]:
            if widget["class"] == "QPushButton" and widget.get("text", "").replace("&", "") == text:
                x, y, w, h = widget["global"]
                return x + w // 2, y + h // 2
        raise AssertionError("no button %r in %s" % (text, window["title"]))

    def press(self, window, text):
        self.display.click(self.button_point(window, text))


def idle(state):
    """The main window is back from an action: enabled, plain caption, no busy cursor."""
    main = state.main()
    return bool(main) and main["enabled"] and not state.busy and main["title"] == "Bindlestow"


def select_ready(pipe):
    import select
    return bool(select.select([pipe], [], [], 0)[0])


class SoundCapture:
    """A private PulseAudio whose default sink is a module-pipe-sink, paced by the
    system clock: whatever the program plays arrives, as 16-bit stereo at 44.1 kHz,
    in a FIFO that a thread here drains. The sink drops what does not fit into the
    FIFO, so the FIFO is made large (seconds of sound) and the thread only copies;
    the samples are looked at on demand. Up to a bound, everything is kept, for
    checking and as a test artefact."""

    RATE = 44100
    THRESHOLD = 200
    F_SETPIPE_SZ = 1031

    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "pulse")
        os.makedirs(self.dir, exist_ok=True)
        self.fifo = os.path.join(self.dir, "sink.fifo")
        self.runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        socket = os.path.join(self.runtime, "native")
        self.env = {
            "PULSE_RUNTIME_PATH": self.runtime,
            "PULSE_STATE_PATH": os.path.join(self.dir, "state"),
            "PULSE_SERVER": "unix:" + socket,
            "XDG_RUNTIME_DIR": self.runtime,
            "SDL_AUDIODRIVER": "pulseaudio",
        }
        env = dict(os.environ)
        env.update(self.env)
        env.pop("DISPLAY", None)
        script = os.path.join(self.dir, "default.pa")
        with open(script, "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n" % socket)
            f.write("load-module module-pipe-sink sink_name=capture file=%s format=s16le rate=%d channels=2 "
                    "use_system_clock_for_timing=yes\n" % (self.fifo, self.RATE))
            f.write("set-default-sink capture\n")
        self.log = os.path.join(self.dir, "pulse.log")
        self.daemon = start(
            ["pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
             "--disallow-exit", "--use-pid-file=no", "--log-target=stderr", "-F", script],
            env=env, stdout=subprocess.DEVNULL, stderr=open(self.log, "wb"))
        wait_for("PulseAudio", lambda: self.daemon.poll() is not None or os.path.exists(self.fifo) and subprocess.run(
            ["pactl", "info"], env=env, capture_output=True).returncode == 0, 30)
        if self.daemon.poll() is not None:
            with open(self.log, "rb") as f:
                raise AssertionError("PulseAudio did not start:\n" + f.read().decode(errors="replace"))
        self.raw = bytearray()     # every frame that arrived, up to the bound
        self._seen = 0             # bytes of raw already looked at
        self._loud = []            # frame numbers (in raw) of the frames above the threshold
        self._lock = threading.Lock()
        self._fd = os.open(self.fifo, os.O_RDONLY)
        try:
            import fcntl
            fcntl.fcntl(self._fd, self.F_SETPIPE_SZ, 1 << 20)
        except OSError:
            pass  # the system's limit: the default size, which a quick reader keeps up with
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()

    def _drain(self):
        limit = 60 * self.RATE * 4
        while True:
            try:
                chunk = os.read(self._fd, 1 << 16)
            except OSError:
                return
            if not chunk:
                return
            with self._lock:
                if len(self.raw) < limit:
                    self.raw += chunk

    def _look(self):
        """Finds the loud frames among those that arrived since the last look."""
        with self._lock:
            end = len(self.raw) // 4 * 4
            fresh = bytes(self.raw[self._seen:end])
            first = self._seen // 4
            self._seen = end
        samples = array.array("h")
        samples.frombytes(fresh)
        threshold = self.THRESHOLD
        self._loud += [first + i // 2 for i in range(0, len(samples), 2)
                       if abs(samples[i]) > threshold or abs(samples[i + 1]) > threshold]

    def loud_frames(self):
        self._look()
        return len(self._loud)

    def sounds(self, gap=0.2):
        """The sounds heard so far, each as (first loud frame, last loud frame); a sound
        ends where the quiet between loud frames is longer than `gap` seconds."""
        self._look()
        runs = []
        for frame in self._loud:
            if runs and frame - runs[-1][1] <= gap * self.RATE:
                runs[-1][1] = frame
            else:
                runs.append([frame, frame])
        return [tuple(r) for r in runs]

    def finished_sounds(self, quiet=0.3):
        """The sounds followed by at least `quiet` seconds that arrived."""
        runs = self.sounds()
        with self._lock:
            arrived = len(self.raw) // 4
        return [r for r in runs if arrived - r[1] > quiet * self.RATE]

    def left_channel(self, first, last):
        with self._lock:
            frames = bytes(self.raw[first * 4:(last + 1) * 4])
        samples = array.array("h")
        samples.frombytes(frames)
        return samples[0::2]

    def save(self, path):
        """The captured sound, from the first loud frame to the last, as a wave file."""
        import wave
        self._look()
        first, last = (self._loud[0], self._loud[-1]) if self._loud else (0, -1)
        with self._lock, wave.open(path, "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(self.RATE)
            out.writeframes(bytes(self.raw[first * 4:(last + 1) * 4]))
        return path

    def close(self):
        if self.daemon.poll() is None:
            self.daemon.terminate()
            try:
                self.daemon.wait(10)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait()
        self._reader.join(10)
        os.close(self._fd)


def cue_samples(path, threshold=SoundCapture.THRESHOLD):
    """The cue's own samples (16-bit mono) from its first to its last loud sample, and
    its rate."""
    import wave
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1, "the cue is 16-bit mono"
        rate = w.getframerate()
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    loud = [i for i, v in enumerate(samples) if abs(v) > threshold]
    return samples[loud[0]:loud[-1] + 1], rate


def similarity(heard, cue, step, lags=6):
    """The best normalised correlation of the heard samples, taken every `step`-th,
    with the cue, over small shifts (the server's resampling may move it a little)."""
    import math
    taken = heard[::step]
    best = 0.0
    for lag in range(-lags, lags + 1):
        pairs = [(taken[i + lag], cue[i]) for i in range(len(cue)) if 0 <= i + lag < len(taken)]
        if not pairs:
            continue
        dot = sum(a * b for a, b in pairs)
        norm = math.sqrt(sum(a * a for a, _ in pairs) * sum(b * b for _, b in pairs))
        if norm:
            best = max(best, dot / norm)
    return best


def make_tempdir(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
