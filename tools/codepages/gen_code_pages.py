#!/usr/bin/env python3
"""Generates src/booklib/code_page_tables.cpp, the constant tables of the
code page module (KVTCDPAG), the one copy of them in the tree: the book
access library, the book compiler and the index reader (src/indexread) all take
their code pages from it.

How to rerun (from the top of the checkout; Python 3 only, no packages):

    python3 tools/codepages/gen_code_pages.py > src/booklib/code_page_tables.cpp

or give the output file as the single argument:

    python3 tools/codepages/gen_code_pages.py src/booklib/code_page_tables.cpp

The result is committed; the build never runs this script.

Where each table comes from:
- Conversions from code page 500 to the PC code pages 437, 850, 860, 863 and
  865, and the case tables of code page 500, are derived from Python's own
  codecs (cp500, cp437, cp850, cp860, cp863, cp865), then the product's
  exceptions below are applied.
- The Unicode character of every code page 500 byte is the published code
  page's (Python's cp500 codec), one-to-one.
- The tables of code page 351 to 500 and 351 to 437, the class tables and
  the tables of the double-byte code page are typed in as the product
  defines them.
- The conversions from code page 351 to 850, 860, 863 and 865 are composed:
  351 -> 500 -> PC, with their own exceptions.
"""

import sys

FF = 0xFF
PC_PAGES = (437, 850, 860, 863, 865)


def grid(text):
    """A 256-entry table typed as 16 rows: row label, then 16 hex bytes."""
    rows = [line.split() for line in text.strip().splitlines()]
    assert len(rows) == 16, "a table needs 16 rows"
    table = []
    for r, row in enumerate(rows):
        assert int(row[0], 16) == r * 16 and len(row) == 17, row
        table.extend(int(v, 16) for v in row[1:])
    return table


def ranges(listing, value, default=16):
    """A 256-entry table: `value` at every byte of the ranges "lo-hi lo ...",
    `default` elsewhere."""
    table = [default] * 256
    for part in listing.split():
        lo, _, hi = part.partition("-")
        for b in range(int(lo, 16), int(hi or lo, 16) + 1):
            table[b] = value
    return table


def overlay(table, listing, value):
    for part in listing.split():
        lo, _, hi = part.partition("-")
        for b in range(int(lo, 16), int(hi or lo, 16) + 1):
            table[b] = value
    return table


# ---- Code page 351 to 500, as defined by the product ----
SC351to500 = grid("""
00 00 01 02 FF FF FF FF 7D 29 FF FF FF FF FF FF FF
10 10 FF FF FF FF FF FF 37 38 39 FF 1B 1C FF 1E 1F
20 FF FF FF FF FF FF FF FF 28 FF FF B5 2C 2D FF FF
30 FF DA EA FA FF FF FF FF FF FF B6 3B FF 3D 3E 3F
40 40 FF FF FF FF FF FF FF FF FF B0 4B 4C 4D 4E BB
50 50 FF FF FF FF FF FF FF FF FF 4F 5B 5C 5D 5E BA
60 60 61 FF FF FF FF FF FF FF FF 6A 6B 6C 6D 6E 6F
70 FF 5F BD FF FF FF FF 90 FF 79 7A 7B 7C 7D 7E 7F
80 FF 81 82 83 84 85 86 87 88 89 14 15 2F FF FF 2A
90 FF 91 92 93 94 95 96 97 98 99 FF FF 9F 09 8F 2B
A0 BC A1 A2 A3 A4 A5 A6 A7 A8 A9 FF FF FF 4A 2E FF
B0 FF FF FF FF FF 3A 20 E0 E1 04 FF FF FF 5A FF BF
C0 C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 FF FF FF FF FF FF
D0 D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 FF FF FF FF FF FF
E0 FF FF E2 E3 E4 E5 E6 E7 E8 E9 FF FF FF FF FF FF
F0 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FF FF FF FF FF FF
""")

