#!/usr/bin/env python3
"""Unit test of version_resource.py on version blobs laid out by hand, byte by byte, as the
resource compiler lays them out: a node is wLength, wValueLength, wType, a NUL-terminated
UTF-16 key, padding to 4 bytes, the value, padding, then its children."""

import struct
import unittest

import version_resource as vr


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def node(key, value=b"", value_length=None, value_type=0, children=()):
    head = pad(struct.pack("<HHH", 0, 0, value_type) + (key + "\0").encode("utf-16-le"))
    body = pad(head + value)
    for child in children:
        body = pad(body) + child
    if value_length is None:
        value_length = len(value) // 2 if value_type == 1 else len(value)
    return struct.pack("<HH", len(body), value_length) + body[4:]


def text(key, value):
    return node(key, (value + "\0").encode("utf-16-le"), value_type=1)


def fixed(file_version=(1, 0, 1, 0), product_version=(0, 0, 0, 0), file_type=0):
    def words(v):
        return (v[0] << 16) | v[1], (v[2] << 16) | v[3]
    return struct.pack("<13I", 0xFEEF04BD, 0x10000, *words(file_version), *words(product_version),
                       0, 0, 0, file_type, 0, 0, 0)


# The strings the module must carry, as --check expects them.
EXPECTED_STRINGS = vr.EXPECTED["StringTables"][0][1]


def blob(strings=EXPECTED_STRINGS, table="040904E4", translation=(0x0409, 0x04E4), **fixed_fields):
    table_node = node(table, value_type=1, children=[text(k, v) for k, v in strings])
    return node("VS_VERSION_INFO", fixed(**fixed_fields), children=[
        node("StringFileInfo", value_type=1, children=[table_node]),
        node("VarFileInfo", value_type=1, children=[node("Translation", struct.pack("<HH", *translation))]),
    ])


class VersionResourceTest(unittest.TestCase):
    def test_reads_every_field_of_a_known_blob(self):
        info = vr.parse_version_info(blob())
        self.assertEqual("1.0.1.0", info["FileVersion"])
        self.assertEqual("0.0.0.0", info["ProductVersion"])
        self.assertEqual([("040904E4", EXPECTED_STRINGS)], info["StringTables"])
        self.assertEqual([(0x0409, 0x04E4)], info["Translation"])
        self.assertEqual([], vr.differences(info))

    def test_odd_length_texts_are_padded_and_still_read(self):
        # Texts of odd and even lengths put the next key at differently padded offsets.
        strings = [("A", "x"), ("BC", "xy"), ("DEF", "xyz"), ("GHIJ", "")]
        info = vr.parse_version_info(blob(strings=strings))
        self.assertEqual(strings, info["StringTables"][0][1])

    def test_reports_each_field_that_differs(self):
        reordered = [EXPECTED_STRINGS[1], EXPECTED_STRINGS[0]] + EXPECTED_STRINGS[2:]
        cases = {
            "FileVersion": dict(file_version=(1, 0, 0, 0)),
            "ProductVersion": dict(product_version=(1, 0, 1, 0)),
            "FileType": dict(file_type=2),
            "Translation": dict(translation=(0x0409, 0x04B0)),
            "StringTables": dict(strings=reordered),
        }
        for field, change in cases.items():
            with self.subTest(field=field):
                problems = vr.differences(vr.parse_version_info(blob(**change)))
                self.assertEqual(1, len(problems), problems)
                self.assertTrue(problems[0].startswith(field + ":"), problems)

    def test_another_table_name_is_a_difference(self):
        problems = vr.differences(vr.parse_version_info(blob(table="040904B0")))
        self.assertEqual(["StringTables"], [p.split(":")[0] for p in problems])

    def test_refuses_damaged_blobs(self):
        good = blob()
        damaged = {
            "truncated": good[:len(good) // 2],
            "length past the end": struct.pack("<H", len(good) + 8) + good[2:],
            "no fixed part": node("VS_VERSION_INFO", b"\0" * 52),
            "wrong root key": node("VS_VERSION", fixed()),
        }
        for what, data in damaged.items():
            with self.subTest(what=what):
                with self.assertRaises(vr.FormatError):
                    vr.parse_version_info(data)

    def test_refuses_files_that_are_not_pe_images(self):
        with self.assertRaises(vr.FormatError):
            vr.version_resource_of_pe(b"\x7fELF" + b"\0" * 64)


if __name__ == "__main__":
    unittest.main()
