#!/usr/bin/env python3
"""Writes small files that declare the largest pictures each format allows.

Every file holds a few kilobytes at most and stops early, as a cut or hostile file would:
the viewer must spend on it no more than its own bytes can hold.

    make-hostile.py FOLDER
"""
import os
import struct
import sys
import zlib


def jpeg_segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg_tables():
    dqt = jpeg_segment(0xDB, bytes([0]) + bytes([1] * 64))
    # One code of one bit in each table: DC difference 0 and end of block, so that zero
    # bytes decode as flat blocks at two bits each.
    one_code = bytes([1] + [0] * 15)
    dht = jpeg_segment(0xC4, bytes([0x00]) + one_code + bytes([0x00]) +
                       bytes([0x10]) + one_code + bytes([0x00]))
    return dqt + dht


def jpeg_frame(marker, width, height):
    payload = struct.pack(">BHHB", 8, height, width, 3)
    payload += bytes([1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0])
    return jpeg_segment(marker, payload)


def jpeg_scan(start, end):
    return jpeg_segment(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, start, end, 0]))


def baseline_jpeg(width, height, data=1000):
    return (b"\xFF\xD8" + jpeg_tables() + jpeg_frame(0xC0, width, height) + jpeg_scan(0, 63) +
            bytes(data))


def progressive_jpeg(width, height, data=600):
    return (b"\xFF\xD8" + jpeg_tables() + jpeg_frame(0xC2, width, height) + jpeg_scan(0, 0) +
            bytes(data))


def png_chunk(kind, payload):
    return (struct.pack(">I", len(payload)) + kind + payload +
            struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))


def png(width, height, interlace, rows=4):
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, interlace)
    data = zlib.compress(bytes((1 + 3 * width) * rows), 9)
    # The image data chunk promises more than the file holds, as a cut file does.
    idat = struct.pack(">I", len(data) + 100000) + b"IDAT" + data
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + idat


def tiff(width, height, compression, rows_per_strip):
    strips = (height + rows_per_strip - 1) // rows_per_strip
    strip_bytes = rows_per_strip * width * 3
    entries = 11
    ifd = 8
    bits_at = ifd + 2 + entries * 12 + 4
    offsets_at = bits_at + 6
    counts_at = offsets_at + 4 * strips
    data_at = counts_at + 4 * strips
    body = zlib.compress(bytes(4096)) if compression == 8 else bytes(4096)

    def entry(tag, kind, count, value):
        if kind == 3 and count == 1:
            return struct.pack("<HHIHH", tag, kind, count, value, 0)
        return struct.pack("<HHII", tag, kind, count, value)

    def array(count, at, inline):
        return inline if count == 1 else at

    out = b"II*\x00" + struct.pack("<I", ifd) + struct.pack("<H", entries)
    out += entry(256, 4, 1, width)
    out += entry(257, 4, 1, height)
    out += entry(258, 3, 3, bits_at)
    out += entry(259, 3, 1, compression)
    out += entry(262, 3, 1, 2)
    out += entry(273, 4, strips, array(strips, offsets_at, data_at))
    out += entry(277, 3, 1, 3)
    out += entry(278, 4, 1, rows_per_strip)
    out += entry(279, 4, strips, array(strips, counts_at, min(strip_bytes, 0xFFFFFFFF)))
    out += entry(284, 3, 1, 1)
    out += entry(339, 3, 1, 1)
    out += struct.pack("<I", 0)
    out += struct.pack("<HHH", 8, 8, 8)
    if strips > 1:
        out += b"".join(struct.pack("<I", data_at + i * strip_bytes) for i in range(strips))
        out += b"".join(struct.pack("<I", strip_bytes) for _ in range(strips))
    return out + body


def bmp(width, height, bits, compression, data):
    colours = 256 if bits == 8 else 0
    offset = 54 + 4 * colours
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, 0, 0, 0,
                          colours, 0)
    table = b"".join(struct.pack("<BBBB", 200, 100, 50, 0) for _ in range(colours))
    return header + table + data


def tga(width, height, image_type, data):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, image_type, 0, 0, 0, 0, 0, width, height,
                         24, 0x20)
    return header + data


