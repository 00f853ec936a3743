#!/usr/bin/env python3
"""Writes seed inputs for png_fuzz: small PNG files of every colour type, bit depth and
interlacing, with ancillary chunks; each input starts with two mode bytes."""
import os, random, struct, sys, zlib

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

def png(w, h, depth, ct, interlace, extra=b"", rng=random.Random(1)):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct]
    bits = channels * depth
    def rows(pw, ph):
        out = b""
        for _ in range(ph):
            out += bytes([rng.randrange(5)]) + bytes(rng.randrange(256) for _ in range((pw * bits + 7) // 8))
        return out
    if interlace:
        raw = b""
        for (cs, rs, cstep, rstep) in [(0,0,8,8),(4,0,8,8),(0,4,4,8),(2,0,4,4),(0,2,2,4),(1,0,2,2),(0,1,1,2)]:
            pw = (w - cs + cstep - 1) // cstep if w > cs else 0
            ph = (h - rs + rstep - 1) // rstep if h > rs else 0
            if pw and ph:
                raw += rows(pw, ph)
    else:
        raw = rows(w, h)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ct, 0, 0, interlace))
    if ct == 3:
        out += chunk(b"PLTE", bytes(rng.randrange(256) for _ in range(3 * min(1 << depth, 16))))
        out += chunk(b"tRNS", bytes([0, 128, 255]))
    out += extra
    z = zlib.compress(raw)
    for i in range(0, len(z), 50):
        out += chunk(b"IDAT", z[i:i + 50])
    return out + chunk(b"IEND", b"")

def raw_png(w, h, depth, ct, interlace, rng=random.Random(2)):
    """The same layout with the IDAT data left uncompressed (the target compresses it)."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct]
    row = (w * channels * depth + 7) // 8
    raw = b"".join(bytes([rng.randrange(5)]) + bytes(rng.randrange(256) for _ in range(row)) for _ in range(h))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ct, 0, 0, interlace))
    if ct == 3:
        out += chunk(b"PLTE", bytes(rng.randrange(256) for _ in range(3 * min(1 << depth, 16))))
    return out + chunk(b"IDAT", raw) + chunk(b"IEND", b"")

def main(folder):
    os.makedirs(folder, exist_ok=True)
    extra = (chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"tEXt", b"Title\0Sunset") +
             chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"line one\nline two")) +
             chunk(b"tIME", struct.pack(">HBBBBB", 2024, 13, 5, 10, 20, 30)) +
             chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)) + chunk(b"oFFs", struct.pack(">iiB", -5, 7, 0)) +
             chunk(b"sRGB", b"\0") + chunk(b"cHRM", bytes(32)) + chunk(b"bKGD", b"\0\0\0\0\0\0"))
    n = 0
    for ct, depths in [(0, [1, 2, 4, 8, 16]), (2, [8, 16]), (3, [1, 2, 4, 8]), (4, [8, 16]), (6, [8, 16])]:
        for depth in depths:
            for interlace in (0, 1):
                for mode, mode2 in ((0, 0), (0x13, 0x01), (0x26, 0x0C), (0x45, 0x42), (0x31, 0x14)):
                    with open(os.path.join(folder, "seed%03d" % n), "wb") as f:
                        f.write(bytes([mode, mode2]) + png(7, 5, depth, ct, interlace, extra if mode else b""))
                    n += 1
                with open(os.path.join(folder, "raw%03d" % n), "wb") as f:
                    f.write(bytes([0x80, 0x01]) + raw_png(6, 4, depth, ct, interlace))
                n += 1

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "corpus")
