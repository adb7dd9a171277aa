#!/usr/bin/env python3
"""Makes the demo chart and everything it plays and shows.

Every sound is synthesised and every picture computed here; ffmpeg only encodes
them (Vorbis for the sounds, MPEG-1 for the movie). Run it from anywhere:

    python3 examples/demo/make-demo.py

It rewrites demo.bme and the files beside it. Needs python3 and ffmpeg (with
libvorbis), both Debian packages.
"""

import math
import os
import random
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050  # SDL_mixer converts on load; half the mixer rate halves the files

# ---------------------------------------------------------------------------
# Sounds


def envelope(n, attack, decay):
    """Per-sample gain: a linear attack of `attack` seconds, then exponential decay."""
    na = max(1, int(attack * RATE))
    return [i / na if i < na else math.exp(-(i - na) / (decay * RATE)) for i in range(n)]


def tone(freq, seconds, harmonics=((1, 1.0),), attack=0.004, decay=0.12, gain=0.5):
    n = int(seconds * RATE)
    env = envelope(n, attack, decay)
    out = []
    for i in range(n):
        t = i / RATE
        v = sum(a * math.sin(2 * math.pi * freq * h * t) for h, a in harmonics)
        out.append(gain * env[i] * v)
    # fade the last 10 ms so a cut tail does not click
    fade = int(0.01 * RATE)
    for i in range(fade):
        out[n - 1 - i] *= i / fade
    return out


def noise(seconds, decay, gain, smooth=0.0, seed=1):
    rng = random.Random(seed)
    n = int(seconds * RATE)
    env = envelope(n, 0.001, decay)
    out, prev = [], 0.0
    for i in range(n):
        x = rng.uniform(-1, 1)
        prev = smooth * prev + (1 - smooth) * x
        out.append(gain * env[i] * prev)
    return out


def highpass(samples, keep=0.85):
    out, prev_in, prev_out = [], 0.0, 0.0
    for x in samples:
        prev_out = keep * (prev_out + x - prev_in)
        prev_in = x
        out.append(prev_out)
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    return [sum(p[i] for p in parts if i < len(p)) for i in range(n)]


def kick():
    n = int(0.28 * RATE)
    env = envelope(n, 0.001, 0.09)
    phase, out = 0.0, []
    for i in range(n):
        freq = 45 + 110 * math.exp(-i / (0.03 * RATE))
        phase += 2 * math.pi * freq / RATE
        out.append(0.9 * env[i] * math.sin(phase))
    return out


def snare():
    return mix(noise(0.2, 0.06, 0.45, smooth=0.3, seed=2), tone(185, 0.2, decay=0.05, gain=0.35))


def hihat():
    return highpass(noise(0.06, 0.015, 0.35, seed=3), 0.6)


def scratch():
    """A quick falling sweep through noise, like a record pulled back."""
    n = int(0.16 * RATE)
    rng = random.Random(4)
    env = envelope(n, 0.005, 0.06)
    phase, out = 0.0, []
    for i in range(n):
        freq = 900 - 700 * i / n
        phase += 2 * math.pi * freq / RATE
        out.append(env[i] * (0.35 * math.sin(phase) + 0.25 * rng.uniform(-1, 1)))
    return out


def bass(freq):
    return tone(freq, 0.45, harmonics=((1, 1.0), (2, 0.5), (3, 0.25)), attack=0.005, decay=0.2, gain=0.3)


def pluck(freq):
    return tone(freq, 0.4, harmonics=((1, 1.0), (2, 0.3), (3, 0.1)), decay=0.12, gain=0.45)


def pad(freq):
    return tone(freq, 1.3, harmonics=((1, 1.0), (3, 0.3), (5, 0.1)), attack=0.03, decay=0.9, gain=0.3)


def click():
    return tone(2400, 0.05, decay=0.01, gain=0.25)


def write_ogg(name, samples):
    pcm = b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
    subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-y", "-f", "s16le", "-ar", str(RATE), "-ac", "1", "-i", "-",
         "-map_metadata", "-1", "-fflags", "+bitexact", "-c:a", "libvorbis", "-q:a", "0",
         os.path.join(HERE, name)],
        input=pcm, check=True)


# C major pentatonic over two octaves for the seven keys, left to right
KEY_FREQS = [523.25, 587.33, 659.26, 783.99, 880.00, 1046.50, 1174.66]
BASS_FREQS = {"C": 65.41, "A": 55.00, "F": 43.65, "G": 49.00}

