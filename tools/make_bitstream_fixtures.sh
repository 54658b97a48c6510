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

if [[ ${1:-all} == all || ${1:-} == scan ]]; then
    make_stream h264_1slice libx264 h264 "slices=1"
    make_stream h264_4slices_aud libx264 h264 "slices=4:aud=1"
    make_stream hevc_1slice libx265 hevc "slices=1"
    make_stream hevc_3slices libx265 hevc "slices=3:aud=1"
fi

# ---------------------------------------------------------------------------
# H.264 parameter sets: small x264 streams that between them exercise the SPS
# and PPS syntax. For every stream NAME it writes
#   NAME.annexb   the Annex B byte stream as x264 wrote it (a few frames)
#   NAME.ps.txt   every SPS and PPS unit of the stream's packets, in stream
#                 order, as ffmpeg's trace_headers reads them: a line "sps" or
#                 "pps" opens a unit, then one line "<syntax element> <value>"
#                 per element (header, stop and alignment bits left out)
# The custom matrices of h264ps_cqm are the ones the tests expect
# (tests/Proc/CodecParsers/H264RealStreamTest.cpp).
h264ps_ramp() { # first count: comma-separated first, first+1, ...
    seq -s, "$1" $(($1 + $2 - 1))
}

make_h264_ps_stream() { # name size frames pix_fmt "ffmpeg options" x264-params
    local name=$1 size=$2 frames=$3 pixfmt=$4 options=$5 params=$6
    local raw=$tmp/$name.h264
    # shellcheck disable=SC2086 # the options are words
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
        -pix_fmt "$pixfmt" -c:v libx264 -preset fast $options -x264-params "$params" "$raw"
    ffmpeg -hide_banner -i "$raw" -c copy -bsf:v trace_headers -f null - 2>"$tmp/$name.trace" >/dev/null
    cp "$raw" "$out/$name.annexb"
    python3 - "$tmp/$name.trace" "$out/$name.ps.txt" <<'PY'
import re, sys
trace, dest = sys.argv[1:]
skip = {"forbidden_zero_bit", "nal_ref_idc", "nal_unit_type", "rbsp_stop_one_bit", "rbsp_alignment_zero_bit"}
lines, unit, in_packets = [], None, False
for line in open(trace, errors="replace"):
    if "] Packet: " in line:
        in_packets = True  # the extradata's copies come before the first packet
        continue
    m = re.search(r"\] (Sequence|Picture) Parameter Set$", line.rstrip())
    if m:
        unit = "sps" if m.group(1) == "Sequence" else "pps"
        if in_packets:
            lines.append(unit)
        continue
    m = re.search(r"\] \d+\s+(\S+)\s+[01]+ = (-?\d+)$", line.rstrip())
    if m and unit and in_packets:
        if m.group(1) not in skip:
            lines.append(f"{m.group(1)} {m.group(2)}")
        continue
    if not re.search(r"\] \d+\s", line):
        unit = None  # a header line of another unit
with open(dest, "w") as f:
    f.write("# made by tools/make_bitstream_fixtures.sh from ffmpeg's trace_headers\n")
    f.write("\n".join(lines) + "\n")
PY
    echo "$name: $(stat -c %s "$out/$name.annexb") bytes, $(grep -c '^[sp]ps$' "$out/$name.ps.txt") parameter sets"
}

