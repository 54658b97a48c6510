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

# --- HEVC parameter sets ---------------------------------------------------
# Small x265 streams for the HEVC VPS, SPS and PPS decoders, in
# tests/data/CodecParsers/HEVCParamSets/:
#   NAME.hevc    the Annex B byte stream as the encoder wrote it
#   NAME.trace   every syntax element of its parameter sets as ffmpeg's
#                `-bsf:v trace_headers` reports it (tools/hevc_param_set_trace.py)
hevc_ps_out=$out/HEVCParamSets
mkdir -p "$hevc_ps_out"

make_hevc_ps_stream() { # name pix_fmt size frames x265-params [ffmpeg options...]
    local name=$1 pix_fmt=$2 size=$3 frames=$4 params=$5
    shift 5
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
        -pix_fmt "$pix_fmt" -c:v libx265 -preset fast "$@" -x265-params "log-level=error:$params" \
        "$hevc_ps_out/$name.hevc"
    ffmpeg -hide_banner -i "$hevc_ps_out/$name.hevc" -c copy -bsf:v trace_headers -f null - \
        2>"$tmp/$name.trace" >/dev/null
    python3 "$(dirname "$0")/hevc_param_set_trace.py" "$tmp/$name.trace" "$hevc_ps_out/$name.trace"
    echo "$name: $(stat -c %s "$hevc_ps_out/$name.hevc") bytes, $(grep -c '^[VSP]PS$' "$hevc_ps_out/$name.trace") parameter sets"
}

# An HM-style scaling list file with every list its own (x265 3.5 codes a
# 32x32 list predicted from another with a matrix id delta ffmpeg refuses),
# except one 4x4 list that repeats the one before it and so is predicted.
python3 - "$tmp/scaling_lists.txt" <<'PY'
import sys
lines, k, previous = [], 0, None
for size, count in (("4X4", 16), ("8X8", 64), ("16X16", 64), ("32X32", 64)):
    for mode in ("INTRA", "INTER"):
        for comp in (("LUMA",) if size == "32X32" else ("LUMA", "CHROMAU", "CHROMAV")):
            k += 1
            values = [16 + (i * k) % 9 + i // 8 for i in range(count)]
            if size == "4X4" and mode == "INTER" and comp == "CHROMAV":
                values = previous
            previous = values
            lines += [f"{mode}{size}_{comp} =", ",".join(map(str, values))]
            if size in ("16X16", "32X32"):
                lines += [f"{mode}{size}_{comp}_DC =", str(14 + k)]
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY

make_hevc_ps_stream main yuv420p 64x64 3 ""
make_hevc_ps_stream main10 yuv420p10le 64x64 3 ""
make_hevc_ps_stream main422_10 yuv422p10le 64x64 3 ""
make_hevc_ps_stream main444 yuv444p 64x64 3 ""
make_hevc_ps_stream monochrome gray 64x64 3 ""
make_hevc_ps_stream scaling_default yuv420p 64x64 3 "scaling-list=default"
make_hevc_ps_stream scaling_file yuv420p 64x64 3 "scaling-list=$tmp/scaling_lists.txt"
make_hevc_ps_stream vui_colour_window yuv420p 70x42 2 \
    "colorprim=bt709:transfer=bt709:colormatrix=bt709:range=full:chromaloc=2:sar=4\\:3:overscan=show:videoformat=pal:display-window=2,2,4,4"
make_hevc_ps_stream hrd yuv420p 64x64 3 "hrd=1:vbv-bufsize=100:vbv-maxrate=100"
make_hevc_ps_stream temporal_layers yuv420p 64x64 6 "temporal-layers=1:bframes=3"
make_hevc_ps_stream tools yuv420p 64x64 3 \
    "amp=1:sao=0:rect=1:ctu=16:min-cu-size=8:tu-intra-depth=2:tu-inter-depth=3:wpp=0:constrained-intra=1:weightb=1:signhide=0:cbqpoffs=2:crqpoffs=-3:deblock=2\\:-1:strong-intra-smoothing=0"
make_hevc_ps_stream repeat_headers yuv420p 64x64 5 "repeat-headers=1:keyint=2:min-keyint=1"