# key -> (file, samples); keys are the chart's two-character slots
SOUNDS = {}
for i, f in enumerate(KEY_FREQS):
    SOUNDS["0%d" % (i + 1)] = ("key%d.ogg" % (i + 1), lambda f=f: pluck(f))
SOUNDS["08"] = ("scratch.ogg", scratch)
SOUNDS["09"] = ("padlow.ogg", lambda: pad(329.63))
SOUNDS["0A"] = ("padhigh.ogg", lambda: pad(440.00))
SOUNDS["0B"] = ("release.ogg", click)
SOUNDS["ZZ"] = ("release.ogg", None)  # the #LNOBJ end shares the release click
SOUNDS["0K"] = ("kick.ogg", kick)
SOUNDS["0S"] = ("snare.ogg", snare)
SOUNDS["0H"] = ("hihat.ogg", hihat)
BASS_KEYS = {"C": "11", "A": "12", "F": "13", "G": "14"}
for chord, key in BASS_KEYS.items():
    SOUNDS[key] = ("bass%s.ogg" % chord.lower(), lambda c=chord: bass(BASS_FREQS[c]))

# ---------------------------------------------------------------------------
# Pictures


def write_png(name, width, height, pixels):
    """pixels: rows of (r, g, b) tuples. 8-bit RGB, no alpha: pure black is transparent on layers."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def quantise(v, steps=8):
    """Few distinct colours keep the PNGs small."""
    return int(v * (steps - 1) + 0.5) * 255 // (steps - 1)


def field(width, height, fn):
    return [[fn(x, y) for x in range(width)] for y in range(height)]


def never_black(rgb):
    r, g, b = rgb
    return (r, g, max(b, 8)) if r == g == b == 0 else rgb


def background(hue):
    """Opaque bottom layer: interfering waves in a two-colour scheme."""
    def px(x, y):
        u = (math.sin(x / 19.0) + math.sin(y / 23.0) + math.sin((x + y) / 31.0)) / 6 + 0.5
        a = quantise(u, 6) / 255
        c0, c1 = hue
        return never_black(tuple(int(c0[k] + (c1[k] - c0[k]) * a) for k in range(3)))
    return field(256, 256, px)


def rings():
    """Middle layer: rings around the centre on black, which the player keys out."""
    def px(x, y):
        d = math.hypot(x - 128, y - 128)
        if int(d) % 24 < 5 and d < 120:
            return (240, 240, 255) if int(d) // 24 % 2 else (255, 200, 80)
        return (0, 0, 0)
    return field(256, 256, px)


def frame():
    """Top layer: a border with corner ticks, transparent inside."""
    def px(x, y):
        edge = min(x, y, 255 - x, 255 - y)
        if edge < 4:
            return (255, 255, 255)
        if edge < 12 and (min(x, 255 - x) < 40 and min(y, 255 - y) < 40):
            return (90, 220, 255)
        return (0, 0, 0)
    return field(256, 256, px)


def sparks():
    """Middle layer of the fast part: scattered diamonds."""
    rng = random.Random(7)
    centres = [(rng.randrange(16, 240), rng.randrange(16, 240), rng.choice([(255, 120, 200), (120, 255, 160)]))
               for _ in range(14)]

    def px(x, y):
        for cx, cy, c in centres:
            if abs(x - cx) + abs(y - cy) < 10:
                return c
        return (0, 0, 0)
    return field(256, 256, px)


def poor():
    """Shown on a miss: a red cross on dark red."""
    def px(x, y):
        if abs(x - y) < 14 or abs(x + y - 255) < 14:
            return (255, 60, 60)
        return (70, 10, 16)
    return field(256, 256, px)


def stage():
    """The loading screen's picture (stretched to the window), 320 by 240."""
    def px(x, y):
        # a sunset of bands with a few lanes falling into it
        band = quantise(y / 239, 12) / 255
        sky = (int(30 + 200 * band), int(20 + 60 * band), int(90 - 40 * band))
        if 96 <= x < 224 and (x - 96) % 16 < 10 and (y + (x - 96) // 16 * 37) % 60 < 8:
            return (250, 250, 250) if ((x - 96) // 16) % 2 == 0 else (110, 160, 255)
        return sky
    return field(320, 240, px)


def movie(name, frames=48, fps=24):
    """Drifting colour plasma, encoded as an MPEG-1 program stream SMPEG can play.
    Smooth fields keep the stream small; the loop closes because every wave turns
    a whole number of times in `frames`."""
    size = 256
    sin_x = [[math.sin(x / 21.0 + 2 * math.pi * f / frames) for x in range(size)] for f in range(frames)]
    sin_y = [[math.sin(y / 17.0 - 4 * math.pi * f / frames) for y in range(size)] for f in range(frames)]
    dist = [[math.hypot(x - 128, y - 128) / 13.0 for x in range(size)] for y in range(size)]
    out = bytearray()
    for f in range(frames):
        phase = 2 * math.pi * f / frames
        sx, sy = sin_x[f], sin_y[f]
        for y in range(size):
            row, syy = dist[y], sy[y]
            for x in range(size):
                v = sx[x] + syy + math.sin(row[x] - phase)  # -3 .. 3
                t = (v + 3) / 6
                out += bytes((int(40 + 200 * t), int(40 + 180 * (1 - t)), int(120 + 120 * math.sin(math.pi * t))))
    subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (size, size),
         "-r", str(fps), "-i", "-", "-map_metadata", "-1", "-fflags", "+bitexact", "-c:v", "mpeg1video",
         "-b:v", "150k", "-f", "mpeg", "-muxrate", "2M", os.path.join(HERE, name)],
        input=bytes(out), check=True)


