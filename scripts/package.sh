#!/usr/bin/env bash
# Builds the shipped 32-bit Zentavo.exe, checks it as build-i686.sh does, and packs what
# a Windows user downloads: build/dist/Zentavo-VERSION.zip with Zentavo.exe and
# LEEME.txt (and firmas/LEEME.txt once package/firmas/LEEME.txt exists), and
# SHA256SUMS beside it for the zip and the exe. VERSION is the version resource's
# "ProductVersion". Two runs on the same commit write the same bytes.
#   scripts/package.sh [--tree I686_BUILD_TREE] [--out FOLDER]
set -euo pipefail
source "$(dirname "$0")/common.sh"
tree=$build_i686 out=$root/build/dist
while (($#)); do
  case $1 in
    --tree) tree=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--tree I686_BUILD_TREE] [--out FOLDER]" >&2; exit 2 ;;
  esac
done

version=$(sed -n 's/^ *VALUE "ProductVersion", "\([0-9.]*\)" *$/\1/p' "$root/app/Zentavo.rc")
[[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] || { echo "no ProductVersion in app/Zentavo.rc" >&2; exit 1; }

cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$tree" --target Zentavo
exe=$tree/app/Zentavo.exe
bash "$root/scripts/check-exe.sh" "$exe" i686

# The entries' times: the commit's, so that a rebuild of it gives the same zip.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH

zip=Zentavo-$version.zip
rm -rf "$out"; mkdir -p "$out"
/usr/bin/python3 - "$out/$zip" "$exe" "$root/package" "$version" <<'EOF'
import os, sys, time, zipfile

zip_path, exe, texts, version = sys.argv[1:]
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]  # zip times start in 1980

def windows_text(path):
    # Notepad before Windows 10 shows UTF-8 only with a BOM and breaks lines only at CR LF.
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if "\r" in text:
        sys.exit(f"{path}: the source keeps LF line ends; the package makes them CR LF")
    return b"\xef\xbb\xbf" + text.replace("@VERSION@", version).replace("\n", "\r\n").encode("utf-8")

entries = [("Zentavo.exe", open(exe, "rb").read()), ("LEEME.txt", windows_text(os.path.join(texts, "LEEME.txt")))]
signatures = os.path.join(texts, "firmas", "LEEME.txt")
if os.path.exists(signatures):
    entries += [("firmas/", None), ("firmas/LEEME.txt", windows_text(signatures))]

with zipfile.ZipFile(zip_path, "w") as z:
    for name, data in entries:
        info = zipfile.ZipInfo(name, stamp)
        # Made on "MS-DOS": no Unix modes for Windows to misread; 0x10 is a folder, 0x20 a file.
        info.create_system = 0
        info.external_attr = 0x10 if data is None else 0x20
        info.compress_type = zipfile.ZIP_STORED if data is None else zipfile.ZIP_DEFLATED
        z.writestr(info, data or b"", compresslevel=9)
EOF
(cd "$out" && sha256sum "$zip") >"$out/SHA256SUMS"
(cd "$(dirname "$exe")" && sha256sum Zentavo.exe) >>"$out/SHA256SUMS"
echo "$out/$zip"
cat "$out/SHA256SUMS"
