#!/usr/bin/env python3
"""Decodes the conformance pictures of some formats with `zorvex decode` and compares each
with its reference decode, printing one line per picture.

    tools/conformance/check.py [--dir DIR] [--tool ZORVEX] FORMAT...     e.g. pcx psd tga

DIR defaults to ../shared/conformance beside the repository (or $PICTAVO_CONFORMANCE); the
tool defaults to the first build/*/tools/zorvex/zorvex. Columns: picture, bytes, status of the
decode (ok, "status N", "no reader"), size, a hash of the decoded pixels, the reference used
and the verdict:
    match          every compared pixel equal
    near N         every compared pixel within N of the reference in each channel
    differs N P%   largest channel difference N, P% of the compared pixels differ
    size WxH       the reference has another size
    no reference   nothing to compare with
Pixels whose reference alpha is not 255 are left out of the comparison: we decode to 24 bits
and what lies behind a transparent pixel is not defined.
"""
import argparse
import glob
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

EXTENSIONS = {"pcx": (".pcx",), "psd": (".psd", ".psb", ".pdd"), "tga": (".tga",)}


# ---- PNG references (no third-party modules on the build machines) ----

def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(data, width, height, bpp_bits, channels_bytes):
    stride = (width * bpp_bits + 7) // 8
    step = max(1, channels_bytes)
    out = bytearray()
    prev = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = data[at]
        line = bytearray(data[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = prev[i]
            upleft = prev[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, upleft)) & 255
        out += line
        prev = line
    return out, at


def _samples(line, width, depth, count):
    """Samples of one unfiltered row, scaled to 8 bits where they are colour values."""
    if depth == 8:
        return list(line[:count])
    if depth == 16:
        return [line[i * 2] for i in range(count)]
    values = []
    per = 8 // depth
    mask = (1 << depth) - 1
    for i in range(count):
        values.append((line[i // per] >> (8 - depth * (1 + i % per))) & mask)
    return values


def read_png(path):
    """(width, height, list of (r, g, b, a)) of a PNG file."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    idat = bytearray()
    palette = []
    trns = None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(bytes(idat))
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bits = depth * channels
    byte_step = max(1, bits // 8)
    if interlace:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                  (1, 0, 2, 2), (0, 1, 1, 2)]
        grid = [[None] * width for _ in range(height)]
        offset = 0
        for x0, y0, dx, dy in passes:
            pw = (width - x0 + dx - 1) // dx if width > x0 else 0
            ph = (height - y0 + dy - 1) // dy if height > y0 else 0
            if pw == 0 or ph == 0:
                continue
            rows, used = _unfilter(raw[offset:], pw, ph, bits, byte_step)
            offset += used
            stride = (pw * bits + 7) // 8
            for r in range(ph):
                values = _samples(rows[r * stride:(r + 1) * stride], pw, depth, pw * channels)
                for c in range(pw):
                    grid[y0 + r * dy][x0 + c * dx] = values[c * channels:(c + 1) * channels]
        rows_of_samples = grid
    else:
        rows, _ = _unfilter(raw, width, height, bits, byte_step)
        stride = (width * bits + 7) // 8
        rows_of_samples = []
        for r in range(height):
            values = _samples(rows[r * stride:(r + 1) * stride], width, depth, width * channels)
            rows_of_samples.append([values[c * channels:(c + 1) * channels] for c in range(width)])
    scale = {1: 255, 2: 85, 4: 17, 8: 1, 16: 1}[depth]
    pixels = []
    for row in rows_of_samples:
        for s in row:
            if ctype == 3:
                r, g, b = palette[s[0]]
                a = trns[s[0]] if trns is not None and s[0] < len(trns) else 255
            elif ctype == 0:
                r = g = b = s[0] * scale
                a = 255
            elif ctype == 4:
                r = g = b = s[0] * scale
                a = s[1] * scale
            elif ctype == 2:
                r, g, b = (v * scale for v in s)
                a = 255
            else:
                r, g, b, a = (v * scale for v in s)
            pixels.append((r, g, b, a))
    return width, height, pixels


def read_ppm(path):
    data = open(path, "rb").read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            while data[at:at + 1] not in (b"\n", b""):
                at += 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    if fields[0] != b"P6":
        raise ValueError("not a binary PPM")
    width, height = int(fields[1]), int(fields[2])
    body = data[at:at + width * height * 3]
    return width, height, body


# ---- finding references ----

def reference_for(picture):
    folder, name = os.path.split(picture)
    stem = os.path.splitext(name)[0]
    candidates = []
    # image-rs keeps references in a parallel tree: tests/images/... -> tests/reference/...
    if "/tests/images/" in picture:
        candidates.append(picture.replace("/tests/images/", "/tests/reference/", 1) + ".png")
    # The plain name first: kimageformats lists newer alternatives (colour-managed by later
    # Qt releases) beside it in a .json file.
    candidates.append(os.path.join(folder, stem + ".png"))
    meta = picture + ".json"
    if os.path.exists(meta):
        try:
            entries = json.load(open(meta))
            names = [e.get("fileName") for e in entries if isinstance(e, dict)]
            names = [n for n in names if n]
            names.sort(key=lambda n: not n.lower().endswith(".png"))
            candidates += [os.path.join(folder, n) for n in names]
        except (ValueError, OSError):
            pass
    # Pillow's matrix: 200x32_rgb_bl_rle.tga -> 200x32_rgb.png
    for suffix in ("_bl_raw", "_bl_rle", "_tl_raw", "_tl_rle"):
        if stem.endswith(suffix):
            candidates.append(os.path.join(folder, stem[:-len(suffix)] + ".png"))
    for candidate in candidates:
        if os.path.exists(candidate):
            return candidate
    return None


def decode(tool, path, out):
    run = subprocess.run([tool, "decode", path, out, "--bits", "24"], capture_output=True,
                         text=True, timeout=120)
    if run.returncode == 0:
        return "ok"
    if run.returncode == 2:
        return "no reader"
    if run.returncode < 0:
        return "signal %d" % -run.returncode
    message = run.stderr.strip().splitlines()
    return message[-1] if message else "exit %d" % run.returncode


def reference_pixels(tool, reference, scratch):
    if reference.lower().endswith(".png"):
        return read_png(reference)
    # Other reference formats go through our own reader for that format (noted in the table).
    out = os.path.join(scratch, "reference.ppm")
    if decode(tool, reference, out) != "ok":
        return None
    width, height, body = read_ppm(out)
    return width, height, [tuple(body[i:i + 3]) + (255,) for i in range(0, len(body), 3)]


def compare(width, height, body, ref):
    rw, rh, rpixels = ref
    if (rw, rh) != (width, height):
        return "size %dx%d" % (rw, rh)
    # A reference with no opaque pixel at all (every alpha below 255) is
    # compared everywhere.
    everywhere = all(p[3] != 255 for p in rpixels)
    compared = differing = largest = 0
    for i, (r, g, b, a) in enumerate(rpixels):
        if a != 255 and not everywhere:
            continue
        compared += 1
        d = max(abs(body[i * 3] - r), abs(body[i * 3 + 1] - g), abs(body[i * 3 + 2] - b))
        if d:
            differing += 1
            largest = max(largest, d)
    note = " (no opaque pixel: compared everywhere)" if everywhere else ""
    if compared == 0:
        return "empty"
    if differing == 0:
        return "match" + note
    if largest <= 8:
        return "near %d%s" % (largest, note)
    return "differs %d %.1f%%%s" % (largest, 100.0 * differing / compared, note)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=os.environ.get("PICTAVO_CONFORMANCE",
                                                        os.path.join(repo, "..", "shared", "conformance")))
    parser.add_argument("--tool")
    parser.add_argument("formats", nargs="+", choices=sorted(EXTENSIONS))
    args = parser.parse_args()

    tool = args.tool or next(iter(sorted(glob.glob(os.path.join(repo, "build", "*", "tools", "zorvex", "zorvex")))), None)
    if not tool or not os.access(tool, os.X_OK):
        print("NOT RUN: no zorvex tool found; build it or pass --tool")
        return 2
    root = os.path.normpath(args.dir)
    summary = {}
    missing = []
    with tempfile.TemporaryDirectory() as scratch:
        for fmt in args.formats:
            folder = os.path.join(root, fmt)
            if not os.path.isdir(folder):
                missing.append(folder)
                print("NOT RUN: conformance folder %s is missing" % folder)
                continue
            pictures = sorted(p for p in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
                              if p.lower().endswith(EXTENSIONS[fmt]) and os.path.isfile(p))
            print("\n%-72s %8s  %-12s %-11s %-16s %-10s %s" % (
                fmt.upper() + " picture", "bytes", "decode", "size", "pixels sha256", "reference", "verdict"))
            for picture in pictures:
                out = os.path.join(scratch, "decoded.ppm")
                if os.path.exists(out):
                    os.remove(out)
                outcome = decode(tool, picture, out)
                size = digest = "-"
                verdict = "-"
                reference = reference_for(picture)
                if outcome == "ok":
                    width, height, body = read_ppm(out)
                    size = "%dx%d" % (width, height)
                    digest = hashlib.sha256(body).hexdigest()[:16]
                    if reference is None:
                        verdict = "no reference"
                    else:
                        ref = reference_pixels(tool, reference, scratch)
                        verdict = compare(width, height, body, ref) if ref else "reference unreadable"
                elif reference is not None:
                    verdict = "failed, reference exists"
                ref_name = "-" if reference is None else os.path.splitext(reference)[1].lstrip(".") or "?"
                print("%-72s %8d  %-12s %-11s %-16s %-10s %s" % (
                    os.path.relpath(picture, root), os.path.getsize(picture), outcome, size, digest,
                    ref_name, verdict))
                if outcome != "ok":
                    key = "failed (reference exists)" if reference else "failed (no reference)"
                elif reference is None:
                    key = "decoded (no reference)"
                else:
                    key = verdict.split()[0]
                summary.setdefault(fmt, {}).setdefault(key, 0)
                summary[fmt][key] += 1
    print()
    for fmt in args.formats:
        if fmt in summary:
            counts = ", ".join("%s %d" % kv for kv in sorted(summary[fmt].items()))
            print("%s: %d pictures: %s" % (fmt.upper(), sum(summary[fmt].values()), counts))
    return 2 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
