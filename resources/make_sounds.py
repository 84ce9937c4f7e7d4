#!/usr/bin/env python3
"""Makes the WAVE sounds of resources/sound (standard library only). Run from this folder;
the sounds are committed, so the build never runs this.

  640          ring: 8-bit mono 11025 Hz, 21006 data bytes
  522          ringback: 8-bit mono 11025 Hz, 5167 data bytes
  154-163,     keypad tones (DTMF pairs): 16-bit mono 22050 Hz, 11048 data bytes each
  168, 169
  535          beep: 16-bit mono 11025 Hz
"""
import math
import os
import struct
import wave

# DTMF key -> (row, column) frequency in Hz; resource number of each key's tone.
DTMF = {
    '1': (697, 1209), '2': (697, 1336), '3': (697, 1477),
    '4': (770, 1209), '5': (770, 1336), '6': (770, 1477),
    '7': (852, 1209), '8': (852, 1336), '9': (852, 1477),
    '*': (941, 1209), '0': (941, 1336), '#': (941, 1477),
}
KEY_RESOURCE = {'0': 169, '1': 155, '2': 156, '3': 157, '4': 158, '5': 159, '6': 160,
                '7': 161, '8': 162, '9': 163, '*': 154, '#': 168}


def envelope(i, n, rate, ramp=0.005):
    """Short linear fades at both ends, so that no tone clicks."""
    k = max(1, int(rate * ramp))
    return min(1.0, i / k, (n - 1 - i) / k)


def samples(n, rate, fn):
    """fn(t) -> value in -1..1 for each of n samples."""
    return [fn(i / rate) * envelope(i, n, rate) for i in range(n)]


def write(path, rate, bits, values):
    w = wave.open(path, 'wb')
    w.setnchannels(1)
    w.setsampwidth(bits // 8)
    w.setframerate(rate)
    if bits == 8:
        data = bytes(max(0, min(255, int(round(128 + 127 * v)))) for v in values)
    else:
        data = b''.join(struct.pack('<h', max(-32767, min(32767, int(round(32767 * v))))) for v in values)
    w.writeframes(data)
    w.close()


def tone_pair(f1, f2, level):
    return lambda t: level * 0.5 * (math.sin(2 * math.pi * f1 * t) + math.sin(2 * math.pi * f2 * t))


def ring(rate, n):
    """Two bursts of a warbling bell (1300/1600 Hz switched 20 times a second), then quiet."""
    burst = int(0.8 * rate)
    gap = int(0.2 * rate)
    out = []
    for start in (0, burst + gap):
        part = samples(burst, rate, lambda t: 0.6 * math.sin(2 * math.pi * (1300 if int(t * 20) % 2 == 0 else 1600) * t))
        out += [0.0] * (start - len(out)) + part
    return out + [0.0] * (n - len(out))


def main():
    os.makedirs('sound', exist_ok=True)
    write('sound/640.wav', 11025, 8, ring(11025, 21006))
    write('sound/522.wav', 11025, 8, samples(5167, 11025, lambda t: 0.6 * math.sin(2 * math.pi * 450 * t)))
    for key, (f1, f2) in DTMF.items():
        write('sound/%d.wav' % KEY_RESOURCE[key], 22050, 16, samples(11048 // 2, 22050, tone_pair(f1, f2, 0.6)))
    write('sound/535.wav', 11025, 16, samples(int(0.2 * 11025), 11025, lambda t: 0.5 * math.sin(2 * math.pi * 1000 * t)))


if __name__ == '__main__':
    main()
