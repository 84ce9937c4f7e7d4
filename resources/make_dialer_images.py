#!/usr/bin/env python3
"""Draws the skin images of the main page (295) and the account page (422) into gui/
(standard library only). Run from this folder; the images are committed, so the build never
runs this."""
from make_gui_images import FONT, KEY, png, rounded, skin, title

FONT.update({  # 5x7 glyphs the titles below need
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'H': ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
})


def dialer_skin(path, w, h):
    """The main window's body: a rounded panel with a title band and a darker display area."""
    top, bottom, band, border = (36, 74, 134), (18, 38, 74), (52, 96, 164), (143, 177, 224)
    screen, screen_edge = (14, 30, 56), (96, 132, 188)

    def px(x, y):
        if not rounded(x, y, w, h, 16):
            return KEY
        if not (2 <= x < w - 2 and 2 <= y < h - 2) or not rounded(x - 2, y - 2, w - 4, h - 4, 14):
            return border
        if y < 30:
            return band
        if 10 <= x < w - 10 and 36 <= y < 150:  # the display
            if x in (10, w - 11) or y in (36, 149):
                return screen_edge
            return screen
        t = (y - 30) / max(1, h - 31)
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
    png(path, w, h, px)


if __name__ == "__main__":
    dialer_skin("gui/296.png", 250, 460)  # normal view
    dialer_skin("gui/502.png", 250, 252)  # compact view: no keypad
    title("gui/419.png", "SIGN IN", (220, 232, 250))
    title("gui/451.png", "ACCOUNT", (220, 232, 250))
    title("gui/452.png", "CHANGE ACCOUNT", (220, 232, 250))
