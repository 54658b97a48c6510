#!/bin/sh
# Checks that a DLL exports one function only, Registrator, by its plain name
# at ordinal 1.
#   check-exports.sh OBJDUMP DLL
set -eu
exports=$("$1" -p "$2" | awk '
  /^Export Address Table -- Ordinal Base/ { base = $NF; addresses = 1; next }
  /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
  /^$/ { addresses = 0; names = 0 }
  addresses && /^\t\[/ { count++ }
  names && /^\t\[/ { gsub(/[][]/, " "); print "ordinal " base + $1 " " $2 }
  END { print "functions " count + 0 }')
expected="ordinal 1 Registrator
functions 1"
if [ "$exports" != "$expected" ]; then
  echo "$2 exports, by ordinal and name:"
  echo "$exports"
  echo "expected:"
  echo "$expected"
  exit 1
fi
