#!/usr/bin/env bash
# Prints the apt source entries (deb-src, deb822 format) that mirror this
# machine's binary ones: for every enabled `deb` entry its URIs, suites,
# components and keys, with the type changed, so that `apt-get source` fetches
# from whatever archive the machine is set up with. Prints nothing when the
# machine has source entries of its own, or no binary entries.
#   scripts/deb-src-entries.sh            reads /etc/apt
#   scripts/deb-src-entries.sh DIR        reads DIR/sources.list and DIR/sources.list.d
# Reads what apt reads: sources.list, and of sources.list.d the *.list
# (one-line) and *.sources (deb822) files; a file of another name (as one
# renamed to switch it off) is not read. The file that scripts/setup.sh
# writes, sources.list.d/tarnel-deb-src.sources, is not read either.
set -euo pipefail
dir=${1:-/etc/apt}
own=tarnel-deb-src.sources

files=()
[[ -f $dir/sources.list ]] && files+=("$dir/sources.list")
for f in "$dir"/sources.list.d/*.list "$dir"/sources.list.d/*.sources; do
  [[ -f $f && $(basename "$f") != "$own" ]] && files+=("$f")
done
[[ ${#files[@]} -eq 0 ]] && exit 0

awk '
function has_word(list, word,    n, i, words) {
  n = split(list, words, /[ \t\n]+/)
  for (i = 1; i <= n; i++)
    if (words[i] == word)
      return 1
  return 0
}

# A field as deb822 writes it: the first line after the name, then the
# continuation lines as they stood (an inline key, a folded list).
function field(name, value,    first, rest, nl) {
  nl = index(value, "\n")
  first = nl ? substr(value, 1, nl - 1) : value
  rest = nl ? substr(value, nl) : ""
  return name ":" (first != "" ? " " first : "") rest "\n"
}

function add(uris, suites, components, signedBy, trusted,    s) {
  s = "Types: deb-src\n" field("URIs", uris) field("Suites", suites)
  if (components != "")
    s = s field("Components", components)
  if (signedBy != "")
    s = s field("Signed-By", signedBy)
  if (trusted != "")
    s = s field("Trusted", trusted)
  out = out (out != "" ? "\n" : "") s
}

# One deb822 stanza, gathered in value[] (field names in lower case).
function stanza() {
  if (named && tolower(value["enabled"]) != "no") {
    if (has_word(value["types"], "deb-src"))
      sources = 1
    if (has_word(value["types"], "deb"))
      add(value["uris"], value["suites"], value["components"], value["signed-by"], value["trusted"])
  }
  split("", value)
  named = 0
  current = ""
}

FNR == 1 { stanza() }

FILENAME ~ /\.sources$/ {
  if ($0 ~ /^#/)
    next
  if ($0 ~ /^[ \t]*$/) {
    stanza()
    next
  }
  if ($0 ~ /^[ \t]/) {
    if (current != "")
      value[current] = value[current] "\n" $0
    next
  }
  colon = index($0, ":")
  if (!colon)
    next
  current = tolower(substr($0, 1, colon - 1))
  v = substr($0, colon + 1)
  sub(/^[ \t]+/, "", v)
  sub(/[ \t]+$/, "", v)
  value[current] = v
  named = 1
  next
}

# One-line entries: type [options] uri suite [component...]
{
  line = $0
  sub(/#.*/, "", line)
  signedBy = trusted = ""
  if (match(line, /\[[^]]*\]/)) {
    n = split(substr(line, RSTART + 1, RLENGTH - 2), options, /[ \t]+/)
    for (i = 1; i <= n; i++) {
      eq = index(options[i], "=")
      if (!eq)
        continue
      key = tolower(substr(options[i], 1, eq - 1))
      if (key == "signed-by")
        signedBy = substr(options[i], eq + 1)
      else if (key == "trusted")
        trusted = substr(options[i], eq + 1)
    }
    line = substr(line, 1, RSTART - 1) " " substr(line, RSTART + RLENGTH)
  }
  n = split(line, word, /[ \t]+/)
  first = word[1] == "" ? 2 : 1
  if (n - first < 2)
    next
  if (word[first] == "deb-src")
    sources = 1
  if (word[first] != "deb")
    next
  components = ""
  for (i = first + 3; i <= n; i++)
    if (word[i] != "")
      components = components (components != "" ? " " : "") word[i]
  add(word[first + 1], word[first + 2], components, signedBy, trusted)
}

END {
  stanza()
  if (!sources)
    printf "%s", out
}
' "${files[@]}"
