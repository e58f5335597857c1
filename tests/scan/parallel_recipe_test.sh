#!/usr/bin/env bash
# parallel_recipe_test.sh CORVANE_SCAN WRITE_SAMPLES: the README's recipe for many machines, run
# on this one. GNU parallel hands shares of a list of paths to several corvane-scan jobs through
# --sshlogin (":" is this machine, so no ssh is needed) and --pipe; jq merges what they print.
# The per-file lines, sorted by path, must be a single run's, and the merged summary its summary.
set -euo pipefail
scan=$1 write_samples=$2
for tool in parallel jq; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps test" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME=$work  # parallel keeps its notes under ~/.parallel

# A collection of every verdict: sound, with a problem, cut short, and unreadable paths.
"$write_samples" samples >/dev/null
for d in $(seq 10 29); do
  mkdir -p "maps/$d"
  for f in samples/*; do
    for copy in a b c; do cp "$f" "maps/$d/$copy-$(basename "$f")"; done
  done
done
# And a directory of what a walk passes over on purpose, so that the merged summary must carry
# those counts too: a second name of a file, two links that lead to each other, a broken link, a
# link to a directory, a FIFO, and a file left out by name.
mkdir -p extras/inner
cp samples/DM-Sound.unr extras/sound.unr
ln extras/sound.unr extras/second-name.unr
ln -s loop-b extras/loop-a
ln -s loop-a extras/loop-b
ln -s nowhere extras/broken
ln -s inner extras/to-dir
mkfifo extras/fifo
echo notes >extras/notes.txt
find maps -type f | sort >list
echo maps/missing.unr >>list
echo extras >>list

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The README's two jq commands: the files by path, and the summaries added up field by field
# (the counts summed, "interrupted" true when any job's was).
files_by_path() { jq -s -c 'map(select(has("path"))) | sort_by(.path) | .[]' "$@"; }
merged_summary() {
  jq -s -c 'reduce (.[] | .summary // empty) as $s ({}; reduce ($s | to_entries[]) as $e (.;
    .[$e.key] = if ($e.value | type) == "boolean" then (.[$e.key] or $e.value) else .[$e.key] + $e.value end))
    | {summary: .}' "$@"
}

"$scan" -j 2 --format=json --exclude='*.txt' --files-from=list >single.jsonl || true

for slots in 1 3 8; do
  parallel --will-cite --sshlogin "$slots/:" --pipe -N 37 \
    "$scan" -j 2 --format=json --exclude='*.txt' --files-from=- <list >merged.jsonl || true
  jobs=$(jq -c 'select(has("summary"))' merged.jsonl | wc -l)
  [ "$jobs" -gt 1 ] || fail "$slots slots: the list was not shared out ($jobs summary)"
  diff <(files_by_path single.jsonl) <(files_by_path merged.jsonl) >&2 ||
    fail "$slots slots: the per-file lines differ from a single run's"
  [ "$(merged_summary merged.jsonl)" = "$(merged_summary single.jsonl)" ] ||
    fail "$slots slots: merged summary $(merged_summary merged.jsonl), single run $(merged_summary single.jsonl)"
  merged_summary merged.jsonl | jq -e '.summary | .skipped_duplicates == 1 and .skipped_link_loops == 2 and
      .skipped_broken_links == 1 and .skipped_links_to_directories == 1 and .skipped_special_files == 1 and
      .skipped_excluded == 1' >/dev/null ||
    fail "$slots slots: the merged summary lost what was skipped: $(merged_summary merged.jsonl)"
done

# One verdict a line of the list: the files, the missing path, and extras/ with its one file
# that is not passed over.
paths=$(wc -l <list)
[ "$(jq -c 'select(has("summary")) | .summary.files' single.jsonl)" = "$paths" ] ||
  fail "the single run did not check the $paths paths: $(tail -1 single.jsonl)"
[ "$failures" -eq 0 ]
