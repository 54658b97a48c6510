#!/usr/bin/env python3
"""Keeps the VPS, SPS and PPS of an HEVC stream from ffmpeg's trace_headers
output (stderr of `ffmpeg -i x.hevc -c copy -bsf:v trace_headers -f null -`).

Writes one section per parameter set, in stream order, from the packets only
(the extradata repeats the first ones): a line VPS, SPS or PPS, then one line
per syntax element, "<name> <value>", names with ffmpeg's subscripts.
With --slices, every slice segment header is kept too, as a section SLICE.
Fails when ffmpeg reported an error while reading the stream."""
import re
import sys

trace, dest = sys.argv[1:3]
kinds = {"Video Parameter Set": "VPS", "Sequence Parameter Set": "SPS", "Picture Parameter Set": "PPS"}
if sys.argv[3:] == ["--slices"]:
    kinds["Slice Segment Header"] = "SLICE"
element = re.compile(r"^\[trace_headers @ [0-9a-fx]+\] \d+\s+(\S+)\s+[01]+ = (-?\d+)$")
header = re.compile(r"^\[trace_headers @ [0-9a-fx]+\] ([A-Za-z][A-Za-z ]+)$")
sections, current, in_packets = [], None, False
for line in open(trace, errors="replace"):
    line = line.rstrip("\n")
    if re.search(r"error|invalid|failed", line, re.IGNORECASE):
        sys.exit(f"{trace}: ffmpeg reported: {line}")
    if "] Packet: " in line:
        in_packets, current = True, None
        continue
    m = header.match(line)
    if m:
        kind = kinds.get(m.group(1).strip())
        current = [kind] if kind and in_packets else None
        if current:
            sections.append(current)
        continue
    m = element.match(line)
    if m and current is not None:
        current.append(f"{m.group(1)} {m.group(2)}")
if not sections:
    sys.exit(f"{trace}: no parameter sets")
with open(dest, "w") as f:
    f.write("# made by tools/make_bitstream_fixtures.sh from ffmpeg's trace_headers\n")
    for section in sections:
        f.write("\n".join(section) + "\n")
