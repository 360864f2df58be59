#!/usr/bin/python3
"""Builds the eight Orven Sans faces of the page from Debian's Noto fonts.

Each face is Noto Sans (or Noto Sans Display) for Latin, Noto Sans Thai of the same weight
for Thai, and the few arrows and marks the page shows from Noto Sans Math and Noto Sans
Symbols2, subset, merged into one font, renamed and saved as WOFF2 under ui/fonts/orven-sans/.

Needs the Debian packages fonts-noto-core, fonts-noto-extra, python3-fonttools and
python3-brotli. Run it with Debian's python3 from anywhere; the output is committed, so
building the program never runs it. The faces stay under the SIL Open Font License 1.1
(fonts/OFL.txt).
"""

import os
import sys

from fontTools import merge, subset
from fontTools.ttLib import TTFont

NOTO = "/usr/share/fonts/truetype/noto"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui", "fonts", "orven-sans")

LATIN = (
    list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))
    + [0x131, 0x152, 0x153, 0x2C6, 0x2DA, 0x2DC]
    + list(range(0x2000, 0x2070)) + [0x20AC, 0x2122, 0x2212]
)
# The dotted circle carries Thai marks typed alone.
THAI = list(range(0x0E00, 0x0E80)) + [0x25CC]
MATH = [0x2192, 0x2197, 0x2248]  # → ↗ ≈
SYMBOLS = [0x25B2, 0x25BC, 0x25CF]  # ▲ ▼ ●

# (family, style, weight, Latin source, Thai source)
FACES = [
    ("Orven Sans Display", "Light", 300, "NotoSansDisplay-Light", "NotoSansThai-Light"),
    ("Orven Sans Display", "Regular", 400, "NotoSansDisplay-Regular", "NotoSansThai-Regular"),
    ("Orven Sans Display", "SemiBold", 600, "NotoSansDisplay-SemiBold", "NotoSansThai-SemiBold"),
    ("Orven Sans Display", "Bold", 700, "NotoSansDisplay-Bold", "NotoSansThai-Bold"),
    ("Orven Sans", "Light", 300, "NotoSans-Light", "NotoSansThai-Light"),
    ("Orven Sans", "Regular", 400, "NotoSans-Regular", "NotoSansThai-Regular"),
    ("Orven Sans", "Medium", 500, "NotoSans-Medium", "NotoSansThai-Medium"),
    ("Orven Sans", "SemiBold", 600, "NotoSans-SemiBold", "NotoSansThai-SemiBold"),
]


def cut(source, unicodes, work):
    """Subsets one source to the given code points, without hinting, as a TTF in work/."""
    options = subset.Options()
    options.layout_features = ["*"]
    options.hinting = False
    options.drop_tables += ["DSIG", "MATH", "gasp"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    font = subset.load_font(os.path.join(NOTO, source + ".ttf"), options)
    sub = subset.Subsetter(options)
    sub.populate(unicodes=unicodes)
    sub.subset(font)
    path = os.path.join(work, "%s-%d.ttf" % (source, len(os.listdir(work))))
    font.save(path)
    return path


def rename(font, family, style, weight):
    full = "%s %s" % (family, style)
    postscript = "%s-%s" % (family.replace(" ", ""), style)
    # Four-style family name (1/2) for Regular; typographic names (16/17) for the rest.
    legacy_family = family if style == "Regular" else full
    legacy_style = "Regular"
    names = font["name"]
    keep = {0, 7, 8, 9, 11, 12, 13, 14}
    names.names = [n for n in names.names if n.nameID in keep]
    for name_id, text in [
        (1, legacy_family), (2, legacy_style), (3, "%s;ORVEN" % postscript),
        (4, full), (5, "Version 1.000"), (6, postscript), (16, family), (17, style),
    ]:
        names.setName(text, name_id, 3, 1, 0x409)
    font["OS/2"].usWeightClass = weight


def widen_vertical_metrics(font, thai_source):
    # Thai vowels and tone marks reach further down than Latin; keep them inside the line box.
    thai = TTFont(os.path.join(NOTO, thai_source + ".ttf"))
    os2, hhea = font["OS/2"], font["hhea"]
    hhea.ascent = max(hhea.ascent, thai["hhea"].ascent)
    hhea.descent = min(hhea.descent, thai["hhea"].descent)
    os2.sTypoAscender = max(os2.sTypoAscender, thai["OS/2"].sTypoAscender)
    os2.sTypoDescender = min(os2.sTypoDescender, thai["OS/2"].sTypoDescender)
    os2.usWinAscent = max(os2.usWinAscent, thai["OS/2"].usWinAscent)
    os2.usWinDescent = max(os2.usWinDescent, thai["OS/2"].usWinDescent)


def build(face, work):
    family, style, weight, latin, thai = face
    parts = [
        cut(latin, LATIN, work),
        cut(thai, THAI, work),
        cut("NotoSansMath-Regular", MATH, work),
        cut("NotoSansSymbols2-Regular", SYMBOLS, work),
    ]
    font = merge.Merger(options=merge.Options(drop_tables=["vmtx", "vhea"])).merge(parts)
    widen_vertical_metrics(font, thai)
    rename(font, family, style, weight)
    font.flavor = "woff2"
    path = os.path.join(OUT, "%s-%s.woff2" % (family.replace(" ", ""), style))
    font.save(path)
    return path


def main():
    import tempfile
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for face in FACES:
            path = build(face, work)
            print("%s: %d bytes" % (os.path.relpath(path), os.path.getsize(path)), file=sys.stderr)


if __name__ == "__main__":
    main()
