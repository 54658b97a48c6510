#!/bin/sh
# Judges on Linux, with FFmpeg's own decoders, what the video encoders made
# under Wine (the Windows host test program): each stream, the global header
# followed by the packets without their own parameter sets, decodes without
# an error to every picture, each close to its source.
#   check-video.sh DIR WIDTHxHEIGHT FRAMES
set -eu
dir=$1 size=$2 frames=$3
# Luma and chroma PSNR of every picture; the moving gradient at the encoders'
# bitrate reaches more than 55 dB, a wrong stride or swapped chroma planes
# far less.
floor=45
failed=0
for case in H264Sync:h264 H264Async:h264 HevcSync:hevc HevcAsync:hevc; do
  name=${case%%:*} codec=${case#*:}
  stream=$dir/$name.$codec
  if [ ! -s "$stream" ] || [ ! -s "$dir/$name.yuv" ]; then
    echo "$name: no $stream or $dir/$name.yuv"
    failed=1
    continue
  fi
  stats=$(ffmpeg -nostdin -v error -xerror -err_detect explode -framerate 25 -f "$codec" -i "$stream" \
            -f rawvideo -pix_fmt yuv420p -video_size "$size" -framerate 25 -i "$dir/$name.yuv" \
            -lavfi "[0:v][1:v]psnr=stats_file=-" -f null - 2>"$dir/$name.log") || true
  if [ -s "$dir/$name.log" ]; then
    echo "$name: FFmpeg reports (first lines; all in $dir/$name.log):"
    head -n 20 "$dir/$name.log"
    failed=1
    continue
  fi
  # One stats line per decoded picture: n:1 mse_avg:... psnr_y:... psnr_u:... psnr_v:...
  verdict=$(echo "$stats" | awk -v frames="$frames" -v floor="$floor" '
    /^n:/ {
      count++
      for (i = 1; i <= NF; i++) {
        split($i, kv, ":")
        if (kv[1] ~ /^psnr_[yuv]$/ && (worst == "" || kv[2] + 0 < worst)) worst = kv[2] + 0
      }
    }
    END {
      ok = count == frames && worst != "" && worst >= floor
      printf "%s %d pictures of %d, lowest plane PSNR %s dB\n", ok ? "ok" : "bad", count, frames, worst
    }')
  echo "$name: ${verdict#* }"
  case $verdict in ok*) ;; *) failed=1 ;; esac
done
exit $failed
