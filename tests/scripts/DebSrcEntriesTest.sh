#!/usr/bin/env bash
# scripts/deb-src-entries.sh over apt folders made here: each case lays out
# sources.list and sources.list.d, and the entries printed must be exactly the
# expected ones.
#   DebSrcEntriesTest.sh path/to/deb-src-entries.sh
set -euo pipefail
entries=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failed=0

# case NAME: the apt folder of the case is $apt, laid out by the caller
# between `begin` and `expect`; `expect` reads the expected output from stdin.
begin() {
  name=$1
  apt=$root/$name
  mkdir -p "$apt/sources.list.d"
}
expect() {
  local got
  got=$("$entries" "$apt")
  if [[ "$got" != "$(cat)" ]]; then
    echo "FAILED: $name; printed:"
    echo "$got"
    failed=1
  else
    echo "ok: $name"
  fi
}

begin Deb822WithCommentsAndTwoStanzas
cat >"$apt/sources.list.d/debian.sources" <<'EOF'
Types: deb
# a snapshot of the same archive
URIs: http://archive.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Architectures: amd64
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://archive.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
expect <<'EOF'
Types: deb-src
URIs: http://archive.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://archive.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF

# Files apt does not read, and the file setup.sh writes (an earlier one named
# another archive), are not copied; a stanza switched off is not either.
begin SwitchedOffAndOwnFilesLeftOut
cat >"$apt/sources.list.d/local.sources" <<'EOF'
Types: deb
URIs: http://local.example/debian
Suites: bookworm
Components: main

Enabled: no
Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
EOF
echo 'deb https://renamed.example/apt stable main' >"$apt/sources.list.d/renamed.list.disabled-by-farm"
printf 'Types: deb\nURIs: http://renamed.example/x\nSuites: x\nComponents: main\n' \
  >"$apt/sources.list.d/renamed.sources.disabled-by-farm"
printf 'Types: deb-src\nURIs: http://old.example/debian\nSuites: bookworm\nComponents: main\n' \
  >"$apt/sources.list.d/tarnel-deb-src.sources"
expect <<'EOF'
Types: deb-src
URIs: http://local.example/debian
Suites: bookworm
Components: main
EOF

begin OneLineEntries
cat >"$apt/sources.list" <<'EOF'
# deb http://commented.example/debian bookworm main
deb [arch=amd64 signed-by=/etc/apt/keyrings/a.gpg] http://a.example/debian bookworm main non-free-firmware # comment
  deb http://b.example/debian-security bookworm-security main
deb [ trusted=yes ] file:/srv/repo ./

EOF
echo 'deb http://c.example/debian bookworm-updates main' >"$apt/sources.list.d/c.list"
expect <<'EOF'
Types: deb-src
URIs: http://a.example/debian
Suites: bookworm
Components: main non-free-firmware
Signed-By: /etc/apt/keyrings/a.gpg

Types: deb-src
URIs: http://b.example/debian-security
Suites: bookworm-security
Components: main

Types: deb-src
URIs: file:/srv/repo
Suites: ./
Trusted: yes

Types: deb-src
URIs: http://c.example/debian
Suites: bookworm-updates
Components: main
EOF

# An inline key is carried over line by line; field names are read in any case.
key=' -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGQ
 -----END PGP PUBLIC KEY BLOCK-----'
begin InlineKey
cat >"$apt/sources.list.d/keyed.sources" <<EOF
types: deb
uris: http://keyed.example/debian
suites: bookworm
components: main
signed-by:
$key
EOF
expect <<EOF
Types: deb-src
URIs: http://keyed.example/debian
Suites: bookworm
Components: main
Signed-By:
$key
EOF

# A machine with source entries of its own needs none of ours.
begin OwnDeb822SourceEntries
printf 'Types: deb deb-src\nURIs: http://a.example/debian\nSuites: bookworm\nComponents: main\n' \
  >"$apt/sources.list.d/both.sources"
expect </dev/null

begin OwnOneLineSourceEntries
printf 'deb http://a.example/debian bookworm main\ndeb-src http://a.example/debian bookworm main\n' \
  >"$apt/sources.list"
expect </dev/null

begin NoEntries
expect </dev/null

exit $failed