def psd(width, height, compression, data):
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, height, width, 8, 3)
    return header + struct.pack(">III", 0, 0, 0) + struct.pack(">H", compression) + data


def pcx(width, height, planes, data):
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 300, 300)
    header += bytes(48) + bytes([0, planes]) + struct.pack("<HH", width, 1)
    header += bytes(128 - len(header))
    return header + data


def emf(width_mm100, height_mm100, device_px, device_mm):
    # Header record only, then the end-of-file record: a frame of the given size in
    # hundredths of a millimetre on a reference device of device_px pixels, device_mm mm.
    size = 108
    header = struct.pack("<II", 1, size)
    header += struct.pack("<iiii", 0, 0, device_px, device_px)
    header += struct.pack("<iiii", 0, 0, width_mm100, height_mm100)
    header += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, size + 20, 2, 1, 0, 0, 0, 0)
    header += struct.pack("<iiii", device_px, device_px, device_mm, device_mm)
    header += struct.pack("<III", 0, 0, 0)
    eof = struct.pack("<IIIII", 14, 20, 0, 16, 20)
    return header + eof


def placeable_wmf(units_per_inch, box):
    key = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, box, box, units_per_inch, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", key):
        checksum ^= word
    header = key + struct.pack("<H", checksum)
    wmf = struct.pack("<HHHIHIH", 1, 9, 0x300, 12, 0, 3, 0)
    return header + wmf + struct.pack("<IH", 3, 0)


FILES = {
    "jpeg-baseline-65000x10000.jpg": lambda: baseline_jpeg(65000, 10000),
    "jpeg-baseline-26000x26000.jpg": lambda: baseline_jpeg(26000, 26000),
    "jpeg-progressive-26000x26000.jpg": lambda: progressive_jpeg(26000, 26000),
    "jpeg-progressive-65000x10000.jpg": lambda: progressive_jpeg(65000, 10000),
    "png-65000x11000.png": lambda: png(65000, 11000, 0),
    "png-interlaced-65000x11000.png": lambda: png(65000, 11000, 1),
    "tiff-one-strip-65000x11000.tif": lambda: tiff(65000, 11000, 1, 11000),
    "tiff-deflate-one-strip-65000x11000.tif": lambda: tiff(65000, 11000, 8, 11000),
    "tiff-strips-65000x8000.tif": lambda: tiff(65000, 8000, 1, 64),
    "tiff-one-strip-50000x10000.tif": lambda: tiff(50000, 10000, 1, 10000),
    "tiff-deflate-one-strip-50000x10000.tif": lambda: tiff(50000, 10000, 8, 10000),
    "bmp-24-65000x11000.bmp": lambda: bmp(65000, 11000, 24, 0, bytes(2000)),
    "bmp-rle8-65000x11000.bmp": lambda: bmp(65000, 11000, 8, 1, bytes([0, 0] * 500)),
    "tga-65000x11000.tga": lambda: tga(65000, 11000, 2, bytes(2000)),
    "tga-rle-65000x11000.tga": lambda: tga(65000, 11000, 10, bytes([0xFF, 1, 2, 3] * 500)),
    "psd-raw-30000x23000.psd": lambda: psd(30000, 23000, 0, bytes(2000)),
    "psd-rle-30000x23000.psd": lambda: psd(30000, 23000, 1, bytes(2000)),
    "pcx-rgb-65000x11000.pcx": lambda: pcx(65000, 11000, 3, bytes([0xFF, 0]) * 500),
    "pcx-256-65000x30000.pcx": lambda: pcx(65000, 30000, 1, bytes([0xFF, 0]) * 500),
    "emf-26000x26000.emf": lambda: emf(260000, 260000, 1000, 100),
    "emf-20000x20000.emf": lambda: emf(200000, 200000, 1000, 100),
    "wmf-placeable-huge.wmf": lambda: placeable_wmf(1, 32767),
    "wmf-placeable-20000x20000.wmf": lambda: placeable_wmf(157, 32767),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in FILES.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(make())


if __name__ == "__main__":
    main()
