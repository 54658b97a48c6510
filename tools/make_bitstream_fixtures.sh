#!/usr/bin/env bash
# Makes the small H.264/HEVC fixtures of the bitstream library tests under
# tests/data/CodecParsers/ (run from anywhere; needs ffmpeg with libx264 and
# libx265, ffprobe and python3).
#
# For every stream NAME it writes
#   NAME.annexb   the Annex B byte stream as the encoder wrote it
#   NAME.lp       the same stream muxed to MP4 by ffmpeg, its samples taken out
#                 verbatim: NAL units behind 4-byte big-endian lengths
#   NAME.txt      what ffmpeg reports about it, one line per packet and unit:
#                   packet <annexb bytes> <mp4 bytes>
#                   unit <nal_unit_type> <bytes>
#                 nal_unit_type comes from `-bsf:v trace_headers` on the Annex B
#                 stream; the unit sizes come from the lengths ffmpeg's MP4
#                 muxer wrote. The script fails when the two disagree on the
#                 number or the types of the units.
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)/tests/data/CodecParsers
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

src=(-f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 5 -pix_fmt yuv420p)

make_stream() { # name codec ext params
    local name=$1 codec=$2 ext=$3 params=$4
    local raw=$tmp/$name.$ext
    if [[ $codec == libx264 ]]; then
        ffmpeg -hide_banner -loglevel error -y "${src[@]}" -c:v libx264 -preset fast -crf 30 \
            -x264-params "$params" "$raw"
    else
        ffmpeg -hide_banner -loglevel error -y "${src[@]}" -c:v libx265 -preset fast -crf 30 \
            -x265-params "log-level=error:$params" "$raw"
    fi
    ffmpeg -hide_banner -loglevel error -y -i "$raw" -c copy "$tmp/$name.mp4"
    ffmpeg -hide_banner -loglevel error -y -i "$tmp/$name.mp4" -map 0:v -c copy -f data "$tmp/$name.lp"
    ffmpeg -hide_banner -i "$raw" -c copy -bsf:v trace_headers -f null - 2>"$tmp/$name.trace" >/dev/null
    ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 "$tmp/$name.mp4" >"$tmp/$name.mp4sizes"
    cp "$raw" "$out/$name.annexb"
    cp "$tmp/$name.lp" "$out/$name.lp"
    python3 - "$tmp/$name.trace" "$tmp/$name.mp4sizes" "$tmp/$name.lp" "$out/$name.txt" "$codec" <<'PY'
import re, sys
trace, mp4sizes, lp, dest, codec = sys.argv[1:]
packets = []  # [annexb size, [types]]
for line in open(trace, errors="replace"):
    m = re.search(r"\] Packet: (\d+) bytes", line)
    if m:
        packets.append([int(m.group(1)), []])
        continue
    m = re.search(r"\] \d+\s+nal_unit_type\s+[01]+ = (\d+)", line)
    if m and packets:  # units of the extradata come before the first packet
        packets[-1][1].append(int(m.group(1)))
sizes = [int(s) for s in open(mp4sizes).read().split()]
data = open(lp, "rb").read()
if len(sizes) != len(packets) or sum(sizes) != len(data):
    sys.exit("packet counts or sizes disagree")
with open(dest, "w") as f:
    f.write("# made by tools/make_bitstream_fixtures.sh: types from trace_headers, sizes from the MP4 muxer\n")
    pos = 0
    for (annexb, types), mp4 in zip(packets, sizes):
        f.write(f"packet {annexb} {mp4}\n")
        end = pos + mp4
        found = []
        while pos < end:
            n = int.from_bytes(data[pos:pos + 4], "big")
            b0 = data[pos + 4]
            found.append(((b0 & 0x1F) if codec == "libx264" else ((b0 >> 1) & 0x3F), n))
            pos += 4 + n
        if [t for t, _ in found] != types:
            sys.exit(f"unit types disagree: trace {types}, mp4 {[t for t, _ in found]}")
        for t, n in found:
            f.write(f"unit {t} {n}\n")
PY
    echo "$name: $(stat -c %s "$out/$name.annexb") bytes, $(grep -c '^unit' "$out/$name.txt") units"
}

make_stream h264_1slice libx264 h264 "slices=1"
make_stream h264_4slices_aud libx264 h264 "slices=4:aud=1"
make_stream hevc_1slice libx265 hevc "slices=1"
make_stream hevc_3slices libx265 hevc "slices=3:aud=1"
