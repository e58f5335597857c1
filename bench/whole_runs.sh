# What the benchmark scripts that time whole runs share; sourced after $corpus is set, where
# /usr/bin/time notes the peak memory of a run.

# Prints "SECONDS PEAK_KIB" for the best of three runs of the command, after one to warm up. An
# exit status of 1 (a package with a problem) is a run like any other.
measure() {
    "$@" > /dev/null || [ $? -eq 1 ]
    local best="" best_kib=0
    for _ in 1 2 3; do
        local start end seconds
        start=$(date +%s%N)
        /usr/bin/time -f %M -o "$corpus/peak" "$@" > /dev/null || [ $? -eq 1 ]
        end=$(date +%s%N)
        seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
            best_kib=$(tail -n 1 "$corpus/peak")
        fi
    done
    echo "$best $best_kib"
}

# "met" or "NOT met", for a target's condition of 1 or 0.
verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "met" : "NOT met") }'; }
