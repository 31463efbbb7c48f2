#!/usr/bin/env python3
"""Makes the sound cue: three short bright chimes rising and falling ("za-ze-za"),
0.6 s, 16-bit mono at 22050 Hz. Usage: make_cue.py OUTPUT.wav"""
import math
import struct
import sys
import wave

RATE = 22050


def chime(freq, length, start_gain):
    """A plucked tone: the base and two overtones under a fast attack and a decay."""
    samples = []
    n = int(RATE * length)
    for i in range(n):
        t = i / RATE
        attack = min(1.0, t / 0.006)
        decay = math.exp(-t * 9.0)
        tone = (math.sin(2 * math.pi * freq * t)
                + 0.45 * math.sin(2 * math.pi * 2 * freq * t)
                + 0.2 * math.sin(2 * math.pi * 3.01 * freq * t))
        # A little downward glide gives each note its "z" buzz at the start.
        buzz = 0.15 * math.sin(2 * math.pi * freq * 0.5 * t) * math.exp(-t * 40.0)
        samples.append(start_gain * attack * decay * (tone + buzz) / 1.8)
    return samples


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "Zazeza.wav"
    notes = [(784.0, 0.16, 0.8), (1046.5, 0.16, 0.8), (880.0, 0.28, 0.75)]
    signal = []
    for freq, length, gain in notes:
        signal.extend(chime(freq, length, gain))
    # A short fade to silence at the end.
    fade = int(RATE * 0.02)
    for i in range(fade):
        signal[-fade + i] *= 1.0 - i / fade
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 30000)) for s in signal))


if __name__ == "__main__":
    main()
