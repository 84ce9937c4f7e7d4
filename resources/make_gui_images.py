#!/usr/bin/env python3
"""Draws the skin images of resources/gui (standard library only, plus pango-view for the Chinese
button labels). Run from this folder; the images are committed, so the build never runs this."""
import os
import struct
import subprocess
import tempfile
import zlib

KEY = (255, 0, 255)  # the colour key: pixel (0, 0) of every skin

FONT = {  # 5x7 glyphs
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'B': ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    '!': ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    '?': ["01110", "10001", "00001", "00110", "00100", "00000", "00100"],
    'X': ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    'i': ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    ' ': ["00000"] * 7,
}


def png(path, w, h, pixels, alpha=False):
    """pixels: function (x, y) -> (r, g, b) or (r, g, b, a)."""
    rows = b""
    for y in range(h):
        row = bytearray([0])
        for x in range(w):
            row.extend(pixels(x, y)[:4 if alpha else 3])
        rows += bytes(row)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def rounded(x, y, w, h, r):
    """Inside a w x h rectangle with corners of radius r."""
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def text_pixels(text, scale):
    on = set()
    for i, ch in enumerate(text):
        glyph = FONT[ch]
        for gy, line in enumerate(glyph):
            for gx, bit in enumerate(line):
                if bit == "1":
                    for sy in range(scale):
                        for sx in range(scale):
                            on.add(((i * 6 + gx) * scale + sx, gy * scale + sy))
    return on


def skin(path, w, h, top, bottom, band, border):
    def px(x, y):
        if not rounded(x, y, w, h, 14):
            return KEY
        if not rounded(x, y, w, h, 14) or not (2 <= x < w - 2 and 2 <= y < h - 2) or not rounded(x - 2, y - 2, w - 4, h - 4, 12):
            return border
        if y < 30:
            return band
        t = (y - 30) / max(1, h - 31)
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
    png(path, w, h, px)


def icon(path, colour, symbol, fg=(255, 255, 255)):
    on = text_pixels(symbol, 3)
    glyph_w, glyph_h = 5 * 3, 7 * 3
    ox, oy = (32 - glyph_w) // 2, (32 - glyph_h) // 2

    def px(x, y):
        if (x - 15.5) ** 2 + (y - 15.5) ** 2 > 15.5 ** 2:
            return (0, 0, 0, 0)
        if (x - ox, y - oy) in on:
            return fg + (255,)
        return colour + (255,)
    png(path, 32, 32, px, alpha=True)


def title(path, text, colour):
    on = text_pixels(text, 2)
    w, h = 6 * 2 * len(text), 7 * 2

    def px(x, y):
        return colour + (255,) if (x, y) in on else (0, 0, 0, 0)
    png(path, w, h, px, alpha=True)


def exit_button(path, face, mark):
    def px(x, y):
        if x in (0, 14) or y in (0, 14):
            return (143, 177, 224)
        if 4 <= x <= 10 and (x - y in (0,) or x + y == 14):
            return mark
        return face
    png(path, 15, 15, px)


def bmp(path, w, h, pixels):
    """A 24-bit bottom-up BMP (the button bitmaps of the video window)."""
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = pixels(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        data += row
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + bytes(data))


def video_button(path, text, face, fg):
    """A 93 x 29 button face: white outside its rounded shape (the mask), the text centred."""
    w, h = 93, 29
    on = text_pixels(text, 2)
    tw, th = 6 * 2 * len(text) - 2, 7 * 2
    ox, oy = (w - tw) // 2, (h - th) // 2

    def px(x, y):
        if not rounded(x, y, w, h, 6):
            return (255, 255, 255)
        if (x - ox, y - oy) in on:
            return fg
        return face
    bmp(path, w, h, px)


def app_icon(path, colour):
    """The program's 22 x 22 icon: a handset on a round badge."""
    def px(x, y):
        if (x - 10.5) ** 2 + (y - 10.5) ** 2 > 10.5 ** 2:
            return (0, 0, 0, 0)
        handset = (5 <= x <= 16 and 5 <= y <= 8) or (5 <= x <= 8 and 5 <= y <= 16) or (13 <= x <= 16 and 13 <= y <= 16) \
            or (8 <= x <= 16 and 13 <= y <= 16 and x + y >= 24)
        return (255, 255, 255, 255) if handset else colour + (255,)
    png(path, 22, 22, px, alpha=True)


def read_png_alpha(path):
    """The alpha channel of an 8-bit RGBA PNG, as {(x, y): alpha} for the pixels that show."""
    data = open(path, "rb").read()
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        size = struct.unpack(">I", data[pos:pos + 4])[0]
        tag, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + size]
        if tag == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6, "pango-view wrote an unexpected PNG"
        elif tag == b"IDAT":
            idat += body
        pos += 12 + size
    raw, stride, prev, out = zlib.decompress(idat), w * 4, bytearray(w * 4), {}
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(w):
            if line[x * 4 + 3]:
                out[(x, y)] = line[x * 4 + 3]
        prev = line
    return out, w, h


