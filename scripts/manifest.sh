#!/usr/bin/env bash
# Installs files while keeping a manifest of them, and removes exactly those again.
# Sourced by install.sh; set quendrix_manifest to the manifest's path first.
#
# The manifest has one line per thing install made, in the order it made them:
#   dir PATH           a folder that did not exist before
#   file SHA256 PATH   a file, with the checksum of what was written
# Uninstalling removes a file only while it still has that checksum, and a folder only if
# it is empty, so nothing that someone else put there or changed since is ever removed.

quendrix_manifest=""

# Starts a new manifest, recording the folders made for it.
quendrix_begin_install()
{
    local folder missing=()
    folder="$(dirname "$quendrix_manifest")"
    while [ ! -d "$folder" ]; do
        missing=("$folder" "${missing[@]}")
        folder="$(dirname "$folder")"
    done

    mkdir -p -- "$(dirname "$quendrix_manifest")"
    : > "$quendrix_manifest"
    for folder in "${missing[@]}"; do
        printf 'dir %s\n' "$folder" >> "$quendrix_manifest"
    done
}

# Makes FOLDER and any missing parents, recording each folder made here.
quendrix_make_folder()
{
    local folder="$1"
    [ -d "$folder" ] && return 0
    quendrix_make_folder "$(dirname "$folder")"

    if mkdir "$folder" 2>/dev/null; then
        printf 'dir %s\n' "$folder" >> "$quendrix_manifest"
    elif [ ! -d "$folder" ]; then
        echo "install: cannot make $folder" >&2
        return 1
    fi
}

# Copies one file, through a temporary file beside the target so that the target is
# either the old file or the complete new one. The line goes into the manifest first:
# should the copy fail, the checksum does not match and uninstall leaves the file alone.
quendrix_copy_file()
{
    local source="$1" target="$2" mode="$3"
    local sum temporary
    sum="$(sha256sum < "$source")"
    sum="${sum%% *}"
    printf 'file %s %s\n' "$sum" "$target" >> "$quendrix_manifest"

    temporary="$(mktemp "$(dirname "$target")/.$(basename "$target").XXXXXX")"
    if ! { cp -- "$source" "$temporary" && chmod "$mode" "$temporary" && mv -f -- "$temporary" "$target"; }; then
        rm -f -- "$temporary"
        echo "install: cannot write $target" >&2
        return 1
    fi
}

# Installs SOURCE, a file or a folder with everything in it, as TARGET. A TARGET that is
# there already is replaced: it is an earlier copy of the same thing (a symbolic link is
# replaced itself, never written through).
quendrix_install_item()
{
    local source="$1" target="$2"
    [ -e "$source" ] || { echo "install: $source is missing" >&2; return 1; }

    quendrix_make_folder "$(dirname "$target")"
    if [ -L "$target" ] || [ -d "$target" ]; then
        rm -rf -- "$target"
    fi

    if [ -d "$source" ]; then
        local entry
        quendrix_make_folder "$target"
        while IFS= read -r -d '' entry; do
            if [ -d "$source/$entry" ]; then
                quendrix_make_folder "$target/$entry"
            else
                quendrix_copy_file "$source/$entry" "$target/$entry" "$(stat -c %a "$source/$entry")"
            fi
        done < <(cd "$source" && find . -mindepth 1 -printf '%P\0' | LC_ALL=C sort -z)
    else
        quendrix_copy_file "$source" "$target" "$(stat -c %a "$source")"
    fi
}

# Installs the file SOURCE as TARGET unless something is there already. quendrix_uninstall
# has removed every unchanged file of an earlier install, so what is still there is someone
# else's, or one of ours that they changed: it stays as it is. For files in folders that
# users share with us, such as a plug-in's preset folder.
quendrix_install_new_file()
{
    local source="$1" target="$2"
    [ -f "$source" ] || { echo "install: $source is missing" >&2; return 1; }

    if [ -e "$target" ] || [ -L "$target" ]; then
        echo "install: kept $target: a file of that name is there already" >&2
        return 0
    fi

    quendrix_make_folder "$(dirname "$target")"
    quendrix_copy_file "$source" "$target" "$(stat -c %a "$source")"
}

# Removes what the manifest lists: files first, then the folders, deepest first; then the
# manifest itself. Reports what it leaves behind and why.
quendrix_uninstall()
{
    [ -f "$quendrix_manifest" ] || return 0

    local line rest sum path
    local folders=()
    while IFS= read -r line; do
        rest="${line#* }"
        case "${line%% *}" in
            file)
                sum="${rest%% *}"
                path="${rest#* }"
                if [ -f "$path" ] && [ ! -L "$path" ]; then
                    if [ "$(sha256sum < "$path" | cut -d ' ' -f 1)" = "$sum" ]; then
                        rm -f -- "$path"
                    else
                        echo "uninstall: kept $path: it has changed since it was installed" >&2
                    fi
                fi
                ;;
            dir)
                folders+=("$rest")
                ;;
        esac
    done < "$quendrix_manifest"

    rm -f -- "$quendrix_manifest"

    local i
    for ((i = ${#folders[@]} - 1; i >= 0; i--)); do
        if [ -d "${folders[i]}" ] && ! rmdir -- "${folders[i]}" 2>/dev/null; then
            echo "uninstall: kept ${folders[i]}: it is not empty" >&2
        fi
    done
}
