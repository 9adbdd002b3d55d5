#!/usr/bin/env python3
"""Synthesizes the game's music and sound effects into assets/sound/.

Standard library only; a fixed seed makes every run write the same files.
Output: 22050 Hz, mono, 16-bit PCM WAV.

  bgm.wav           calm loop in C major pentatonic: pads, bass, a bell
                    arpeggio and a sparse melody with a soft echo; the end
                    joins the start without a seam
  remove.wav        short rising sparkle for a clear
  button_click.wav  very short soft tick
  win_game.wav      short rising jingle for the end of a game
  pick_up.wav       a soft upward blip as a piece is lifted
  place.wav         a soft wooden knock as a piece lands
  reject.wav        a gentle falling two-note bump for a drop that does not fit
  deal.wav          three quick rising plucks as a new set of pieces arrives

Levels are set by RMS over each file's length: the music sits at MUSIC_RMS
and every effect at EFFECT_RMS, so an effect stays clearly above the music
(the game plays both at the same gain).

Usage: tools/make_sounds.py [output folder]
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 22050
TAU = 2 * math.pi
# dBFS, RMS over the whole file. The effects sit 8 dB above the music; peaks
# are kept below PEAK_LIMIT, which only the longest effects come near.
MUSIC_RMS = -27.0
EFFECT_RMS = -19.0
PEAK_LIMIT = 0.92


def note(name):
    """Frequency in Hz of a note name such as "C4", "A3" or "F#5"."""
    semis = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    step = semis[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        step += 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2 ** ((step + 12 * (octave - 4)) / 12)


def add_tone(buf, start, freq, dur, amp, partials, attack, decay=None, release=0.05, wrap=False):
    """Adds one tone into `buf` from sample `start`.

    partials: (ratio, relative amplitude, extra decay rate) triples.
    decay: exponential decay rate of the whole tone per second (None: held,
    then released over `release` seconds at the end of `dur`).
    wrap: indices past the end continue at the start (for loops).
    """
    n = int(dur * RATE)
    size = len(buf)
    a_n = max(1, int(attack * RATE))
    r_n = max(1, int(release * RATE))
    steps = [(TAU * freq * ratio / RATE, pamp, pdec / RATE) for ratio, pamp, pdec in partials]
    for i in range(n):
        t = i / RATE
        env = amp
        if i < a_n:
            env *= i / a_n
        if decay is not None:
            env *= math.exp(-decay * t)
        if i > n - r_n:
            env *= (n - i) / r_n
        if env == 0.0:
            continue
        s = 0.0
        for w, pamp, pdec in steps:
            s += pamp * math.exp(-pdec * i) * math.sin(w * i)
        j = start + i
        if j >= size:
            if not wrap:
                break
            j %= size
        buf[j] += env * s


def circular_echo(dry, delay_s, feedback, passes=4):
    """A feedback echo whose tail wraps around, so a loop stays seamless.

    Going round the ring several times lets the feedback settle as if the
    loop had already been playing.
    """
    size = len(dry)
    d = int(delay_s * RATE)
    wet = [0.0] * size
    for _ in range(passes):
        for i in range(size):
            wet[i] = dry[i] + feedback * wet[(i - d) % size]
    return [w - x for w, x in zip(wet, dry)]


def rms_db(buf):
    return 10 * math.log10(sum(x * x for x in buf) / len(buf) or 1e-12)


def level(buf, rms):
    """Scales `buf` to `rms` dBFS RMS, less where its peak would pass PEAK_LIMIT."""
    g = 10 ** ((rms - rms_db(buf)) / 20)
    top = max(abs(x) for x in buf) or 1.0
    g = min(g, PEAK_LIMIT / top)
    return [x * g for x in buf]


def fade_edges(buf, fade_in=0.002, fade_out=0.02):
    n_in = int(fade_in * RATE)
    n_out = int(fade_out * RATE)
    for i in range(min(n_in, len(buf))):
        buf[i] *= i / n_in
    for i in range(min(n_out, len(buf))):
        buf[-1 - i] *= i / n_out
    return buf


def write_wav(path, buf):
    frames = bytearray()
    for x in buf:
        v = int(round(max(-1.0, min(1.0, x)) * 32767))
        frames += struct.pack("<h", v)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


# A soft bell: fundamental, a quiet octave and twelfth that fade faster.
BELL = [(1.0, 1.0, 0.0), (2.0, 0.28, 3.0), (3.0, 0.08, 6.0)]
# A warm pad voice: two slightly detuned fundamentals and a quiet octave.
PAD = [(1.0, 0.5, 0.0), (1.0035, 0.5, 0.0), (2.0, 0.12, 0.0)]
BASS = [(1.0, 1.0, 0.0), (2.0, 0.15, 0.0)]


def make_bgm(rng):
    bpm = 72
    beat = 60.0 / bpm
    beats_per_chord = 8
    # (bass, pad notes, notes the arpeggio and melody may use)
    chords = [
        ("C3", ["C4", "E4", "G4"], ["C4", "E4", "G4", "A4", "C5", "D5", "E5"]),
        ("A2", ["A3", "C4", "E4"], ["A3", "C4", "E4", "G4", "A4", "C5", "E5"]),
        ("F2", ["F3", "A3", "C4", "G4"], ["A3", "C4", "G4", "A4", "C5", "D5"]),
        ("G2", ["G3", "D4", "E4"], ["G3", "D4", "E4", "G4", "A4", "D5", "E5"]),
    ]
    chord_len = beat * beats_per_chord
    total = int(round(chord_len * len(chords) * RATE))
    pads = [0.0] * total
    bells = [0.0] * total
    eighth = beat / 2

    for c, (bass, pad_notes, arp_notes) in enumerate(chords):
        start_s = c * chord_len
        # Pads swell in before the chord and fade out after it, overlapping
        # their neighbours; the last one wraps into the first.
        overlap = 1.2
        pad_start = int((start_s - overlap / 2) * RATE) % total
        for name in pad_notes:
            add_tone(pads, pad_start, note(name), chord_len + overlap, 0.085, PAD,
                     attack=overlap, release=overlap, wrap=True)
        add_tone(pads, int(start_s * RATE), note(bass), chord_len, 0.16, BASS,
                 attack=0.25, release=0.8, wrap=True)

        # Arpeggio: up and down through the chord, with a few rests so the
        # figure breathes instead of ticking.
        order = list(range(len(arp_notes))) + list(range(len(arp_notes) - 2, 0, -1))
        for k in range(beats_per_chord * 2):
            if k % 8 != 0 and rng.random() < 0.22:
                continue
            name = arp_notes[order[k % len(order)]]
            accent = 1.0 if k % 4 == 0 else 0.75
            amp = 0.075 * accent * rng.uniform(0.85, 1.0)
            add_tone(bells, int((start_s + k * eighth) * RATE), note(name), 1.6, amp, BELL,
                     attack=0.006, decay=2.6, release=0.2, wrap=True)

        # Melody: one or two long, high notes per bar, moving by small steps.
        melody_pool = [n for n in arp_notes if n.endswith("4")]
        idx = rng.randrange(len(melody_pool))
        for bar in range(beats_per_chord // 4):
            for pos in (0, 2.5) if rng.random() < 0.5 else (0,):
                idx = max(0, min(len(melody_pool) - 1, idx + rng.choice((-1, 0, 1, 1))))
                freq = note(melody_pool[idx]) * 2
                t0 = start_s + (bar * 4 + pos) * beat
                add_tone(bells, int(t0 * RATE), freq, 2.4, 0.06, BELL,
                         attack=0.02, decay=1.4, release=0.3, wrap=True)

    # A slow swell of the pads, a whole number of cycles per loop.
    cycles = 4
    for i in range(total):
        pads[i] *= 0.9 + 0.1 * math.sin(TAU * cycles * i / total)

    echo = circular_echo(bells, beat * 0.75, 0.32)
    mix = [p + b + 0.6 * e for p, b, e in zip(pads, bells, echo)]
    return level(mix, MUSIC_RMS)


def make_remove(rng):
    length = 0.75
    buf = [0.0] * int(length * RATE)
    names = ["E6", "G6", "A6", "C7", "E7"]
    for k, name in enumerate(names):
        amp = 0.25 * (1.0 - 0.1 * k) * rng.uniform(0.9, 1.0)
        add_tone(buf, int(k * 0.045 * RATE), note(name), length - k * 0.045, amp, BELL,
                 attack=0.003, decay=7.0, release=0.05)
    return level(fade_edges(buf), EFFECT_RMS)


def add_breath(buf, rng, dur, smooth, amp):
    """Soft noise at the start of `buf`, fading out over `dur` seconds:
    white noise through a one-pole low-pass (`smooth` of the last value)."""
    prev = 0.0
    for i in range(int(dur * RATE)):
        prev = smooth * prev + (1 - smooth) * rng.uniform(-1, 1)
        buf[i] += amp * prev * (1 - i / (dur * RATE))


def make_click(rng):
    length = 0.04
    n = int(length * RATE)
    buf = [0.0] * n
    phase = 0.0
    for i in range(n):
        t = i / RATE
        freq = 900 + 700 * math.exp(-t * 120)  # a quick downward chirp: a tick, not a beep
        phase += TAU * freq / RATE
        env = min(1.0, i / (0.001 * RATE)) * math.exp(-t * 110)
        buf[i] = env * math.sin(phase)
    # A breath of soft noise for the edge of the tap.
    add_breath(buf, rng, 0.006, 0.6, 0.15)
    return level(fade_edges(buf, fade_in=0.0005, fade_out=0.005), EFFECT_RMS)


def make_win(rng):
    length = 1.9
    buf = [0.0] * int(length * RATE)
    steps = [("C5", 0.0), ("E5", 0.13), ("G5", 0.26), ("C6", 0.42)]
    for name, t0 in steps:
        add_tone(buf, int(t0 * RATE), note(name), length - t0, 0.22 * rng.uniform(0.95, 1.0), BELL,
                 attack=0.005, decay=3.0, release=0.2)
    # The last note rings as a chord over a soft pad.
    add_tone(buf, int(0.42 * RATE), note("E6"), length - 0.42, 0.12, BELL, attack=0.005, decay=2.5, release=0.2)
    for name in ("C4", "G4", "E5"):
        add_tone(buf, int(0.40 * RATE), note(name), length - 0.40, 0.07, PAD, attack=0.25, release=1.0)
    return level(fade_edges(buf), EFFECT_RMS)


def glide(buf, start, f0, f1, dur, amp, decay, partials=((1.0, 1.0),)):
    """A tone whose pitch moves from f0 to f1 (exponentially) over `dur`."""
    n = int(dur * RATE)
    phase = 0.0
    a_n = max(1, int(0.003 * RATE))
    for i in range(n):
        t = i / RATE
        f = f0 * (f1 / f0) ** (i / n)
        phase += TAU * f / RATE
        env = amp * min(1.0, i / a_n) * math.exp(-decay * t)
        if i > n - a_n:
            env *= (n - i) / a_n
        j = start + i
        if j >= len(buf):
            break
        buf[j] += env * sum(pa * math.sin(r * phase) for r, pa in partials)


def make_pick_up(rng):
    buf = [0.0] * int(0.11 * RATE)
    glide(buf, 0, note("E5"), note("B5"), 0.11, 0.5, 26.0, ((1.0, 1.0), (2.0, 0.18)))
    return level(fade_edges(buf, fade_in=0.001, fade_out=0.01), EFFECT_RMS)


def make_place(rng):
    buf = [0.0] * int(0.14 * RATE)
    # The body of the knock: a low tone that drops a little, over a short
    # wooden "tok" and a breath of noise at the contact.
    glide(buf, 0, 230.0, 150.0, 0.14, 0.6, 30.0, ((1.0, 1.0), (2.0, 0.2)))
    add_tone(buf, 0, 880.0, 0.05, 0.25, [(1.0, 1.0, 0.0), (2.7, 0.3, 40.0)], attack=0.001, decay=70.0,
             release=0.01)
    add_breath(buf, rng, 0.008, 0.5, 0.12)
    return level(fade_edges(buf, fade_in=0.0005, fade_out=0.01), EFFECT_RMS)


def make_reject(rng):
    buf = [0.0] * int(0.26 * RATE)
    # Two soft, slightly hollow notes going down: "not there".
    hollow = [(1.0, 1.0, 0.0), (3.0, 0.22, 8.0), (5.0, 0.06, 16.0)]
    add_tone(buf, 0, note("E4"), 0.12, 0.4, hollow, attack=0.004, decay=9.0, release=0.02)
    add_tone(buf, int(0.1 * RATE), note("B3"), 0.16, 0.4, hollow, attack=0.004, decay=10.0, release=0.04)
    return level(fade_edges(buf), EFFECT_RMS)


def make_deal(rng):
    buf = [0.0] * int(0.32 * RATE)
    for k, name in enumerate(("G5", "C6", "E6")):
        t0 = k * 0.055
        add_tone(buf, int(t0 * RATE), note(name), 0.32 - t0, 0.3 * rng.uniform(0.92, 1.0), BELL,
                 attack=0.002, decay=14.0, release=0.03)
    # A soft swish under the plucks: noise smoothed to a hiss.
    prev = 0.0
    n = int(0.16 * RATE)
    for i in range(n):
        prev = 0.85 * prev + 0.15 * rng.uniform(-1, 1)
        buf[i] += 0.18 * prev * math.sin(math.pi * i / n)
    return level(fade_edges(buf), EFFECT_RMS)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "sound")
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20240909)
    for name, make in (("bgm", make_bgm), ("remove", make_remove), ("button_click", make_click),
                       ("win_game", make_win), ("pick_up", make_pick_up), ("place", make_place),
                       ("reject", make_reject), ("deal", make_deal)):
        path = os.path.join(out, name + ".wav")
        write_wav(path, make(rng))
        print("wrote", os.path.normpath(path))


if __name__ == "__main__":
    main()