def label_pixels(text, size):
    """A text rendered by pango-view in a CJK font: ({(x, y): alpha}, width, height)."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "label.png")
        subprocess.run(["pango-view", "-q", "--no-display", "--text=" + text, "--font=WenQuanYi Micro Hei %d" % size,
                        "--background=transparent", "--foreground=white", "--margin=0", "--pixels", "-o", out],
                       check=True)
        return read_png_alpha(out)


def button(path, w, h, face, edge, mark=None, label=None, size=9):
    """A flat rounded button; mark: a small glyph drawn in the middle; label: a text in a system font."""
    on = text_pixels(mark, 1) if mark else set()
    ox, oy = (w - 6 * len(mark or "") + 1) // 2, (h - 7) // 2
    text, tw, th = label_pixels(label, size) if label else ({}, 0, 0)
    tx, ty = (w - tw) // 2, (h - th) // 2

    def px(x, y):
        if not rounded(x, y, w, h, 4):
            return (0, 0, 0, 0)
        if (x - ox, y - oy) in on:
            return (255, 255, 255, 255)
        alpha = text.get((x - tx, y - ty), 0)
        if alpha and 0 < x < w - 1 and 0 < y < h - 1:
            return tuple((255 * alpha + c * (255 - alpha)) // 255 for c in face) + (255,)
        if not rounded(x - 1, y - 1, w - 2, h - 2, 3) or x in (0, w - 1) or y in (0, h - 1):
            return edge + (255,)
        return face + (255,)
    png(path, w, h, px, alpha=True)


def panel(path, w, h, colour, edge):
    """A data area: a flat field with a one-pixel edge."""
    png(path, w, h, lambda x, y: edge if x in (0, w - 1) or y in (0, h - 1) else colour)


if __name__ == "__main__":
    app_icon("icon/128.png", (120, 128, 140))  # not registered
    app_icon("icon/129.png", (40, 170, 90))    # registered
    app_icon("icon/501.png", (40, 120, 220))   # in a call
    skin("gui/347.png", 360, 180, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/483.png", 300, 220, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/543.png", 175, 120, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/573.png", 158, 300, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/302.png", 220, 320, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/471.png", 240, 130, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/130.png", 280, 146, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/485.png", 300, 190, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    png("gui/238.png", 32, 32, lambda x, y: (0, 0, 0, 0), alpha=True)
    icon("gui/423.png", (230, 150, 20), "!")
    icon("gui/424.png", (40, 120, 220), "?")
    icon("gui/425.png", (200, 40, 40), "X")
    icon("gui/421.png", (30, 130, 200), "i")
    title("gui/304.png", "VELORIN", (220, 232, 250))
    title("gui/475.png", "ABOUT VELORIN", (255, 214, 120))
    exit_button("gui/381.png", (52, 96, 164), (255, 255, 255))
    exit_button("gui/382.png", (30, 56, 100), (255, 200, 120))
    # the video window's buttons: normal, pressed, disabled
    for base, text in ((660, "CAMERA"), (663, "PAUSE"), (669, "SEND")):
        video_button("bitmap/%d.bmp" % base, text, (223, 232, 245), (19, 41, 77))
        video_button("bitmap/%d.bmp" % (base + 1), text, (159, 187, 228), (255, 255, 255))
        video_button("bitmap/%d.bmp" % (base + 2), text, (200, 204, 210), (138, 151, 171))
    # call-log views: the full view (skin 397, background 401, data area 399) and the strip (579, 574)
    skin("gui/397.png", 522, 386, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/401.png", 522, 386, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    panel("gui/399.png", 485, 292, (236, 242, 250), (143, 177, 224))
    skin("gui/579.png", 158, 246, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/574.png", 158, 246, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    button("gui/578.png", 136, 13, (52, 96, 164), (143, 177, 224), label="详细通话记录", size=7)
    normal, pressed, edge = (52, 96, 164), (30, 56, 100), (143, 177, 224)
    for up, down, w, text in ((402, 403, 46, "清除"), (463, 400, 47, "呼叫"), (404, 405, 45, "退出")):
        button("gui/%d.png" % up, w, 24, normal, edge, label=text)
        button("gui/%d.png" % down, w, 24, pressed, edge, label=text)
    # phone book (background 430 on the shared skin 426 of make_tree_images.py, tree area 433) and the
    # entry editor (skin 458, background 457)
    skin("gui/430.png", 400, 480, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    panel("gui/433.png", 233, 292, (236, 242, 250), (143, 177, 224))
    skin("gui/458.png", 480, 280, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/457.png", 480, 280, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    for up, down, text in ((432, 438, "添加"), (437, 442, "编辑"), (436, 441, "删除"), (435, 440, "清除"),
                           (434, 439, "呼叫")):
        button("gui/%d.png" % up, 46, 24, normal, edge, label=text)
        button("gui/%d.png" % down, 46, 24, pressed, edge, label=text)