make_h264_ps_streams() {
    # Constrained Baseline, CAVLC, picture order type 2, a crop of 4 columns
    # and 4 rows.
    make_h264_ps_stream h264ps_baseline 100x60 3 yuv420p "-profile:v baseline" ""
    # Main with B frames (picture order type 0), weighted prediction, an IDR
    # every two frames (SPS and PPS repeated), an extended sample aspect ratio.
    make_h264_ps_stream h264ps_main 96x64 4 yuv420p "-profile:v main -vf setsar=7/5" "bframes=2:keyint=2:weightp=2"
    # High with the 8x8 transform, the JVT default matrices, NAL HRD and
    # timing.
    make_h264_ps_stream h264ps_high 96x64 3 yuv420p "" \
        "cqm=jvt:nal-hrd=vbr:vbv-maxrate=400:vbv-bufsize=800:bitrate=300"
    make_h264_ps_stream h264ps_high10 96x64 2 yuv420p10le "" ""
    make_h264_ps_stream h264ps_422intra 96x64 2 yuv422p "" "keyint=1"
    # 4:4:4 intra with custom 8x8 matrices (the chroma 8x8 lists fall back),
    # and 4:4:4 lossless (transform bypass).
    make_h264_ps_stream h264ps_444intra 96x64 2 yuv444p "" \
        "keyint=1:cqm8i=$(h264ps_ramp 10 64):cqm8p=$(h264ps_ramp 20 64)"
    make_h264_ps_stream h264ps_444lossless 64x32 1 yuv444p "" "qp=0"
    # MBAFF interlacing, 136 rows coded as 5 field map units, cropped by 24.
    make_h264_ps_stream h264ps_interlaced 96x136 2 yuv420p "" "interlaced=1:tff=1"
    # Every 4x4 and 8x8 matrix given; the lists are ramps in raster order.
    make_h264_ps_stream h264ps_cqm 96x64 2 yuv420p "" \
        "cqm4iy=$(h264ps_ramp 6 16):cqm4ic=$(h264ps_ramp 7 16):cqm4py=$(h264ps_ramp 8 16):cqm4pc=$(h264ps_ramp 9 16):cqm8i=$(h264ps_ramp 11 64):cqm8p=$(h264ps_ramp 12 64)"
    # VUI: aspect ratio from the table, overscan, PAL video format, full range,
    # BT.2020 with PQ, chroma location, NTSC timing with pic_struct, CBR HRD.
    make_h264_ps_stream h264ps_vui 96x64 2 yuv420p "-r 30000/1001 -vf setsar=40/33" \
        "overscan=show:videoformat=pal:range=pc:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:chromaloc=2:pic-struct=1:nal-hrd=cbr:vbv-maxrate=300:vbv-bufsize=600:bitrate=300"
}

if [[ ${1:-all} == all || ${1:-} == h264ps ]]; then
    make_h264_ps_streams
fi

# --- HEVC parameter sets ---------------------------------------------------
# Small x265 streams for the HEVC VPS, SPS and PPS decoders, in
# tests/data/CodecParsers/HEVCParamSets/:
#   NAME.hevc    the Annex B byte stream as the encoder wrote it
#   NAME.trace   every syntax element of its parameter sets as ffmpeg's
#                `-bsf:v trace_headers` reports it (tools/hevc_param_set_trace.py)
# `tools/make_bitstream_fixtures.sh hevcps` makes only these.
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

make_hevc_ps_streams() {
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

    # x265 3.5 with multi-pass-opt-rps puts reference picture sets in the SPS
    # and writes the second of them wrongly (303 negative pictures); ffmpeg
    # refuses that SPS, and so must the decoder. No trace: ffmpeg stops at it.
    local rps=(-f lavfi -i "testsrc2=size=32x32:rate=25" -frames:v 8 -pix_fmt yuv420p -c:v libx265 -b:v 50k
        -preset fast)
    local rps_params="log-level=error:stats=$tmp/opt_rps.log:keyint=8:bframes=3:multi-pass-opt-rps=1"
    ffmpeg -hide_banner -loglevel error -y "${rps[@]}" -x265-params "pass=1:$rps_params" -f null -
    ffmpeg -hide_banner -loglevel error -y "${rps[@]}" -x265-params "pass=2:$rps_params" \
        "$hevc_ps_out/x265_opt_rps.hevc"
    ffmpeg -hide_banner -i "$hevc_ps_out/x265_opt_rps.hevc" -c copy -bsf:v trace_headers -f null - \
        2>"$tmp/opt_rps.trace" >/dev/null || true
    grep -q "num_negative_pics out of range: 303" "$tmp/opt_rps.trace" ||
        { echo "x265_opt_rps: not the expected SPS" >&2; exit 1; }
    echo "x265_opt_rps: $(stat -c %s "$hevc_ps_out/x265_opt_rps.hevc") bytes"
}

if [[ ${1:-all} == all || ${1:-} == hevcps ]]; then
    make_hevc_ps_streams
fi

# --- HEVC slice headers ------------------------------------------------------
# x265 streams for the HEVC slice header decoder, in
# tests/data/CodecParsers/HEVCSlices/:
#   NAME.hevc    the Annex B byte stream as the encoder wrote it
#   NAME.trace   its VPS, SPS and PPS and every slice segment header (section
#                SLICE) as ffmpeg's trace_headers reads them
#                (tools/hevc_param_set_trace.py --slices)
# `tools/make_bitstream_fixtures.sh hevcslice` makes only these.
hevc_slice_out=$out/HEVCSlices
mkdir -p "$hevc_slice_out"

