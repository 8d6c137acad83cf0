#!/usr/bin/env python3
"""Reads the version resource (RT_VERSION) of a Windows PE file and prints it field by field,
or checks it against the values the Windows module must carry.

    version_resource.py MODULE            prints the resource
    version_resource.py --check MODULE    prints it and fails unless it is as expected
"""

import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


class FormatError(Exception):
    pass


def _u16(data, offset):
    if offset + 2 > len(data):
        raise FormatError("truncated at offset %d" % offset)
    return struct.unpack_from("<H", data, offset)[0]


def _u32(data, offset):
    if offset + 4 > len(data):
        raise FormatError("truncated at offset %d" % offset)
    return struct.unpack_from("<I", data, offset)[0]


def _align4(offset):
    return (offset + 3) & ~3


def _read_utf16z(data, offset, end):
    """A NUL-terminated UTF-16LE text starting at offset; returns it and the offset after it."""
    chars = []
    while True:
        if offset + 2 > end:
            raise FormatError("unterminated key at offset %d" % offset)
        unit = _u16(data, offset)
        offset += 2
        if unit == 0:
            return "".join(chars), offset
        chars.append(chr(unit))


def _read_block(data, offset):
    """One VS_VERSIONINFO-style node: wLength, wValueLength, wType, szKey, padding, value,
    padding, children. Returns (key, value bytes, value type, children, end offset)."""
    length = _u16(data, offset)
    if length < 6 or offset + length > len(data):
        raise FormatError("bad length %d at offset %d" % (length, offset))
    end = offset + length
    value_length = _u16(data, offset + 2)
    value_type = _u16(data, offset + 4)
    key, position = _read_utf16z(data, offset + 6, end)
    position = _align4(position)
    # Text values count UTF-16 units, binary values bytes.
    value_bytes = value_length * 2 if value_type == 1 else value_length
    if position + value_bytes > end:
        raise FormatError("value of %r runs past its node" % key)
    value = data[position:position + value_bytes]
    position = _align4(position + value_bytes)
    children = []
    while position < end:
        child = _read_block(data, position)
        children.append(child)
        position = _align4(child[4])
    return key, value, value_type, children, end


