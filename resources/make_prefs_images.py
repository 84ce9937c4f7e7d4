#!/usr/bin/env python3
"""Draws the skins of the preferences pages, the country-code picker and the connection-test
page, and the connection test's state marks (standard library only). Run from this folder;
the images are committed, so the build never runs this."""
from make_gui_images import KEY, icon, png, skin

if __name__ == "__main__":
    colours = dict(top=(36, 74, 134), bottom=(18, 38, 74), band=(52, 96, 164), border=(143, 177, 224))
    skin("gui/355.png", 360, 330, **colours)  # preferences
    skin("gui/364.png", 360, 330, **colours)  # advanced preferences
    skin("gui/409.png", 360, 260, **colours)  # connection test
    # the country-code picker: a plain grey block, no rounding
    png("gui/634.png", 175, 63, lambda x, y: (211, 211, 211) if 0 < x < 174 and 0 < y < 62 else (120, 120, 120))
    icon("gui/414.png", (150, 150, 150), "?")  # to do
    icon("gui/410.png", (40, 160, 70), "V")    # pass
    icon("gui/416.png", (200, 40, 40), "X")    # fail
    assert KEY