make_hevc_slice_stream() { # name pix_fmt size frames x265-params
    local name=$1 pix_fmt=$2 size=$3 frames=$4 params=$5
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
        -pix_fmt "$pix_fmt" -c:v libx265 -preset fast -x265-params "log-level=error:$params" \
        "$hevc_slice_out/$name.hevc"
    ffmpeg -hide_banner -i "$hevc_slice_out/$name.hevc" -c copy -bsf:v trace_headers -f null - \
        2>"$tmp/$name.trace" >/dev/null
    python3 "$(dirname "$0")/hevc_param_set_trace.py" "$tmp/$name.trace" "$hevc_slice_out/$name.trace" --slices
    echo "$name: $(stat -c %s "$hevc_slice_out/$name.hevc") bytes, $(grep -c '^SLICE$' "$hevc_slice_out/$name.trace") slices"
}

make_hevc_slice_streams() {
    # I, P and B pictures (B-pyramid), three slices per picture over 16x16
    # CTBs, four references, an IDR only at the start.
    make_hevc_slice_stream ipb_slices yuv420p 96x64 10 "ctu=16:slices=3:bframes=3:b-pyramid=1:ref=4:keyint=60"
    # Temporal sub-layers with B frames.
    make_hevc_slice_stream temporal_layers yuv420p 64x64 10 "temporal-layers=1:bframes=3"
    # An open GOP: CRA pictures with RASL pictures before them, picture order
    # counts past the 16-value LSB range, no temporal MVP, SAO off.
    make_hevc_slice_stream open_gop yuv420p 64x64 30 \
        "keyint=12:min-keyint=12:open-gop=1:bframes=2:temporal-mvp=0:sao=0"
    # A long GOP of P pictures only, weighted prediction, cabac init.
    make_hevc_slice_stream long_gop yuv420p 64x48 40 "keyint=250:bframes=0:ref=3:weightp=1"
}

if [[ ${1:-all} == all || ${1:-} == hevcslice ]]; then
    make_hevc_slice_streams
fi

# --- Decoder configuration records -------------------------------------------
# For the scanner fixtures above and the HEVC slice streams, the record
# ffmpeg's MP4 muxer writes for the stream (`-c copy` to .mp4), taken out of
# its sample description:
#   NAME.avcC / NAME.hvcC   the box payload (AVC/HEVCDecoderConfigurationRecord)
# `tools/make_bitstream_fixtures.sh records` makes only these.
extract_record() { # annexb-file h264|hevc dest-without-extension
    local src=$1 ext=$2 dest=$3
    cp "$src" "$tmp/rec.$ext"
    ffmpeg -hide_banner -loglevel error -y -i "$tmp/rec.$ext" -c copy "$tmp/rec.mp4"
    python3 - "$tmp/rec.mp4" "$dest" <<'PY'
import struct, sys
mp4, dest = sys.argv[1:]
data = open(mp4, "rb").read()
def boxes(buf, pos, end):
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", buf[pos:pos + 8])
        yield kind.decode("latin-1"), pos + 8, pos + size
        pos += size
def find(buf, pos, end, path):
    for kind, start, stop in boxes(buf, pos, end):
        if kind == path[0]:
            if len(path) == 1:
                return start, stop
            if kind == "stsd":
                start += 8  # version, flags, entry count
            elif kind in ("avc1", "avc3", "hev1", "hvc1"):
                start += 78  # the visual sample entry's fields
            found = find(buf, start, stop, path[1:])
            if found:
                return found
    return None
for entry, record in (("avc1", "avcC"), ("hev1", "hvcC"), ("hvc1", "hvcC")):
    found = find(data, 0, len(data), ["moov", "trak", "mdia", "minf", "stbl", "stsd", entry, record])
    if found:
        open(f"{dest}.{record}", "wb").write(data[found[0]:found[1]])
        print(f"{dest}.{record}: {found[1] - found[0]} bytes")
        break
else:
    sys.exit(f"{mp4}: no avcC or hvcC")
PY
}

