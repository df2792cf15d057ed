#!/usr/bin/env python3
"""Draws the two 32x32 icons (the program's and the plug-in's) as PNG files, with no
imaging library: a pixel function per icon, written through zlib."""
import math
import struct
import sys
import zlib


def png(path, size, pixel):
    rows = b''
    for y in range(size):
        rows += b'\0' + b''.join(bytes(pixel(x + 0.5, y + 0.5, size)) for x in range(size))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


def host_pixel(x, y, n):
    # A rounded dark-teal tile with a light chevron.
    r = n * 0.18
    cx, cy = min(max(x, r), n - r), min(max(y, r), n - r)
    if math.hypot(x - cx, y - cy) > r:
        return (0, 0, 0, 0)
    u, v = x / n, y / n
    stroke = 0.09
    left = abs((v - 0.22) - (u - 0.2) * 1.9) < stroke * 2 and 0.2 <= u <= 0.5
    right = abs((v - 0.22) + (u - 0.8) * 1.9) < stroke * 2 and 0.5 <= u <= 0.8
    if (left or right) and 0.18 <= v <= 0.82:
        return (236, 240, 228, 255)
    return (22, 92, 104, 255)


def plugin_pixel(x, y, n):
    # A golden crescent blade with a dark hilt.
    u, v = x / n, y / n
    outer = math.hypot(u - 0.62, v - 0.62) < 0.52
    inner = math.hypot(u - 0.78, v - 0.48) < 0.48
    if outer and not inner and u > 0.12 and v < 0.84:
        return (224, 176, 52, 255)
    if 0.62 < u < 0.92 and 0.80 < v < 0.92:
        return (92, 52, 28, 255)
    return (0, 0, 0, 0)


if __name__ == '__main__':
    png(sys.argv[1], 32, host_pixel)
    png(sys.argv[2], 32, plugin_pixel)
