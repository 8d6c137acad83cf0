#!/usr/bin/env bash
# The README's Layout table against the tree: one row for every top-level folder and none
# for a folder that is not there, and every folder inside one named in its row.
# Usage: readme_layout_test.sh SOURCE_TREE
set -euo pipefail

source_tree="$1"
cd "$source_tree"

# The folders that hold files of the project: what git tracks or would track, or, outside a
# checkout, what there is except build trees.
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    files="$(git ls-files --cached --others --exclude-standard)"
else
    files="$(find . -type f -not -path './.git/*' -not -path './build*' -not -path './.cache/*' -printf '%P\n')"
fi
top_folders="$(grep / <<< "$files" | cut -d / -f 1 | LC_ALL=C sort -u)"

# The table's rows: | `folder/` | what it holds |
table="$(awk '/^## / { inside = ($2 == "Layout") } inside && /^\| `[^`]+\/` \|/' README.md)"
row_folders="$(sed -E 's/^\| `([^`]+)\/`.*/\1/' <<< "$table" | LC_ALL=C sort -u)"

failures=0
missing="$(comm -23 <(echo "$top_folders") <(echo "$row_folders"))"
extra="$(comm -13 <(echo "$top_folders") <(echo "$row_folders"))"
[ -z "$missing" ] || { echo "FAIL: the Layout table has no row for: $(echo $missing)"; failures=$((failures + 1)); }
[ -z "$extra" ] || { echo "FAIL: the Layout table names folders that are not there: $(echo $extra)"; failures=$((failures + 1)); }

for folder in $top_folders; do
    row="$(grep -F "| \`$folder/\` |" <<< "$table" || true)"
    for inner in $(grep "^$folder/[^/]*/" <<< "$files" | cut -d / -f 2 | LC_ALL=C sort -u); do
        if ! grep -qF "\`$inner/\`" <<< "$row"; then
            echo "FAIL: the Layout row of $folder/ does not name $folder/$inner/"
            failures=$((failures + 1))
        fi
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "README layout: $(echo $top_folders | wc -w) top-level folders, each with its folders named"
