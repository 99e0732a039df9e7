#!/usr/bin/env bash
# Kills `zorvik new` at random moments and tells what the target was left as.
# With --replace over an old bank, the target must always be the old bank
# byte for byte or the complete new bank; without an old file, it must be
# absent or the complete new bank. A killed run may leave its own new file
# (and SQLite's journal) beside the target under a hidden ".NAME.new-" name;
# those are counted, never taken for the bank.
#
#   bench/kill_new.sh [BUILD_DIR] [RUNS]
set -euo pipefail
zorvik="${1:-build}/zorvik"
runs="${2:-200}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

new_args=(--code 2 --name "Нова" --duration 60)
"$zorvik" new "$work/old.ref" --code 1 --name "Стара" --duration 600 --five-point
"$zorvik" new "$work/new.ref" "${new_args[@]}"
old_sum="$(sha256sum <"$work/old.ref")"
new_sum="$(sha256sum <"$work/new.ref")"
[ "$old_sum" != "$new_sum" ]

# One whole run, to spread the kills over it (and a little past it).
start=$(date +%s%N)
"$zorvik" new "$work/new.ref" "${new_args[@]}" --replace
span_us=$(( ($(date +%s%N) - start) / 1000 * 12 / 10 ))
echo "one run: $((span_us * 10 / 12)) us; kills spread over 0..$span_us us"

for mode in replace fresh; do
    old=0 new=0 absent=0 other=0 leftovers=0
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/d"
        mkdir "$work/d"
        target="$work/d/bank.sqlite3"
        extra=()
        if [ "$mode" = replace ]; then
            cp "$work/old.ref" "$target"
            extra=(--replace)
        fi
        "$zorvik" new "$target" "${new_args[@]}" "${extra[@]}" 2>/dev/null &
        pid=$!
        sleep "$(awk -v s="$span_us" -v r="$RANDOM" 'BEGIN { printf "%.6f", s * r / 32768 / 1e6 }')"
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        if [ ! -e "$target" ]; then
            absent=$((absent + 1))
        else
            sum="$(sha256sum <"$target")"
            if [ "$sum" = "$old_sum" ]; then old=$((old + 1))
            elif [ "$sum" = "$new_sum" ]; then new=$((new + 1))
            else other=$((other + 1)); fi
        fi
        if [ -n "$(ls -A "$work/d" | grep -v '^bank\.sqlite3$' || true)" ]; then
            leftovers=$((leftovers + 1))
        fi
    done
    echo "$mode: $runs runs: old bank $old, complete new bank $new, absent $absent, anything else $other;" \
         "a new file left beside the target in $leftovers"
    [ "$other" -eq 0 ] || { echo "FAILED: a target that is neither bank" >&2; exit 1; }
    if [ "$mode" = replace ]; then [ "$absent" -eq 0 ] || { echo "FAILED: the old bank was lost" >&2; exit 1; }; fi
done