make_records() {
    local f
    for f in h264_1slice h264_4slices_aud; do
        extract_record "$out/$f.annexb" h264 "$out/$f"
    done
    for f in hevc_1slice hevc_3slices; do
        extract_record "$out/$f.annexb" hevc "$out/$f"
    done
    for f in "$hevc_slice_out"/*.hevc; do
        extract_record "$f" hevc "${f%.hevc}"
    done
}

if [[ ${1:-all} == all || ${1:-} == records ]]; then
    make_records

# ---------------------------------------------------------------------------
# H.264 slice headers and SEI. For every H.264 fixture NAME (the ones above
# and the slice streams below) it writes
#   NAME.sl.txt   every slice and SEI unit of the stream's packets, in stream
#                 order, as ffmpeg's trace_headers reads them: a line "slice"
#                 opens a slice unit and is followed by one line
#                 "<syntax element> <value>" per slice header element (NAL
#                 header, alignment and payload bytes left out); a line "sei"
#                 opens an SEI unit and is followed by two lines per
#                 message, "payloadType <value>" and "payloadSize <value>",
#                 then the recovery point's elements when it is one.
# The slice streams are encoded here:
#   h264sl_refs   B-pyramid with 3 B frames, 4 references, weighted P
#                 prediction over a fade, an open GOP (recovery points), 3
#                 slices per picture, VBR NAL HRD (buffering period and
#                 picture timing); x264 writes list modifications and MMCO 1.
#   h264sl_mbaff  MBAFF interlacing (bottom field picture order), 2 B frames,
#                 3 references, 2 slices.
trace_h264_slices() { # name (an .annexb fixture already in $out)
    local name=$1
    ffmpeg -hide_banner -i "$out/$name.annexb" -c copy -bsf:v trace_headers -f null - \
        2>"$tmp/$name.sltrace" >/dev/null
    python3 - "$tmp/$name.sltrace" "$out/$name.sl.txt" <<'PY'
import re, sys
trace, dest = sys.argv[1:]
skip = {"forbidden_zero_bit", "nal_ref_idc", "nal_unit_type", "cabac_alignment_one_bit"}
recovery = {"recovery_frame_cnt", "exact_match_flag", "broken_link_flag", "changing_slice_group_idc"}
lines, unit, in_packets, payload = [], None, False, None
def flush_payload():
    global payload
    if payload:
        lines.append(f"payloadType {payload[0]}")
        lines.append(f"payloadSize {payload[1]}")
        lines.extend(payload[2])
    payload = None
for line in open(trace, errors="replace"):
    line = line.rstrip()
    if "] Packet: " in line:
        in_packets = True  # the extradata's copies come before the first packet
        continue
    m = re.search(r"\] ([A-Z][A-Za-z ]+)$", line)
    if m:
        header = m.group(1)
        if header in ("Slice Header", "Supplemental Enhancement Information"):
            flush_payload()
            unit = "slice" if header == "Slice Header" else "sei"
            if in_packets:
                lines.append(unit)
        elif unit != "sei":
            flush_payload()
            unit = None  # a unit of another kind
        continue
    m = re.search(r"\] \d+\s+(\S+)\s+[01]+ = (-?\d+)$", line)
    if not m or not unit or not in_packets:
        continue
    element, value = m.group(1), int(m.group(2))
    if unit == "slice":
        if element not in skip:
            lines.append(f"{element} {value}")
    elif element in ("ff_byte", "last_payload_type_byte", "last_payload_size_byte"):
        if payload is None or payload[3] == "done":
            flush_payload()
            payload = [0, 0, [], "type"]
        if payload[3] == "type":
            payload[0] += value
            if element == "last_payload_type_byte":
                payload[3] = "size"
        else:
            payload[1] += value
            if element == "last_payload_size_byte":
                payload[3] = "done"
    elif element in recovery and payload:
        payload[2].append(f"{element} {value}")
flush_payload()
with open(dest, "w") as f:
    f.write("# made by tools/make_bitstream_fixtures.sh from ffmpeg's trace_headers\n")
    f.write("\n".join(lines) + "\n")
PY
    echo "$name: $(grep -c '^slice$' "$out/$name.sl.txt") slices, $(grep -c '^sei$' "$out/$name.sl.txt") SEI units"
}

make_h264_slice_streams() {
    make_h264_ps_stream h264sl_refs 96x64 12 yuv420p "-vf fade=in:0:10" \
        "bframes=3:b-pyramid=normal:ref=4:weightp=2:keyint=8:open-gop=1:slices=3:nal-hrd=vbr:vbv-maxrate=500:vbv-bufsize=1000:bitrate=400"
    make_h264_ps_stream h264sl_mbaff 96x64 6 yuv420p "" "interlaced=1:tff=1:bframes=2:ref=3:slices=2"
    local f
    for f in "$out"/h264*.annexb; do
        trace_h264_slices "$(basename "$f" .annexb)"
    done
}

if [[ ${1:-all} == all || ${1:-} == h264slice ]]; then
    make_h264_slice_streams
fi
