#!/usr/bin/env bash
# Runs the encode command many at a time for a while and counts the encodes
# that failed: a load test of the asynchronous transforms' event budget and of
# everything else that a busy machine makes slow.
#
#   tools/encode_load_test.sh [--jobs N] [--seconds S] [--command FILE]
#
# N slots (default 16) each run tarnel-encode on its default clip (10 s of
# 1280x720 at 30 fps with AAC sound) again and again until S seconds (default
# 600) have passed; the slots take turns through H.264 and HEVC, over the
# synchronous and the asynchronous transforms, so that all four run at any
# time. An encode that was started finishes. Prints one line per kind of
# encode (finished, failed, seconds per encode: median and longest) and the
# last line each failure printed, and exits 1 when any failed.
# FILE defaults to the command of the Release build, then of build/.
set -euo pipefail

jobs=16
seconds=600
command=""
while (($#)); do
    case "$1" in
    --jobs) jobs="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --command) command="$2"; shift 2 ;;
    *) echo "usage: $0 [--jobs N] [--seconds S] [--command FILE]" >&2; exit 2 ;;
    esac
done
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ -z "$command" ]]; then
    for candidate in "$root/build-release/Host/Encode/tarnel-encode" "$root/build/Host/Encode/tarnel-encode"; do
        if [[ -x "$candidate" ]]; then
            command="$candidate"
            break
        fi
    done
fi
[[ -x "$command" ]] || { echo "no tarnel-encode; build first or name it with --command" >&2; exit 2; }

kinds=("h264 sync" "hevc async" "h264 async" "hevc sync")
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnel-load-XXXXXX")"
trap 'rm -rf "$work"' EXIT
deadline=$((SECONDS + seconds))

# One slot: encodes until the deadline, one line per encode in its record:
# kind, exit status, seconds, and the last line of a failure's output.
slot() {
    local n="$1" turn=0
    while ((SECONDS < deadline)); do
        local kind="${kinds[$(((n + turn) % ${#kinds[@]}))]}"
        local codec="${kind% *}" mode="${kind#* }"
        local args=(--video "$codec" --output "$work/slot$n.mp4")
        if [[ "$mode" == async ]]; then
            if [[ "$codec" == h264 ]]; then
                args+=(--white-list "H.264 Video Encoder, asynchronous (libx264)")
            else
                args+=(--white-list "HEVC Video Encoder, asynchronous (libx265)")
            fi
            args+=(--white-list aac)
        fi
        local start=$SECONDS status=0
        "$command" "${args[@]}" >"$work/slot$n.log" 2>&1 </dev/null || status=$?
        local last=""
        ((status == 0)) || last="$(grep -v '^frames' "$work/slot$n.log" | tail -n 1 || true)"
        printf '%s\t%s\t%s\t%s\n' "$kind" "$status" "$((SECONDS - start))" "$last" >>"$work/record$n"
        turn=$((turn + 1))
    done
}

echo "running $jobs encodes at a time for $seconds s with $command"
pids=()
for ((n = 0; n < jobs; ++n)); do
    slot "$n" &
    pids+=("$!")
done
for pid in "${pids[@]}"; do
    wait "$pid"
done

cat "$work"/record* >"$work/all" 2>/dev/null || true
failed=0
for kind in "${kinds[@]}"; do
    times=($(awk -F'\t' -v kind="$kind" '$1 == kind { print $3 }' "$work/all" | sort -n))
    count=${#times[@]}
    bad=$(awk -F'\t' -v kind="$kind" '$1 == kind && $2 != 0 { n++ } END { print n + 0 }' "$work/all")
    median=0 longest=0
    if ((count > 0)); then
        median=${times[$(((count - 1) / 2))]}
        longest=${times[$((count - 1))]}
    fi
    printf '%-11s %4d finished  %3d failed  %3d s median  %3d s longest\n' "$kind" $((count - bad)) "$bad" "$median" "$longest"
done
if awk -F'\t' '$2 != 0 { exit 1 }' "$work/all"; then
    echo "no encode failed"
else
    echo "failures:"
    awk -F'\t' '$2 != 0 { print "  " $1 ": " $4 }' "$work/all" | sort | uniq -c
    failed=1
fi
exit "$failed"
