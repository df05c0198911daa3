#!/bin/sh
# The tool must run from a folder holding only itself and ffmpeg.exe: it may import system DLLs
# only, never a compiler runtime.
exe="$1"
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
echo "$imports"
bad=$(echo "$imports" | grep -E 'libstdc|libgcc|winpthread|mingw|msvcp|vcruntime' || true)
if [ -n "$bad" ]; then
  echo "runtime DLLs imported: $bad"
  exit 1
fi
sub=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Subsystem\s*//p')
echo "subsystem $sub"
case "$sub" in
  *"(Windows GUI)"*) echo "1 passed, 0 failed" ;;
  *) echo "not a GUI program"; exit 1 ;;
esac