# ---- Code page 351 to 437, as defined by the product ----
SC351to437 = grid("""
00 00 01 02 03 7B 09 D3 27 D4 D5 C3 0B 0C 0D 0E 0F
10 C9 BA C8 CB C7 B4 08 C9 18 19 CC BF DA 1D C0 D9
20 81 82 CA B9 7D 0A 17 1B 89 91 92 95 C5 C4 06 07
30 BB CC BC CD D0 1E EA 04 8A F6 C6 C2 14 C3 C1 B4
40 20 A6 E1 80 EB 90 9F E2 AB 8B 9B 2E 3C 28 2B 7C
50 26 A9 AA 9C DB A5 99 E3 A8 9E 21 24 2A 29 3B 5E
60 2D 2F DF DC 9A DD DE 98 9D AC BA 2C 25 5F 3E 3F
70 D7 88 94 B0 B1 B2 FC D6 FB 60 3A 23 40 27 3D 22
80 F8 61 62 63 64 65 66 67 68 69 18 19 F3 AF AE 1A
90 8C 6A 6B 6C 6D 6E 6F 70 71 72 97 87 CE 93 F1 1B
A0 C8 7E 73 74 75 76 77 78 79 7A EF C0 DA 5B F2 F9
B0 B5 B6 FD B7 B8 B9 E6 5C BC 04 8D D9 BF 5D D8 B3
C0 7B 41 42 43 44 45 46 47 48 49 CB CA BE E8 EC ED
D0 7D 4A 4B 4C 4D 4E 4F 50 51 52 A1 AD F5 F4 A3 8F
E0 5C E7 53 54 55 56 57 58 59 5A A0 C3 B4 E9 E4 D1
F0 30 31 32 33 34 35 36 37 38 39 B3 F7 F0 FA A7 FF
""")

# ---- Character classes: 2 letter, 4 digit, 8 separator, 16 other ----
SCchar351 = overlay(
    overlay(ranges("81-89 91-99 A2-A9 C1-C9 D1-D9 E2-E9", 2), "F0-F9", 4), "00 40", 8)
SCchar500 = overlay(overlay(ranges(
    "42-49 51-59 62-69 70-78 80-89 8C-8E 91-99 9C 9E A2-A9 AC-AE C1-C9 CB-CF "
    "D1-D9 DB-DF E2-E9 EB-EF FB-FE", 2), "F0-F9", 4), "00 40", 8)
SCchar1041 = overlay(overlay(ranges("41-5A 61-7A A6-DF", 2), "30-39", 4), "20", 8)


def case_pair(small_to_capital):
    """Small-letter and capital-letter tables from (small, capital) pairs."""
    low, up = list(range(256)), list(range(256))
    for small, capital in small_to_capital:
        low[capital] = small
        up[small] = capital
    return low, up


# ---- Code page 351: 81-89 / C1-C9, 91-99 / D1-D9, A2-A9 / E2-E9 ----
SCxlow351, SCxup351 = case_pair(
    [(b, b + 0x40) for b in list(range(0x81, 0x8A)) + list(range(0x91, 0x9A))
     + list(range(0xA2, 0xAA))])

# ---- Double-byte code page: A-Z / a-z; both tables also fold 9E, AC, AD,
# AE to 9C, 8C, 8D, 8E ----
SCxlow1041, SCxup1041 = case_pair([(b + 0x20, b) for b in range(0x41, 0x5B)])
for src, dst in ((0x9E, 0x9C), (0xAC, 0x8C), (0xAD, 0x8D), (0xAE, 0x8E)):
    SCxlow1041[src] = dst
    SCxup1041[src] = dst


# ---- Code page 500 case tables from the codec: a character whose other
# case is missing from the code page, or is two characters, stays itself ----
def case500(fold):
    table = []
    for b in range(256):
        other = fold(bytes([b]).decode("cp500"))
        try:
            encoded = other.encode("cp500") if len(other) == 1 else b""
        except UnicodeEncodeError:
            encoded = b""
        table.append(encoded[0] if len(encoded) == 1 else b)
    return table


