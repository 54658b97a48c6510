#!/bin/sh
# The encode command as a Windows program under Wine: it loads Tarnel.dll from
# its own folder, encodes a second of the generated clip (1280x720 at 30
# frames a second, a 48 kHz tone) into mp4 and Matroska files, H.264 and HEVC
# with AAC, and FFmpeg on Linux reads every picture and every audio frame back
# and decodes them without an error.
#   check-encode.sh TARNEL-ENCODE.EXE DIR
set -eu
exe=$1 dir=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
failed=0
for job in h264:mp4 hevc:mkv hevc:mp4 h264:mkv; do
  codec=${job%%:*} file=clip-${job%%:*}.${job#*:}
  if ! wine "$exe" --seconds 1 --video "$codec" --audio aac --output "$file" >"$file.log" 2>&1; then
    echo "$file: tarnel-encode.exe failed:"
    cat "$file.log"
    failed=1
    continue
  fi
  # Video: codec, size and every picture; audio: AAC at 48 kHz, at least a
  # second of 1024-sample frames.
  streams=$(ffprobe -v error -count_frames -show_entries stream=codec_name,codec_type,width,height,sample_rate,nb_read_frames \
              -of csv=p=0 "$file" 2>&1 | tr '\n' ' ')
  verdict=$(echo "$streams" | awk -v video="$codec,video,1280,720,30" '
    { ok = NF == 2 && $1 == video && split($2, a, ",") == 4 && a[1] == "aac" && a[2] == "audio" && a[3] == 48000 && a[4] >= 47 }
    END { print ok ? "ok" : "bad" }')
  if [ "$verdict" != ok ]; then
    echo "$file: ffprobe reads $streams(expected $codec,video,1280,720,30 and aac,audio,48000 with 47 frames or more)"
    failed=1
    continue
  fi
  if ! ffmpeg -nostdin -v error -xerror -err_detect explode -i "$file" -f null - >"$file.decode" 2>&1 || [ -s "$file.decode" ]; then
    echo "$file: FFmpeg does not decode it cleanly (first lines; all in $dir/$file.decode):"
    head -n 20 "$file.decode"
    failed=1
    continue
  fi
  echo "$file: $streams"
done
exit $failed