def _text(value):
    """A string-table value: UTF-16LE up to its first NUL (the count includes the NUL)."""
    units = struct.unpack("<%dH" % (len(value) // 2), value[:len(value) // 2 * 2])
    text = []
    for unit in units:
        if unit == 0:
            break
        text.append(chr(unit))
    return "".join(text)


def parse_version_info(blob):
    """The fields of a VS_VERSIONINFO blob as a dictionary."""
    key, value, _, children, _ = _read_block(blob, 0)
    if key != "VS_VERSION_INFO":
        raise FormatError("root key is %r" % key)
    if len(value) != 52 or _u32(value, 0) != FIXED_SIGNATURE:
        raise FormatError("no VS_FIXEDFILEINFO")
    fixed = struct.unpack("<13I", value)

    def version(high, low):
        return "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    info = {
        "FileVersion": version(fixed[2], fixed[3]),
        "ProductVersion": version(fixed[4], fixed[5]),
        "FileFlagsMask": fixed[6],
        "FileFlags": fixed[7],
        "FileOS": fixed[8],
        "FileType": fixed[9],
        "FileSubtype": fixed[10],
        "FileDate": (fixed[11] << 32) | fixed[12],
        "StringTables": [],
        "Translation": [],
    }

    for child_key, _, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table_key, _, _, strings, _ in grandchildren:
                entries = [(name, _text(text)) for name, text, _, _, _ in strings]
                info["StringTables"].append((table_key, entries))
        elif child_key == "VarFileInfo":
            for var_key, var_value, _, _, _ in grandchildren:
                if var_key == "Translation":
                    pairs = struct.unpack("<%dH" % (len(var_value) // 2), var_value)
                    info["Translation"] += [(pairs[i], pairs[i + 1]) for i in range(0, len(pairs) - 1, 2)]
        else:
            raise FormatError("unexpected node %r" % child_key)

    return info


def version_resource_of_pe(image):
    """The first RT_VERSION resource's bytes in a PE image."""
    if image[:2] != b"MZ":
        raise FormatError("not a PE file")
    pe = _u32(image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise FormatError("no PE signature")
    sections = _u16(image, pe + 6)
    optional_size = _u16(image, pe + 20)
    optional = pe + 24
    magic = _u16(image, optional)
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = _u32(image, directories + 2 * 8)
    if resource_rva == 0:
        raise FormatError("no resource directory")

    table = optional + optional_size
    for i in range(sections):
        entry = table + 40 * i
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", image, entry + 8)
        if virtual_address <= resource_rva < virtual_address + max(virtual_size, raw_size):
            base = raw_offset + (resource_rva - virtual_address)
            delta = raw_offset - virtual_address
            break
    else:
        raise FormatError("resource directory is in no section")

    def entries(directory):
        named = _u16(image, directory + 12)
        ids = _u16(image, directory + 14)
        for n in range(named + ids):
            name, target = struct.unpack_from("<II", image, directory + 16 + 8 * n)
            yield name, target

    def first_leaf(target):
        # Name and language levels: take the first entry of each.
        while target & 0x80000000:
            directory = base + (target & 0x7FFFFFFF)
            children = list(entries(directory))
            if not children:
                raise FormatError("empty resource directory")
            target = children[0][1]
        data_rva, size = struct.unpack_from("<II", image, base + target)
        return image[data_rva + delta:data_rva + delta + size]

    for name, target in entries(base):
        if name == RT_VERSION:
            return first_leaf(target)
    raise FormatError("no RT_VERSION resource")


EXPECTED = {
    "FileVersion": "1.0.1.0",
    "ProductVersion": "0.0.0.0",
    "FileFlagsMask": 0,
    "FileFlags": 0,
    "FileOS": 0,
    "FileType": 0,
    "FileSubtype": 0,
    "FileDate": 0,
    "StringTables": [("040904E4", [
        ("CompanyName", "Ferrowyn"),
        ("LegalCopyright", "Copyright (c) 2026 Ferrowyn. Licensed under the GNU GPL v3 or later."),
        ("FileDescription", "Quendrix"),
        ("FileVersion", "1.0.1"),
        ("ProductName", "Quendrix"),
        ("ProductVersion", "1.0.1"),
    ])],
    "Translation": [(0x0409, 0x04E4)],
}


def differences(info, expected=EXPECTED):
    """What differs from the expected resource, one line per field; empty when it matches."""
    problems = []
    for field, wanted in expected.items():
        if info.get(field) != wanted:
            problems.append("%s: %r, expected %r" % (field, info.get(field), wanted))
    return problems


def describe(info):
    lines = []
    for field in ("FileVersion", "ProductVersion"):
        lines.append("%-15s %s" % (field, info[field]))
    for field in ("FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype", "FileDate"):
        lines.append("%-15s 0x%X" % (field, info[field]))
    for table, entries in info["StringTables"]:
        lines.append('StringTable     "%s"' % table)
        for name, text in entries:
            lines.append('  %-16s "%s"' % (name, text))
    for language, code_page in info["Translation"]:
        lines.append("Translation     0x%04X 0x%04X" % (language, code_page))
    return "\n".join(lines)


def main(arguments):
    check = "--check" in arguments
    paths = [a for a in arguments if a != "--check"]
    if len(paths) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(paths[0], "rb") as f:
        image = f.read()
    try:
        info = parse_version_info(version_resource_of_pe(image))
    except FormatError as error:
        print("%s: %s" % (paths[0], error), file=sys.stderr)
        return 1
    print(describe(info))
    if check:
        problems = differences(info)
        for problem in problems:
            print("MISMATCH " + problem, file=sys.stderr)
        return 1 if problems else 0
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
