#!/usr/bin/env python3
"""Draws the skin and tree images shared by the call-log, phone-book and instant-messaging
windows: skin 426, the tree's open (460) and closed (461) marks, the online (462) and offline
(652) contact marks, and the smiley (208). Run from this folder; the images are committed."""
from make_gui_images import png, skin


def mark(path, colour, open_):
    def px(x, y):
        if open_:
            inside = 3 <= y <= 10 and abs(x - 7) <= (10 - y) * 0.6 and y >= 4
        else:
            inside = 3 <= x <= 10 and abs(y - 7) <= (10 - x) * 0.6 and x >= 4
        return colour + (255,) if inside else (0, 0, 0, 0)
    png(path, 14, 14, px, alpha=True)


def dot(path, face, rim):
    def px(x, y):
        d = (x - 7.5) ** 2 + (y - 7.5) ** 2
        if d <= 5.5 ** 2:
            return face + (255,)
        if d <= 7 ** 2:
            return rim + (255,)
        return (0, 0, 0, 0)
    png(path, 16, 16, px, alpha=True)


def smiley(path):
    def px(x, y):
        d = (x - 8) ** 2 + (y - 8) ** 2
        if d > 7.5 ** 2:
            return (0, 0, 0, 0)
        eye = (x in (5, 6) or x in (10, 11)) and y in (5, 6)
        mouth = 11 <= y <= 12 and 4 <= x <= 12 and (x - 8) ** 2 / 16 + (y - 9) ** 2 / 9 >= 0.6
        return (40, 30, 0, 255) if eye or mouth else (255, 214, 60, 255)
    png(path, 16, 16, px, alpha=True)


if __name__ == "__main__":
    skin("gui/426.png", 400, 480, top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    mark("gui/460.png", (220, 232, 250), True)
    mark("gui/461.png", (220, 232, 250), False)
    dot("gui/462.png", (60, 200, 90), (20, 110, 50))
    dot("gui/652.png", (150, 150, 160), (90, 90, 100))
    smiley("gui/208.png")
