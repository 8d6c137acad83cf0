#!/usr/bin/env bash
# The renderer's manual page and bash completion against its --help: every option that
# --help lists has an entry in the manual page's OPTIONS and is completed, the options
# that take a value complete their value rather than another option, and nothing is
# documented or completed that --help does not list. Then the completion is run as bash
# runs it on a few command lines.
# Usage: manual_test.sh RENDERER MANUAL_PAGE COMPLETION
set -euo pipefail

renderer="$1"
manual="$2"
completion="$(realpath "$3")"

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# "  -o, --output-dir DIR  write ..." gives -o and --output-dir, and a value when the word
# after the names is a placeholder such as DIR or 16|24|32.
help="$("$renderer" --help)"
help_options="$(awk '/^  -/ { for (i = 1; i <= NF && $i ~ /^-/; i++) { sub(/,$/, "", $i); print $i } }' <<< "$help" | sort -u)"
value_options="$(awk '/^  -/ { for (i = 1; i <= NF && $i ~ /^-/; i++) { name = $i; sub(/,$/, "", name); names[i] = name }
                              if ($i ~ /^[A-Z0-9|]+$/) for (j = 1; j < i; j++) print names[j] }' <<< "$help" | sort -u)"
[ -n "$help_options" ] && [ -n "$value_options" ] || { echo "no options found in --help:"; echo "$help"; exit 1; }

# The manual page: the tags of the .TP entries between .SH OPTIONS and the next .SH.
manual_options="$(awk '/^\.SH / { inside = ($2 == "OPTIONS") } inside && tag { print } { tag = inside && /^\.TP/ }' "$manual" |
    sed -E 's/^\.[A-Z]+ //; s/"//g; s/\\-/-/g; s/,/ /g' | tr ' ' '\n' | grep -E '^-' | sort -u)"

# The completion: the word list after --, and the case labels of the options with values.
completed_options="$(grep -zoP "compgen -W '\K--[^']*" "$completion" | tr -s ' \n\0' '\n' | grep -E '^-' | sort -u)"
completed_values="$(grep -E '^ +-[-a-z |]*\)$' "$completion" | tr -d ' )' | tr '|' '\n' | sort -u)"

compare()
{
    local what="$1" expected="$2" actual="$3"
    local missing extra
    missing="$(comm -23 <(echo "$expected") <(echo "$actual"))"
    extra="$(comm -13 <(echo "$expected") <(echo "$actual"))"
    [ -z "$missing" ] || fail "$what lacks: $(echo $missing)"
    [ -z "$extra" ] || fail "$what has what --help does not list: $(echo $extra)"
}

compare "the manual page's OPTIONS" "$help_options" "$manual_options"
compare "the completion's option list" "$help_options" "$completed_options"
compare "the completion's options with values" "$value_options" "$completed_values"

# Exit codes: every code of --help's summary, which wraps onto further lines up to a blank
# one, has an entry in EXIT STATUS.
codes="$(awk '/^Exit codes:/ { inside = 1 } inside && /^$/ { inside = 0 } inside' <<< "$help" | grep -oE '[0-9]+' | sort -u)"
manual_codes="$(awk '/^\.SH / { inside = ($2 == "EXIT") } inside && tag { print } { tag = inside && /^\.TP/ }' "$manual" |
    grep -oE '[0-9]+' | sort -u)"
compare "the manual page's EXIT STATUS" "$codes" "$manual_codes"

# The completion as bash runs it: COMPREPLY for a command line whose last word is being
# completed, in a scratch folder with one folder, one audio file and one preset.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/stems"
touch "$scratch/take.wav" "$scratch/gritty.vstpreset"

completes()
{
    local line="$1" expected="$2" actual
    actual="$(cd "$scratch" && bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE="$2"
        COMP_POINT=${#COMP_LINE}
        read -r -a COMP_WORDS <<< "$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _quendrix_render quendrix-render "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' bash "$completion" "$line")"
    [ "$actual" = "$expected" ] || fail "completing \"$line\": \"$actual\", expected \"$expected\""
}

completes "quendrix-render --bi" "--bit-depth --bits "
completes "quendrix-render --bits " "16 24 32 "
completes "quendrix-render --volume " ""
completes "quendrix-render --plugin " "stems "
completes "quendrix-render -o " "stems "
completes "quendrix-render --state " "gritty.vstpreset stems "
completes "quendrix-render --mix 50 " "gritty.vstpreset stems take.wav "
completes "quendrix-render -- --" ""

[ "$failures" -eq 0 ] || exit 1
echo "manual page and completion: $(echo $help_options | wc -w) options, $(echo $codes | wc -w) exit codes, all as --help lists them"
