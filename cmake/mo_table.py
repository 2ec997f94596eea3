#!/usr/bin/env python3
"""Writes a compiled catalogue (.mo, made by msgfmt) as the rows of a C++ table.

Usage: mo_table.py CATALOGUE.mo OUTPUT.inc

The rows are {"english", "translation"}, sorted by the English text's UTF-8 bytes, for a binary
search. The .mo is read by Python's own gettext module; the header entry is left out.
"""
import gettext
import sys


def cxx_string(text: str) -> str:
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F and char != "?":
            out.append(char)
        else:
            # Octal escapes end after three digits, so the next character cannot join them.
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def main() -> int:
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as mo:
        catalogue = gettext.GNUTranslations(mo)
    rows = []
    for english, translation in catalogue._catalog.items():
        if not isinstance(english, str) or english == "" or translation == "":
            continue  # the header, a plural form or a message without a translation
        rows.append((english.encode("utf-8"), english, translation))
    rows.sort()
    with open(target, "w", encoding="ascii", newline="\n") as out:
        out.write("// Made from %s when the tree is configured; not to be edited.\n" % source.rsplit("/", 1)[-1])
        for _, english, translation in rows:
            out.write("{%s, %s},\n" % (cxx_string(english), cxx_string(translation)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