SCxlow500 = case500(str.lower)
SCxup500 = case500(str.upper)

# ---- The Unicode character of every code page 500 byte ----
kCp500ToUnicode = [ord(bytes([b]).decode("cp500")) for b in range(256)]


# ---- Code page 500 to the PC code pages ----
def published500(page):
    table = []
    for b in range(256):
        try:
            encoded = bytes([b]).decode("cp500").encode("cp%d" % page)
        except UnicodeEncodeError:
            encoded = b""
        table.append(encoded[0] if len(encoded) == 1 else FF)
    return table


# Bytes without a display character in any of the five tables.
NONE_ALL = "01 02 03 05 07 0B 0C 0D 0E 0F 11 12 13 16 18 19 1D 25 27 3C"
# Bytes mapped alike in all five tables.
SAME_ALL = {
    0x04: 0x04, 0x09: 0x09, 0x14: 0x18, 0x15: 0x19, 0x1B: 0xBF, 0x1C: 0xDA,
    0x1E: 0xC0, 0x1F: 0xD9, 0x21: 0xBA, 0x22: 0xCD, 0x23: 0xC9, 0x24: 0xCB,
    0x26: 0xBB, 0x28: 0xDC, 0x29: 0xDF, 0x2A: 0x1A, 0x2B: 0x1B, 0x2C: 0xC5,
    0x2D: 0xC4, 0x30: 0xCC, 0x31: 0xCE, 0x32: 0xB9, 0x33: 0xC8, 0x34: 0xCA,
    0x35: 0xBC, 0x38: 0xDB, 0x3A: 0xFE, 0x3B: 0xC2, 0x3D: 0xC3, 0x3E: 0xC1,
    0x3F: 0xB4, 0xB5: 0x15, 0xB6: 0x14, 0xBF: 0xB3,
}
# Bytes that differ by table (None keeps the codec's value), in the order
# 437, 850, 860, 863, 865.
BY_TABLE = {
    0x20: (None, 0x9E, None, None, None),
    0x2E: (0xF2, 0xFF, 0xF2, 0xF2, 0xF2),
    0x2F: (0xF3, 0xFF, 0xF3, 0xF3, 0xF3),
    0x37: (0xDD, 0xFF, 0xDD, 0xDD, 0xDD),
    0x39: (0xDE, None, 0xDE, 0xDE, 0xDE),
    0x70: (0xED, None, 0xED, 0xED, None),
    0x75: (None, None, 0x98, None, None),
    0x78: (None, None, 0x8B, None, None),
    0xB3: (None, None, None, 0xF9, 0xF9),
}

SC500to = {}
for i, page in enumerate(PC_PAGES):
    table = overlay(published500(page), NONE_ALL, FF)
    for b, v in SAME_ALL.items():
        table[b] = v
    for b, values in BY_TABLE.items():
        if values[i] is not None:
            table[b] = values[i]
    SC500to[page] = table

# ---- Code page 351 to 850, 860, 863, 865: composed through code page 500
# (entry [SC351to500[b]] of the 500 table), with these exceptions (None
# keeps the composed value), in the order 850, 860, 863, 865 ----
BY_TABLE_351 = {
    0x2B: (0xF5, None, None, None),
    0x31: (0xFF, None, None, None),
    0x32: (0xFF, 0xFF, 0xFF, 0xFF),
    0x33: (0xFF, None, 0xFF, None),
    0x3A: (0xF4, None, None, None),
    0x5F: (0x5E, 0x5E, 0x5E, 0x5E),
    0x71: (0xAA, 0xAA, 0xAA, 0xAA),
    0x72: (0xFF, None, 0xFF, None),
    0x9C: (None, None, 0xFF, 0xFF),
    0xA0: (0xFF, None, 0xFF, None),
    0xAA: (None, 0xEF, 0xEF, 0xEF),
    0xB1: (None, 0xEE, 0xEE, 0xEE),
    0xB7: (0xFF, 0xFF, 0xFF, 0xFF),
    0xBA: (0x1F, 0x1F, 0x1F, 0x1F),
    0xBB: (0x1E, 0x1E, 0x1E, 0x1E),
    0xE0: (0x5C, 0x5C, 0x5C, 0x5C),
}

