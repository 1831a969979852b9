#!/usr/bin/env bash
# Fills a folder with a small sample of a typical infected USB stick: harmless files
# that the threat catalogue recognises, and the user's real folders hidden by the
# "malware". Attributes are set from inside the Wine prefix afterwards (see run.sh).
#   make-demo-drive.sh FOLDER
set -euo pipefail
drive=$1
rm -rf "$drive"
mkdir -p "$drive"
cd "$drive"

# What the malware left in the root.
printf '[autorun]\r\nopen=sxs.exe\r\nshellexecute=sxs.exe\r\naction=Abrir carpeta\r\n' >autorun.inf
printf "' demo: no hace nada\r\n" >Fotos.vbs
printf 'demo: acceso directo falso\r\n' >"Fotos.lnk"
printf 'demo: acceso directo falso\r\n' >"Trabajos.lnk"
: >sxs.exe                      # an empty executable: listed size 0
printf 'MZ demo' >"new folder.exe"  # a listed executable name
mkdir -p recycler/S-1-5-21
printf 'demo' >recycler/S-1-5-21/desktop.ini

# The user's own things, hidden and marked as system by the malware.
mkdir -p Fotos Trabajos
printf 'foto de prueba\r\n' >"Fotos/cumpleaños.jpg"
printf 'foto de prueba\r\n' >"Fotos/playa.jpg"
printf 'informe\r\n' >"Trabajos/informe final.txt"
printf 'lista de compras\r\n' >"lista.txt"
