#!/usr/bin/env python3
"""Builds the synthetic drive of the detection bench.

    make_tree.py DRIVE_FOLDER MANIFEST BIGFILE [TOTAL]

DRIVE_FOLDER receives exactly 100 000 entries (or TOTAL, with a tenth of the folders): nested folders, files of many names
and extensions, .exe files of listed and unlisted sizes, a few large .exe files and
the root files that make subfolder entries threats. MANIFEST lists the entries that
are to be hidden, system or read-only ("ATTRIBUTES<TAB>relative path", UTF-8): those
attributes live in Wine's extended attributes and are set by the bench through Win32.
BIGFILE is the 256 MiB file whose digest is timed; "-" makes none.
"""
import os
import random
import sys

drive, manifest_path, big_path = sys.argv[1:4]
rng = random.Random(20240531)
TOTAL = int(sys.argv[4]) if len(sys.argv) > 4 else 100_000
SCALE = 10 if TOTAL >= 100_000 else 1  # the folders' first level: 20 on the big drive, 2 on a small one
LISTED_SIZES = [295290, 77824, 3584, 129, 0, 462848, 503808, 356352, 3958272, 561152, 47104, 63,
                159744, 10752, 200704, 16896, 5488, 161792, 4096, 468087, 360772, 217088, 262144, 274432]
EXTENSIONS = [".txt", ".jpg", ".docx", ".pdf", ".mp3", ".png", ".xlsx", ".zip", ".html", ".ini",
              ".lnk", ".js", ".jse", ".inf", ".vbs", ".db", ".bat", ".com", ".pif", ".EXE", ".exe"]
STEMS = ["foto", "documento", "informe", "tarea", "música", "фото", "照片", "canción", "notas",
         "Presupuesto 2014", "copia de seguridad", "IMG", "DSC", "trabajo final", "x.tar"]

entries = 0
manifest = []
payload = os.urandom(1 << 20)


def note(relative, attributes):
    manifest.append(f"{attributes}\t{relative}")


def maybe_hide(relative):
    roll = rng.random()
    if roll < 0.10:
        note(relative, 2)  # hidden
    elif roll < 0.14:
        note(relative, 7)  # hidden, system, read-only
    elif roll < 0.16:
        note(relative, 1)  # read-only


def write(relative, size):
    global entries
    with open(os.path.join(drive, relative), "wb") as f:
        while size > 0:
            piece = payload[: min(size, len(payload))]
            f.write(piece)
            size -= len(piece)
    entries += 1
    maybe_hide(relative)


def folder(relative):
    global entries
    os.mkdir(os.path.join(drive, relative))
    entries += 1
    maybe_hide(relative)


def exe_size():
    # Listed sizes are threats decided by size alone; the others need their digest.
    if rng.random() < 0.3:
        return rng.choice([s for s in LISTED_SIZES if s < 600_000])
    size = rng.randint(1, 64 * 1024)
    while size in LISTED_SIZES:
        size += 1
    return size


# Root: files whose names make the same names in subfolders threats, a root-name folder.
for name in ["autorun.inf", "foto 1.lnk", "notas 2.js", "DSC 3.vbs"]:
    write(name, 64)
folder("recycler")
# A few large executables, digested in full.
for i in range(3):
    write(f"instalador {i}.exe", 16 * 1024 * 1024 + 1 + i)

folders = []
for a in range(2 * SCALE):
    top = f"carpeta {a:02d}"
    folder(top)
    folders.append(top)
    for b in range(10):
        sub = f"{top}/sub {b}"
        folder(sub)
        folders.append(sub)
        for c in range(5):
            leaf = f"{sub}/nivel {c}"
            folder(leaf)
            folders.append(leaf)

remaining = TOTAL - entries
per_folder, extra = divmod(remaining, len(folders))
for index, where in enumerate(folders):
    count = per_folder + (1 if index < extra else 0)
    for i in range(count):
        extension = rng.choice(EXTENSIONS)
        stem = rng.choice(STEMS)
        # The index keeps names unique, also under Wine's case-insensitive lookup.
        name = f"{stem} {i}{extension}"
        write(f"{where}/{name}", exe_size() if extension == ".exe" else rng.randint(0, 2048))

assert entries == TOTAL, entries
with open(manifest_path, "w", encoding="utf-8") as f:
    f.write("\n".join(manifest) + "\n")
if big_path != "-":
    with open(big_path, "wb") as f:
        for _ in range(256):
            f.write(os.urandom(1 << 20))
print(f"tree: {entries} entries, {len(manifest)} hidden, system or read-only")