SC351to = {437: SC351to437}
for i, page in enumerate(PC_PAGES[1:]):
    table = [SC500to[page][SC351to500[b]] for b in range(256)]
    for b, values in BY_TABLE_351.items():
        if values[i] is not None:
            table[b] = values[i]
    SC351to[page] = table


def self_check():
    # The letters of code page 500 are the codec's letters except the
    # ordinal indicators and the micro sign.
    for b in range(256):
        ch = bytes([b]).decode("cp500")
        expect_letter = ch.isalpha() and b not in (0x9A, 0x9B, 0xA0)
        assert (SCchar500[b] == 2) == expect_letter, hex(b)
    # The 351 case tables agree with 351 -> 500 and the 500 case tables.
    for b in range(256):
        if SCchar351[b] == 2:
            e = SC351to500[b]
            assert SCxlow500[e] == SC351to500[SCxlow351[b]], hex(b)
            assert SCxup500[e] == SC351to500[SCxup351[b]], hex(b)
    # Every byte has a character of its own.
    assert len(set(kCp500ToUnicode)) == 256


TABLES = [
    ("SCchar351", SCchar351, "character classes, code page 351"),
    ("SCchar500", SCchar500, "character classes, code page 500"),
    ("SCchar1041", SCchar1041, "character classes, double-byte code page 942"),
    ("SCxlow351", SCxlow351, "small letters, code page 351"),
    ("SCxup351", SCxup351, "capital letters, code page 351"),
    ("SCxlow500", SCxlow500, "small letters, code page 500"),
    ("SCxup500", SCxup500, "capital letters, code page 500"),
    ("SCxlow1041", SCxlow1041, "small letters, code page 942"),
    ("SCxup1041", SCxup1041, "capital letters, code page 942"),
    ("SC351to500", SC351to500, "code page 351 to 500"),
] + [("SC351to%d" % p, SC351to[p], "code page 351 to %d" % p) for p in PC_PAGES] + [
    ("SC500to%d" % p, SC500to[p], "code page 500 to %d" % p) for p in PC_PAGES]


def render():
    out = [
        "// KVTCDPAG — constant tables of the code page module: character",
        "// classes, case tables and code page conversions (0xFF: the target",
        "// code page has no such character).",
        "//",
        "// Generated by tools/codepages/gen_code_pages.py; do not edit, rerun it.",
        '#include "booklib/code_page_tables.h"',
        "",
    ]
    for name, table, title in TABLES:
        assert len(table) == 256 and all(0 <= v <= 255 for v in table), name
        out.append("// %s" % title)
        out.append("const uint8_t %s[256] = {" % name)
        for r in range(16):
            row = ", ".join("0x%02X" % v for v in table[r * 16:r * 16 + 16])
            out.append("    %s,  // %X0" % (row, r))
        out.append("};")
        out.append("")
    out.append("// the Unicode character of each code page 500 byte")
    out.append("const uint16_t kCp500ToUnicode[256] = {")
    for r in range(16):
        row = ", ".join("0x%04X" % v for v in kCp500ToUnicode[r * 16:r * 16 + 16])
        out.append("    %s,  // %X0" % (row, r))
    out.append("};")
    out.append("")
    return "\n".join(out)


def main(argv):
    self_check()
    text = render()
    if len(argv) > 1:
        with open(argv[1], "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