IMAGES = {
    "01": ("bg-blue.png", lambda: background(((20, 30, 90), (60, 140, 220)))),
    "02": ("bg-warm.png", lambda: background(((90, 20, 40), (240, 150, 60)))),
    "03": ("rings.png", rings),
    "04": ("frame.png", frame),
    "05": ("sparks.png", sparks),
    "06": ("poor.png", poor),
    "0M": ("spin.mpg", None),
}

# ---------------------------------------------------------------------------
# The chart
#
# Seven keys and a scratch in the usual layout (scratch 16, keys 11-15, 18, 19).
# 132 BPM; measure 8 speeds up to 165 through channel 03, measure 12 returns to
# 132 through #BPM01 on channel 08; a one-beat stop in measure 7; long notes of
# both kinds (#LNTYPE 1 pairs on channels 5x and #LNOBJ ZZ ends); a bomb;
# background layers 04, 07, 0A, the poor image 06 and a movie.

LANE_CHANNELS = ["11", "12", "13", "14", "15", "18", "19"]  # key index -> channel, left to right
SCRATCH = "16"
CHORDS = ["C", "A", "F", "G"]


class Measure:
    """Events of one measure on a 16th grid (32nd where needed: positions are fractions)."""

    def __init__(self):
        self.events = {}  # channel -> list of lines, each {position in 1/48 measure: key}

    def put(self, channel, pos48, key, line=0):
        lines = self.events.setdefault(channel, [])
        while len(lines) <= line:
            lines.append({})
        assert pos48 not in lines[line], (channel, pos48)
        lines[line][pos48] = key


