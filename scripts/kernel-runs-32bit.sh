#!/usr/bin/env bash
# Passes when this machine's kernel runs 32-bit x86 code: it starts a 32-bit Linux
# program of 96 bytes (exit with code 7), written here byte by byte. A kernel that
# refuses it ("Exec format error": ia32_emulation off, or a virtual machine that runs
# 64-bit user code only) gives Wine's WoW64 no compatibility mode either, so the
# 32-bit Windows build cannot run there and its sid root is not worth making.
set -euo pipefail
program=$(mktemp)
trap 'rm -f "$program"' EXIT
# ELF header, one loadable segment at 0x08048000, then: mov eax,1; mov ebx,7; int 0x80.
printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08'\
'\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'\
'\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00'\
'\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x07\x00\x00\x00\xcd\x80' >"$program"
chmod +x "$program"
code=0
"$program" 2>/dev/null || code=$?
((code == 7))
