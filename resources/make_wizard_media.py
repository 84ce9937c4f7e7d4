#!/usr/bin/env python3
"""Makes the tuning wizard's test sound and level-meter tile (standard library only). Run from
this folder; the files are committed, so the build never runs this.

  sound/528.wav   speaker test: 1.8 s, 16-bit stereo 44100 Hz, a rising three-note chime
  bitmap/520.png  level-meter tile: 8 x 12, green
"""
import math
import struct
import wave

from make_gui_images import png


def chime(path):
    rate, seconds = 44100, 1.8
    n = int(rate * seconds)
    notes = (523.25, 659.25, 783.99)
    frames = bytearray()
    for i in range(n):
        t = i / rate
        k = min(int(t / 0.6), 2)
        local = t - 0.6 * k
        amp = 0.4 * math.exp(-3.0 * local) * min(1.0, local / 0.005)
        v = int(32767 * amp * math.sin(2 * math.pi * notes[k] * t))
        frames += struct.pack("<hh", v, v)
    w = wave.open(path, "wb")
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(frames))
    w.close()


if __name__ == "__main__":
    chime("sound/528.wav")
    png("bitmap/520.png", 8, 12, lambda x, y: (40, 170, 70) if x < 7 else (20, 100, 40))