def encode(slots):
    """One data line with the coarsest grid that holds every position."""
    for res in (1, 2, 3, 4, 6, 8, 12, 16, 24, 48):
        step = 48 // res
        if all(p % step == 0 for p in slots):
            cells = ["00"] * res
            for p, k in slots.items():
                cells[p // step] = k
            return "".join(cells)
    raise AssertionError(slots)


def chart():
    m = [Measure() for _ in range(14)]
    s16 = 3  # one 16th in 1/48 measure

    # background music: bass on the chord root, kick, snare, hats
    for i, meas in enumerate(m):
        root = BASS_KEYS[CHORDS[i % 4]]
        if i == 13:
            meas.put("01", 0, "0K", 0)
            meas.put("01", 0, BASS_KEYS["C"], 1)
            continue
        meas.put("01", 0, root, 0)
        meas.put("01", 8 * s16, root, 0)
        for q in (0, 8) if i < 8 or i >= 12 else (0, 8, 10):
            meas.put("01", q * s16, "0K", 1)
        if i > 0:
            meas.put("01", 4 * s16, "0S", 2)
            meas.put("01", 12 * s16, "0S", 2)
        for h in range(0, 16, 2):
            meas.put("01", h * s16, "0H", 3)

    def note(i, pos16, key_index, line=0):
        m[i].put(LANE_CHANNELS[key_index], pos16 * s16, "0%d" % (key_index + 1), line)

    def eighths(i, melody):
        for n, pitch in enumerate(melody):
            for p in pitch if isinstance(pitch, tuple) else (pitch,):
                if p is not None:
                    note(i, 2 * n, p)

    _ = None
    # part A, 132 BPM
    eighths(1, [0, 2, 4, 2, 3, 4, 5, 4])
    eighths(2, [4, 3, 2, 1, 0, 1, 2, _])
    eighths(3, [0, 2, 4, 6, 5, 4, 3, 2])
    eighths(4, [1, 2, 3, 4, 5, _, 6, _])
    for i in range(1, 8):
        m[i].put(SCRATCH, 0, "08")

    # measure 5: long notes of the first kind, start and end pairs on channels 5x
    m[5].put("51", 0, "09")
    m[5].put("51", 8 * s16, "0B")
    m[5].put("55", 4 * s16, "0A")
    m[5].put("55", 12 * s16, "0B")
    note(5, 10, 2)
    note(5, 14, 6)

    # measure 6: long notes ended by the #LNOBJ key on the notes' own channels
    note(6, 0, 1)
    m[6].put("12", 6 * s16, "ZZ")
    note(6, 8, 5)
    m[6].put("18", 14 * s16, "ZZ")
    note(6, 4, 3)
    note(6, 12, 0)

    # measure 7: a one-beat stop on the third beat, and a bomb where no note is
    eighths(7, [0, 1, 2, 3, 4, 5, 6, 5])
    m[7].put("09", 8 * s16, "01")
    m[7].put("D3", 14 * s16, "0A")  # a loss of 10/200 of the gauge

    # part B, 165 BPM: chords and runs
    m[8].put("03", 0, "A5")
    eighths(8, [(0, 4), 2, 4, 2, (1, 5), 3, 5, 3])
    for n, p in enumerate([0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0]):
        note(9, n, p)
    eighths(10, [(0, 6), _, (2, 4), _, (1, 5), _, 3, _])
    eighths(11, [6, 5, 4, 3, _, _, _, _])
    m[11].put("53", 8 * s16, "09")
    m[12].put("53", 0, "0B")
    for i in (8, 9, 10, 11):
        for q in (0, 8) if i != 10 else (0, 4, 8, 12):
            m[i].put(SCRATCH, q * s16, "08")

    # back to 132 through the extended BPM table; a closing run and chord
    m[12].put("08", 0, "01")
    eighths(12, [_, 2, 4, 6, 5, 3, 1, _])
    for p in (0, 2, 4):
        note(13, 0, p)
    m[13].put(SCRATCH, 0, "08")

    # pictures: poor image first, base layer blue, rings over it, the frame on top;
    # the movie replaces the base while the tempo is up
    m[0].put("06", 0, "06")
    m[0].put("04", 0, "01")
    m[0].put("0A", 0, "04")
    m[1].put("07", 0, "03")
    m[8].put("04", 0, "0M")
    m[8].put("07", 0, "05")
    m[12].put("04", 0, "02")
    m[12].put("07", 0, "03")

    lines = []
    for i, meas in enumerate(m):
        for channel in sorted(meas.events):
            for slots in meas.events[channel]:
                if slots:
                    lines.append("#%03d%s:%s" % (i, channel, encode(slots)))
    return lines


def header():
    out = [
        "*---------------------- HEADER FIELD",
        "#PLAYER 1",
        "#GENRE Demo",
        "#TITLE Lanes of Light",
        "#ARTIST quorvane developers",
        "#BPM 132",
        "#PLAYLEVEL 3",
        "#RANK 3",
        "#STAGEFILE stage.png",
        "#LNTYPE 1",
        "#LNOBJ ZZ",
        "#BPM01 132",
        "#STOP01 48",
        "",
    ]
    for key in sorted(SOUNDS):
        out.append("#WAV%s %s" % (key, SOUNDS[key][0]))
    out.append("")
    for key in sorted(IMAGES):
        out.append("#BMP%s %s" % (key, IMAGES[key][0]))
    out += ["", "*---------------------- MAIN DATA FIELD"]
    return out


def main():
    written = set()
    for key, (name, make) in sorted(SOUNDS.items()):
        if make and name not in written:
            write_ogg(name, make())
            written.add(name)
    for key, (name, make) in sorted(IMAGES.items()):
        if make:
            write_png(name, 256, 256, make())
    write_png("stage.png", 320, 240, stage())
    movie("spin.mpg")
    with open(os.path.join(HERE, "demo.bme"), "w", newline="\n") as f:
        f.write("\n".join(header() + chart()) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
