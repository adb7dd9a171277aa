#!/usr/bin/env python3
"""Regenerates the broken pictures in this folder, each the smallest of its kind that
once hung or crashed the image library, and halves.gif, the whole GIF that some of them
are made from. The outputs are committed, so the tests never run this."""

import os
import struct
import zlib

os.chdir(os.path.dirname(os.path.abspath(__file__)))


def write(name, data):
    with open(name, "wb") as out:
        out.write(data)


# ---- PNG ----

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, rows, extra=b""):
    """8-bit RGB; `rows` holds each row's bytes, without the filter byte."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    data = zlib.compress(b"".join(b"\0" + row for row in rows), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", data) + chunk(b"IEND", b"")


# 64 by 48 with a pHYs chunk (as ffmpeg writes one), cut just past that chunk's header:
# the library read the same chunk header again and again for ever.
phys = chunk(b"pHYs", struct.pack(">IIB", 1, 1, 0))
gradient = [b"".join(bytes((x * 4, y * 5, 128)) for x in range(64)) for y in range(48)]
whole = png(64, 48, gradient, phys)
write("cutphys.png", whole[:8 + 25 + 8])

# A header that asks for 60000 by 60000 pixels, and nothing else wrong with it.
write("huge.png", png(60000, 60000, [b""]))


# ---- GIF ----

RED = (0xE0, 0x20, 0x10)


def gif_screen(width, height):
    """The signature and a screen descriptor without a colour table."""
    return b"GIF89a" + struct.pack("<HHBBB", width, height, 0, 0, 0)


def lzw_bits(codes):
    """Codes as (value, size in bits), packed from the lowest bit of each byte up."""
    value = bits = 0
    for code, size in codes:
        value |= code << bits
        bits += size
    return value.to_bytes((bits + 7) // 8, "little")


def sub_blocks(data):
    return b"".join(bytes((len(data[i:i + 255]),)) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\0"


def gif(width, height, palette, codes):
    """One image with a global colour table of 2, 4, ... 256 colours and an LZW code size of 2."""
    size_bits = len(palette).bit_length() - 2
    screen = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | size_bits, 0, 0) + b"".join(bytes(c) for c in palette)
    image = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02" + sub_blocks(lzw_bits(codes))
    return screen + image + b";"


CLEAR, END = 4, 5


def literal_codes(pixels):
    """Every pixel a code of 3 bits: a clear code before each pair, so the code size
    never grows."""
    codes = []
    for i in range(0, len(pixels), 2):
        codes += [(CLEAR, 3)] + [(p, 3) for p in pixels[i:i + 2]]
    return codes + [(END, 3)]


palette = [(0, 0, 0), RED, (0, 0, 0), (0, 0, 0)]
halves = [0 if x < 8 else 1 for y in range(16) for x in range(16)]
whole = gif(16, 16, palette, literal_codes(halves))
write("halves.gif", whole)
# Cut half way through its bytes, inside its image data: it shows the rows it holds.
write("cutdata.gif", whole[:len(whole) // 2])

# Image descriptors that ask for no pixels (the reader wrote them through a null pointer)
# and for 65535 by 65535 (it wrote them through the null pointer of a surface it could
# not make).
def resized(width, height):
    data = bytearray(whole)
    at = 13 + 3 * 4  # past the screen descriptor and its colour table
    data[at + 5:at + 9] = struct.pack("<HH", width, height)
    return bytes(data)
write("empty.gif", resized(0, 16))
write("huge.gif", resized(65535, 65535))

# The smallest that hung: an extension cut short, and a comment with no terminator.
write("extension.gif", gif_screen(16, 16) + b"!\xf9\x04")
write("comment.gif", gif_screen(16, 16) + b"!\xfe\x05hello")

# The first row, then codes that make two entries of the LZW table each other's prefix:
# 15 comes before its entry, so entry 9 gets 15 as its prefix, and entry 15 is later made
# with 9 as its own; the decoder follows the code 9 after that round and round, pushing
# onto a fixed stack past its end. Every colour but 0 is red, so that whatever it made of
# the rest shows.
row = literal_codes(halves[:16])[:-1]
loop = [(0, 3), (0, 3), (0, 3), (15, 4), (0, 4)] + [(0, 4)] * 4 + [(9, 4), (0, 4), (9, 5), (END, 5)]
write("loop.gif", gif(16, 16, [(0, 0, 0)] + [RED] * 255, row + [(CLEAR, 3)] + loop))


# ---- Formats charts do not use ----

# An XPM cut after its colours, before its pixels: the library read pixels from a line
# it could not read. Under a name charts use; the library knew it by content.
write("xpm.png", b'/* XPM */\n"1 1 1 1",\n". c #000000",\n')
