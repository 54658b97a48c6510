#!/usr/bin/env bash
# Writes the committed seeds of the bitstream library's fuzzer
# (fuzz/corpus/CodecParsers/): the starts of the x264/x265 test fixtures, in
# both layouts, and the scanners' boundary cases.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/fuzz/corpus/CodecParsers
data=$root/tests/data/CodecParsers
mkdir -p "$out"
rm -f "$out"/*

for f in "$data"/*.annexb "$data"/*.lp; do
    head -c 1500 "$f" >"$out/$(basename "$f")"
done

seed() { # name hex...
    local name=$1
    shift
    printf '%s' "$*" | xxd -r -p >"$out/$name"
}
seed four_byte_codes     00 00 00 01 65 AA 00 00 00 01 41 BB
seed three_byte_codes    00 00 01 65 AA 00 00 01 41
seed leading_garbage     65 AA 00 00 01 41 BB
seed trailing_zeros      00 00 01 65 00 00 00 00 01 41 00 00
seed empty_payloads      00 00 01 00 00 01 00 00 01 65
seed emulation           00 00 01 65 00 00 03 01 00 00 03 00 00 00 01 41
seed mp4_len4            04 00 00 00 02 65 AA 00 00 00 01 41
seed mp4_len1            01 02 65 AA 01 41
seed mp4_zero_length     04 00 00 00 00 65
seed reader_program      8F 18 29 3A 4B 5C 6D 7E 80 91 A2 B3 00 00 00 01 FF 00 80
seed exp_golomb_long     28 88 99 88 99 00 00 00 00 80 00 00 00 00
ls "$out" | wc -l

# Runs the Python program on standard input with the arguments, after
# units_of, which splits a start-code stream into its units (trailing zero
# bytes dropped).
seed_python() {
    python3 -c "$(
        cat <<'PY'
import re


def units_of(stream):
    starts = [m.end() for m in re.finditer(b"\x00\x00\x01", stream)]
    return [stream[a:(b - 3)].rstrip(b"\x00") if b else stream[a:] for a, b in zip(starts, starts[1:] + [0])]
PY
        cat
    )" "$@"
}

# The H.264 parameter-set fuzzers: the SPS and PPS units of the x264
# parameter-set fixtures, as Annex B pairs for the store
# (fuzz/corpus/H264ParamSets/) and as bare SPS units for the round trip
# (fuzz/corpus/H264SpsRoundTrip/).
make_h264_ps_seeds() {
    local store=$root/fuzz/corpus/H264ParamSets trip=$root/fuzz/corpus/H264SpsRoundTrip
    mkdir -p "$store" "$trip"
    rm -f "$store"/* "$trip"/*
    seed_python "$data" "$store" "$trip" <<'PY'
import glob, os, sys
data, store, trip = sys.argv[1:]
for path in sorted(glob.glob(os.path.join(data, "h264ps_*.annexb"))):
    name = os.path.basename(path)[:-len(".annexb")]
    stream = open(path, "rb").read()
    units = units_of(stream)
    sps = next(u for u in units if u[0] & 0x1F == 7)
    pps = next(u for u in units if u[0] & 0x1F == 8)
    open(os.path.join(store, name), "wb").write(b"\x00\x00\x00\x01" + sps + b"\x00\x00\x00\x01" + pps)
    open(os.path.join(trip, name), "wb").write(sps)
PY
    # An input that once made the Annex B scan form a pointer from a vector
    # with no storage; kept so that every run starts from it.
    base64 -d >"$store/annexb-units-into-an-empty-vector" <<'B64'
AAAAAWd6ChC8uMTYCIAAAAMAgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAWchZAAVYdlGK/PgIgAAA2ACAAADAGQ+AAAAAAAAAAAAAAAAAAAAIAAAAAAAAAAAAAAAGQIAAAABaO4PLIs=
B64
    echo "H264ParamSets: $(ls "$store" | wc -l) seeds, H264SpsRoundTrip: $(ls "$trip" | wc -l) seeds"
}
make_h264_ps_seeds

# The H.264 slice and SEI fuzzers: the starts of the H.264 fixtures (their
# parameter sets and first slices) for the slice header
# (fuzz/corpus/H264SliceHeader/), and every SEI unit of the fixtures behind a
# start code, with a few hand-made messages, for the SEI decoder
# (fuzz/corpus/H264SEI/).
make_h264_slice_seeds() {
    local slices=$root/fuzz/corpus/H264SliceHeader sei=$root/fuzz/corpus/H264SEI
    mkdir -p "$slices" "$sei"
    rm -f "$slices"/* "$sei"/*
    for f in "$data"/h264*.annexb; do
        head -c 8000 "$f" >"$slices/$(basename "$f")"
    done
    seed_python "$data" "$sei" <<'PY'
import glob, os, sys
data, sei = sys.argv[1:]
for path in sorted(glob.glob(os.path.join(data, "h264*.annexb"))):
    name = os.path.basename(path)[:-len(".annexb")]
    stream = open(path, "rb").read()
    units = units_of(stream)
    found = [u for u in units if u and u[0] & 0x1F == 6]
    # x264's encoder information is long; one copy of it is enough.
    seen = set()
    kept = [u for u in found if not (u in seen or seen.add(u))][:4]
    open(os.path.join(sei, name), "wb").write(b"".join(b"\x00\x00\x00\x01" + u for u in kept))
# A recovery point; a mastering display and content light level pair; a
# payload type of 255 + 255 + 10.
open(os.path.join(sei, "recovery_point"), "wb").write(bytes([0x06, 0x06, 0x01, 0xC4, 0x80]))
display = bytes([0x06, 137, 24]) + bytes(range(1, 25)) + bytes([144, 4, 0x03, 0xE8, 0x01, 0x90, 0x80])
open(os.path.join(sei, "mastering_display"), "wb").write(display)
open(os.path.join(sei, "long_type"), "wb").write(bytes([0x06, 0xFF, 0xFF, 0x0A, 0x02, 0x11, 0x22, 0x80]))
PY
    echo "H264SliceHeader: $(ls "$slices" | wc -l) seeds, H264SEI: $(ls "$sei" | wc -l) seeds"
}
make_h264_slice_seeds

# The HEVC parameter-set fuzzers: the VPS, SPS and PPS units of the x265
# parameter-set fixtures, as Annex B triples for the store
# (fuzz/corpus/HEVCParamSets/) and as bare SPS units for the round trip
# (fuzz/corpus/HEVCSpsRoundTrip/).
make_hevc_ps_seeds() {
    local store=$root/fuzz/corpus/HEVCParamSets trip=$root/fuzz/corpus/HEVCSpsRoundTrip
    mkdir -p "$store" "$trip"
    rm -f "$store"/* "$trip"/*
    seed_python "$data/HEVCParamSets" "$store" "$trip" <<'PY'
import glob, os, sys
data, store, trip = sys.argv[1:]
for path in sorted(glob.glob(os.path.join(data, "*.hevc"))):
    name = os.path.basename(path)[:-len(".hevc")]
    stream = open(path, "rb").read()
    units = units_of(stream)
    sets = [next(u for u in units if (u[0] >> 1) & 0x3F == t) for t in (32, 33, 34)]
    open(os.path.join(store, name), "wb").write(b"".join(b"\x00\x00\x00\x01" + u for u in sets))
    open(os.path.join(trip, name), "wb").write(sets[1])
PY
    # Syntax x265 does not write, from the tests' unit writer
    # (tests/Proc/CodecParsers/HEVCParamSetsTestSupport.h): a VPS with two
    # HRD entries, the second without common information; a 4:4:4 range
    # extensions SPS with scaling lists, PCM, explicit and predicted
    # reference picture sets, long-term pictures, VUI with HRD and the range
    # and screen content extensions; a PPS with tiles and both extensions.
    printf '%s' "00 00 00 01 40 01 0C 03 FF FF 01 60 00 00 03 00 90 00 00 03 00 00 03 00 5D 00 00 95 CC 41 60 24 \
        00 00 0F A4 00 01 D4 C0 FC 00 00 03 00 00 03 00 00 A9 92 99 0B A6 4A 64 2C 2A 64 A6 42 E9 92 99 \
        0B 40 A9 92 99 0B A6 4A 64 2C 2A 64 A6 42 E9 92 99 0B 40 00 00 00 01 42 01 01 04 60 00 00 03 00 \
        90 00 00 03 00 00 03 00 5D 90 04 10 20 B2 CA F2 48 9F 74 E9 D3 A7 4C AE 9D 3A 74 E9 95 D3 A7 4E \
        9D 32 BA 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A6 57 4E 9D 3A 74 E9 D3 A7 4E 9D 3A \
        74 E9 D3 A7 4E 9D 3A 74 CA E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 99 45 3A 74 E9 \
        D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A6 51 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E \
        9D 3A 74 E9 94 53 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 65 14 E9 D3 A7 4E 9D 3A \
        74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 99 37 7A 91 AD 09 ED CB F6 01 03 72 10 90 00 00 EF 00 00 03 \
        03 E9 00 00 EA 60 60 00 00 03 01 D1 FC 87 FF 04 01 19 00 0A 14 1E 00 4A 54 5E 40 8A 94 9E 94 00 \
        00 00 01 44 01 C1 76 B0 9A 57 99 64 2D A6 42 98 FA F2 30 00 10 26 46 56 6C 8C 9C A8" | xxd -r -p >"$store/hand_written"
    printf '%s' "42 01 01 04 60 00 00 03 00 90 00 00 03 00 00 03 00 5D 90 04 10 20 B2 CA F2 48 9F 74 E9 D3 A7 4C \
        AE 9D 3A 74 E9 95 D3 A7 4E 9D 32 BA 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A6 57 4E \
        9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 CA E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 \
        E9 D3 A7 4E 99 45 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A6 51 4E 9D 3A 74 E9 D3 \
        A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 94 53 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D \
        3A 65 14 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 9D 3A 74 E9 D3 A7 4E 99 37 7A 91 AD 09 ED CB F6 01 03 \
        72 10 90 00 00 EF 00 00 03 03 E9 00 00 EA 60 60 00 00 03 01 D1 FC 87 FF 04 01 19 00 0A 14 1E 00 \
        4A 54 5E 40 8A 94 9E 94" | xxd -r -p >"$trip/hand_written"
    echo "HEVCParamSets: $(ls "$store" | wc -l) seeds, HEVCSpsRoundTrip: $(ls "$trip" | wc -l) seeds"
}
make_hevc_ps_seeds

# The header, packet and conversion fuzzers: the records ffmpeg wrote for the
# fixtures and the starts of the streams (fuzz/corpus/H26xRecords/); the
# starts of the scanner fixtures in both layouts, behind the byte that names
# codec and layout (fuzz/corpus/H26xPackets/) or codec, key flag and length
# size (fuzz/corpus/H26xConversion/).
make_h26x_seeds() {
    local records=$root/fuzz/corpus/H26xRecords packets=$root/fuzz/corpus/H26xPackets
    local conversion=$root/fuzz/corpus/H26xConversion f name
    mkdir -p "$records" "$packets" "$conversion"
    rm -f "$records"/* "$packets"/* "$conversion"/*
    for f in "$data"/*.avcC "$data"/*.hvcC "$data"/HEVCSlices/*.hvcC; do
        cp "$f" "$records/$(basename "$f")"
    done
    for f in "$data"/HEVCSlices/*.hevc; do
        head -c 1500 "$f" >"$records/$(basename "$f")"
    done
    for f in "$data"/h264_*.annexb "$data"/hevc_*.annexb; do
        name=$(basename "$f" .annexb)
        local codec=0
        [[ $name == hevc* ]] && codec=1
        { printf "\\x$(printf %02x $codec)"; head -c 1500 "$f"; } >"$packets/$name.annexb"
        { printf "\\x$(printf %02x $((codec | 8)))"; head -c 1500 "${f%.annexb}.lp"; } >"$packets/$name.lp"
        { printf "\\x$(printf %02x $((codec | 2 | 12)))"; head -c 1500 "$f"; } >"$conversion/$name.key4"
        { printf "\\x$(printf %02x $((codec | 4)))"; head -c 600 "$f"; } >"$conversion/$name.len2"
    done
    echo "H26xRecords: $(ls "$records" | wc -l), H26xPackets: $(ls "$packets" | wc -l), H26xConversion: $(ls "$conversion" | wc -l) seeds"
}
make_h26x_seeds
