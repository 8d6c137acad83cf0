# Sourced by build-deps.sh: the deb-src entries that mirror the machine's own deb entries for
# its Debian release, so that apt-get source fetches from wherever the machine's packages
# come from (a mirror, a proxy, a local copy) with the same signing key.

# quendrix_deb_src_entries <codename> <sources.list> <sources.list.d>
# Prints deb822 deb-src stanzas, one for each enabled deb entry, in either format, that serves
# <codename>, <codename>-updates or <codename>-security and is signed by Debian's archive key
# (or by no key named in the entry, as older Debian entries are). Entries of other suites
# (backports, other releases) and of other signers (third-party repositories, even those that
# name the codename as their suite) are left out. Prints nothing when no entry qualifies.
quendrix_deb_src_entries()
{
    local codename="$1" list="$2" parts="$3" files=() file
    [ -f "$list" ] && files+=("$list")
    for file in "$parts"/*.list "$parts"/*.sources; do
        [ -f "$file" ] && files+=("$file")
    done
    [ ${#files[@]} -gt 0 ] || return 0

    awk -v codename="$codename" '
        function trim(text) { gsub(/[ \t\n]+/, " ", text); sub(/^ /, "", text); sub(/ $/, "", text); return text }

        function release_suites(suites,   count, i, list, kept)
        {
            count = split(suites, list, " ")
            kept = ""
            for (i = 1; i <= count; i++)
                if (list[i] == codename || list[i] == codename "-updates" || list[i] == codename "-security")
                    kept = kept (kept == "" ? "" : " ") list[i]
            return kept
        }

        function debian_key(key,   name)
        {
            if (key == "")
                return 1
            name = key
            sub(/.*\//, "", name)
            return key !~ /\n/ && name ~ /^debian-archive-/
        }

        function emit(types, uris, suites, components, key, trusted,   entry)
        {
            if ((" " trim(types) " ") !~ / deb /)
                return
            suites = release_suites(trim(suites))
            if (suites == "" || trim(uris) == "" || ! debian_key(key))
                return
            entry = "Types: deb-src\nURIs: " trim(uris) "\nSuites: " suites "\nComponents: " trim(components) "\n"
            if (key != "")
                entry = entry "Signed-By: " key "\n"
            if (trusted != "")
                entry = entry "Trusted: " trusted "\n"
            if (entry in seen)
                return
            seen[entry] = 1
            printf "%s%s", (printed++ ? "\n" : ""), entry
        }

        # deb822: stanzas split by blank lines; a line that starts with a space continues the
        # field before it (Signed-By may hold a whole key that way).
        function end_stanza()
        {
            if (tolower(field["enabled"]) != "no")
                emit(field["types"], field["uris"], field["suites"], field["components"],
                     field["signed-by"], field["trusted"])
            delete field
            name = ""
        }

        FNR == 1 && stanza_file { end_stanza() }
        FNR == 1 { stanza_file = FILENAME ~ /\.sources$/ }

        stanza_file && /^#/ { next }
        stanza_file && /^[ \t]*$/ { end_stanza(); next }
        stanza_file && /^[ \t]/ { if (name != "") field[name] = field[name] "\n" $0; next }
        stanza_file && /:/ {
            name = tolower(substr($0, 1, index($0, ":") - 1))
            field[name] = substr($0, index($0, ":") + 1)
            sub(/^[ \t]+/, "", field[name])
            sub(/[ \t]+$/, "", field[name])
            next
        }
        stanza_file { next }

        # One-line format: deb [option=value ...] URI suite [component ...]
        {
            sub(/#.*/, "")
            if ($1 != "deb")
                next
            line = $0
            options = ""
            if (match(line, /\[[^]]*\]/)) {
                options = substr(line, RSTART + 1, RLENGTH - 2)
                line = substr(line, 1, RSTART - 1) " " substr(line, RSTART + RLENGTH)
            }
            count = split(line, word, " ")
            if (count < 3 || word[2] ~ /^cdrom:/)
                next
            components = ""
            for (i = 4; i <= count; i++)
                components = components " " word[i]
            key = ""
            trusted = ""
            option_count = split(options, option, " ")
            for (i = 1; i <= option_count; i++) {
                if (tolower(option[i]) ~ /^signed-by=/)
                    key = substr(option[i], 11)
                else if (tolower(option[i]) ~ /^trusted=/)
                    trusted = substr(option[i], 9)
            }
            emit("deb", word[2], word[3], components, key, trusted)
        }

        END { if (stanza_file) end_stanza() }
    ' "${files[@]}"
}
