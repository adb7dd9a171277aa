#!/usr/bin/env python3
"""Regenerates the image fuzzer's seeds in this folder: one small picture of each format
SDL_image 1.2 knows by content, 8 by 8, the left half black and the right half red.
ffmpeg makes those it can write; the others are made here. The outputs are committed."""

import os
import struct
import subprocess

os.chdir(os.path.dirname(os.path.abspath(__file__)))

W, H = 8, 8
RED = (0xE0, 0x20, 0x10)
pixels = [[(0, 0, 0) if x < W // 2 else RED for x in range(W)] for y in range(H)]

halves = (f"color=c=0xe02010:size={W}x{H}:duration=0.04,format=rgb24[r];"
          f"color=c=black:size={W // 2}x{H}:duration=0.04,format=rgb24[k];[r][k]overlay=x=0:y=0:format=rgb")


def ffmpeg(name, *options):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", halves,
                    "-frames:v", "1", *options, name], check=True)


ffmpeg("bmp.bmp", "-pix_fmt", "bgr24")
ffmpeg("gif.gif")
ffmpeg("jpeg.jpg", "-q:v", "2", "-pix_fmt", "yuvj444p")
ffmpeg("pcx.pcx", "-pix_fmt", "rgb24")
ffmpeg("png.png", "-pix_fmt", "rgb24")
ffmpeg("alpha.png", "-pix_fmt", "rgba")
ffmpeg("pnm.ppm", "-pix_fmt", "rgb24")
ffmpeg("pnm.pgm", "-pix_fmt", "gray")
ffmpeg("pnm.pbm", "-pix_fmt", "monob")
ffmpeg("tiff.tif", "-pix_fmt", "rgb24")
# SDL_image knows only lossy WebP.
ffmpeg("webp.webp", "-c:v", "libwebp", "-lossless", "0", "-q:v", "90")


def write(name, data):
    with open(name, "wb") as out:
        out.write(data)


def iff_chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


# ILBM, one bitplane, uncompressed: colour 0 black, colour 1 red.
bmhd = struct.pack(">HHhhBBBBHBBhh", W, H, 0, 0, 1, 0, 0, 0, 0, 1, 1, W, H)
cmap = bytes((0, 0, 0) + RED)
rows = b""
for y in range(H):
    plane0 = sum(1 << (7 - x) for x in range(W) if pixels[y][x] == RED)
    rows += bytes((plane0, 0))  # each row padded to 16 bits
write("lbm.lbm", iff_chunk(b"FORM", b"ILBM" + iff_chunk(b"BMHD", bmhd) + iff_chunk(b"CMAP", cmap) + iff_chunk(b"BODY", rows)))

# XPM, one character a pixel.
xpm = '/* XPM */\nstatic char *halves[] = {\n"%d %d 2 1",\n". c #000000",\n"# c #E02010",\n' % (W, H)
xpm += ",\n".join('"' + "".join("." if p == (0, 0, 0) else "#" for p in row) + '"' for row in pixels) + "};\n"
write("xpm.xpm", xpm.encode())

# XV's thumbnail: 8-bit pixels of 3 bits red, 3 green and 2 blue.
def rgb332(c):
    return (c[0] >> 5) << 5 | (c[1] >> 5) << 2 | c[2] >> 6
write("xv.xv", b"P7 332\n#END_OF_COMMENTS\n%d %d 255\n" % (W, H) + bytes(rgb332(p) for row in pixels for p in row))

# XCF: an RGB image of one layer, one level, one uncompressed tile of 3 bytes a pixel.
def be32(*values):
    return struct.pack(">%dI" % len(values), *values)
header = b"gimp xcf file\0" + be32(W, H, 0) + be32(0, 0)   # no properties
layer_at = len(header) + 4 * 3                              # after the layer and channel lists
name = be32(2) + b"l\0"
layer = be32(W, H, 0) + name + be32(0, 0)                   # no properties
hierarchy_at = layer_at + len(layer) + 8
level_at = hierarchy_at + 4 * 5
tile_at = level_at + 4 * 4
layer += be32(hierarchy_at, 0)
hierarchy = be32(W, H, 3, level_at, 0)
level = be32(W, H, tile_at, 0)
tile = bytes(v for row in pixels for p in row for v in p)
write("xcf.xcf", header + be32(layer_at, 0, 0) + layer + hierarchy + level + tile)
