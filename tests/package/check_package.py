"""Checks a release zip made by scripts/package.sh against the exe just built.

    check_package.py DIST_FOLDER BUILT_EXE TEXT_SOURCES HELP_OUTPUT

HELP_OUTPUT is what `Zentavo.exe /?` printed. Prints one line per fault and exits 1
when there is any.
"""
import hashlib
import os
import re
import sys
import zipfile

dist, built_exe, sources, help_path = sys.argv[1:]
faults = []


def fault(text):
    faults.append(text)


def check_windows_text(name, data):
    """Notepad on every Windows: UTF-8 with a BOM, lines ended by CR LF only."""
    if not data.startswith(b"\xef\xbb\xbf"):
        fault(f"{name}: no UTF-8 BOM")
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        fault(f"{name}: not valid UTF-8 ({error})")
        return ""
    if re.search(r"(?<!\r)\n", text):
        fault(f"{name}: a line ends in LF without CR")
    if re.search(r"\r(?!\n)", text):
        fault(f"{name}: a CR without LF")
    if not text.endswith("\r\n"):
        fault(f"{name}: the last line has no CR LF")
    if "@VERSION@" in text:
        fault(f"{name}: the version was not filled in")
    return text


zips = sorted(n for n in os.listdir(dist) if n.endswith(".zip"))
if len(zips) != 1 or not re.fullmatch(r"Zentavo-\d+(\.\d+)*\.zip", zips[0]):
    sys.exit(f"{dist}: expected one Zentavo-VERSION.zip, found {zips}")
zip_name = zips[0]
version = zip_name[len("Zentavo-"):-len(".zip")]
zip_bytes = open(os.path.join(dist, zip_name), "rb").read()
exe_bytes = open(built_exe, "rb").read()

expected = ["Zentavo.exe", "LEEME.txt"]
if os.path.exists(os.path.join(sources, "firmas", "LEEME.txt")):
    expected += ["firmas/", "firmas/LEEME.txt"]

with zipfile.ZipFile(os.path.join(dist, zip_name)) as z:
    names = z.namelist()
    if names != expected:
        fault(f"entries {names}, expected {expected}")
    if (bad := z.testzip()) is not None:
        fault(f"{bad}: CRC does not match")
    contents = {name: z.read(name) for name in names}
    if len({info.date_time for info in z.infolist()}) != 1:
        fault("entries carry different times")

if contents.get("Zentavo.exe") != exe_bytes:
    fault(f"Zentavo.exe in the zip is not {built_exe}")

leeme = ""
for name in names:
    if name.endswith(".txt"):
        text = check_windows_text(name, contents[name])
        if name == "LEEME.txt":
            leeme = text
if leeme and f"Zentavo {version}" not in leeme:
    fault(f"LEEME.txt does not name Zentavo {version}")

sums = {}
for line in open(os.path.join(dist, "SHA256SUMS"), encoding="ascii").read().splitlines():
    digest, _, name = line.partition("  ")
    sums[name] = digest
for name, data in ((zip_name, zip_bytes), ("Zentavo.exe", exe_bytes)):
    if sums.get(name) != hashlib.sha256(data).hexdigest():
        fault(f"SHA256SUMS: no right sum for {name}")
if set(sums) != {zip_name, "Zentavo.exe"}:
    fault(f"SHA256SUMS names {sorted(sums)}")

# Every switch and exit code that /? prints must be in the user's text too.
help_text = open(help_path, encoding="utf-8").read()
switches = sorted(set(re.findall(r"(?<![\w/])/[A-Za-z?]+", help_text)))
codes = re.findall(r"^ +(\d) +\S", help_text.split("Códigos de salida:")[-1], re.M)
if "/?" not in switches or len(switches) < 2 or not codes:
    fault(f"the help printed no switches or no exit codes: {help_text!r}")
for switch in switches:
    if not re.search(re.escape(switch) + r"(?![\w?])", leeme):
        fault(f"LEEME.txt does not name {switch}")
for code in codes:
    if not re.search(rf"^ +{code} +\S", leeme, re.M):
        fault(f"LEEME.txt does not explain exit code {code}")

for line in faults:
    print(f"package: {line}")
if not faults:
    print(f"package: {zip_name} {names}, switches {' '.join(switches)}, exit codes {' '.join(codes)}: all right")
sys.exit(1 if faults else 0)
