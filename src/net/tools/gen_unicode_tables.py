#!/usr/bin/env python3
"""Turns Unicode's data files into the C++ tables of src/net/unicode_tables.h.

usage: gen_unicode_tables.py <data folder> <output .cc>

The IDNA mapping is stored as the URL rules use it: STD3 rules off (disallowed_STD3_valid is
valid, disallowed_STD3_mapped is mapped) and non-transitional (deviations stay as they are).
"""
import re
import sys
from pathlib import Path

MAX_CODE_POINT = 0x10FFFF


def data_lines(path):
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            yield [field.strip() for field in line.split(";")]


def code_range(text):
    first, _, last = text.partition("..")
    return int(first, 16), int(last or first, 16)


def version_of(path):
    head = path.read_text(encoding="utf-8")[:400]
    match = re.search(r"-(\d+\.\d+\.\d+)\.txt", head) or re.search(r"Version: (\d+\.\d+\.\d+)", head)
    if not match:
        sys.exit(f"{path.name}: no version in its header")
    return match.group(1)


def idna_entries(path):
    """(first, status, mapping) runs covering every code point."""
    entries = []
    for fields in data_lines(path):
        first, last = code_range(fields[0])
        status = fields[1]
        mapping = [int(c, 16) for c in fields[2].split()] if len(fields) > 2 and fields[2] else []
        if status in ("valid", "deviation", "disallowed_STD3_valid"):
            kind, mapping = "Valid", []
        elif status in ("mapped", "disallowed_STD3_mapped"):
            kind = "Mapped"
        elif status == "ignored":
            kind, mapping = "Ignored", []
        elif status == "disallowed":
            kind, mapping = "Disallowed", []
        else:
            sys.exit(f"{path.name}: unknown status {status}")
        if entries and entries[-1][3] + 1 != first:
            sys.exit(f"{path.name}: gap before {first:04X}")
        if entries and entries[-1][1] == kind and entries[-1][2] == mapping:
            entries[-1][3] = last
        else:
            entries.append([first, kind, mapping, last])
    if entries[0][0] != 0 or entries[-1][3] != MAX_CODE_POINT:
        sys.exit(f"{path.name}: does not cover every code point")
    return entries


def property_runs(ranges, default):
    """Runs of equal values over every code point, from (first, last, value) ranges."""
    runs = [(0, default)]
    next_cp = 0
    for first, last, value in sorted(ranges):
        if first > next_cp and runs[-1][1] != default:
            runs.append((next_cp, default))
        if runs[-1][1] != value:
            if runs[-1][0] == first:
                runs.pop()
            runs.append((first, value))
        next_cp = last + 1
    if next_cp <= MAX_CODE_POINT and runs[-1][1] != default:
        runs.append((next_cp, default))
    return runs


def ranged_property(path, default):
    return property_runs([(*code_range(f[0]), f[1]) for f in data_lines(path)], default)


def unicode_data(path):
    """Combining classes, marks and canonical decompositions from UnicodeData.txt."""
    ccc, marks, decompositions = [], [], {}
    pending_first = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        if fields[1].endswith(", First>"):
            pending_first = cp
            continue
        first = pending_first if fields[1].endswith(", Last>") else cp
        if int(fields[3]):
            ccc.append((first, cp, int(fields[3])))
        if fields[2].startswith("M"):
            marks.append((first, cp, 1))
        if fields[5] and not fields[5].startswith("<"):
            decompositions[cp] = [int(c, 16) for c in fields[5].split()]
    return ccc, marks, decompositions


def compositions(decompositions, non_starters, exclusions_path):
    excluded = set()
    for fields in data_lines(exclusions_path):
        first, last = code_range(fields[0])
        excluded.update(range(first, last + 1))
    pairs = []
    for cp, parts in decompositions.items():
        # Singletons and decompositions that start with a non-starter never compose back.
        if len(parts) != 2 or cp in excluded or cp in non_starters or parts[0] in non_starters:
            continue
        pairs.append((parts[0], parts[1], cp))
    return sorted(pairs)


def c_array(type_name, name, rows, per_line):
    out = [f"constexpr {type_name} {name.replace('k', 'kAll', 1)}[] = {{"]
    for i in range(0, len(rows), per_line):
        out.append("    " + " ".join(rows[i:i + per_line]))
    out.append("};")
    out.append(f"const std::span<const {type_name}> {name}{{{name.replace('k', 'kAll', 1)}}};")
    return "\n".join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data = Path(sys.argv[1])
    files = {name: data / name for name in (
        "IdnaMappingTable.txt", "UnicodeData.txt", "CompositionExclusions.txt",
        "DerivedBidiClass.txt", "DerivedJoiningType.txt")}
    versions = {name: version_of(path) for name, path in files.items() if name != "UnicodeData.txt"}
    if len(set(versions.values())) != 1:
        sys.exit(f"Unicode data files of different versions: {versions}")
    version = next(iter(versions.values()))

    idna = idna_entries(files["IdnaMappingTable.txt"])
    mapping_chars, idna_rows = [], []
    for first, kind, mapping, _ in idna:
        idna_rows.append(f"{{0x{first:X}, IdnaStatus::{kind}, {len(mapping)}, {len(mapping_chars)}}},")
        mapping_chars.extend(mapping)
    bidi = ranged_property(files["DerivedBidiClass.txt"], "L")
    joining = ranged_property(files["DerivedJoiningType.txt"], "U")
    ccc, marks, decompositions = unicode_data(files["UnicodeData.txt"])
    non_starters = {cp for first, last, _ in ccc for cp in range(first, last + 1)}
    pairs = compositions(decompositions, non_starters, files["CompositionExclusions.txt"])
    decomposition_chars, decomposition_rows = [], []
    for cp in sorted(decompositions):
        parts = decompositions[cp]
        decomposition_rows.append(f"{{0x{cp:X}, {len(parts)}, {len(decomposition_chars)}}},")
        decomposition_chars.extend(parts)

    text = "\n\n".join([
        f"// Generated by src/net/tools/gen_unicode_tables.py from Unicode {version} data. Do not edit.\n"
        '#include "net/unicode_tables.h"\n\n'
        "namespace velto::net::unicode {",
        f'const char* const kUnicodeVersion = "{version}";',
        c_array("IdnaEntry", "kIdnaEntries", idna_rows, 3),
        c_array("char32_t", "kIdnaMappingChars", [f"0x{c:X}," for c in mapping_chars], 10),
        c_array("Run<BidiClass>", "kBidiClassRuns",
                [f"{{0x{cp:X}, BidiClass::{v}}}," for cp, v in bidi], 4),
        c_array("Run<JoiningType>", "kJoiningTypeRuns",
                [f"{{0x{cp:X}, JoiningType::{v}}}," for cp, v in joining], 4),
        c_array("Run<std::uint8_t>", "kCombiningClassRuns",
                [f"{{0x{cp:X}, {v}}}," for cp, v in property_runs(ccc, 0)], 5),
        c_array("Run<bool>", "kMarkRuns",
                [f"{{0x{cp:X}, {'true' if v else 'false'}}}," for cp, v in property_runs(marks, 0)], 5),
        c_array("Decomposition", "kDecompositions", decomposition_rows, 4),
        c_array("char32_t", "kDecompositionChars", [f"0x{c:X}," for c in decomposition_chars], 10),
        c_array("Composition", "kCompositions", [f"{{0x{a:X}, 0x{b:X}, 0x{c:X}}}," for a, b, c in pairs], 3),
        "}  // namespace velto::net::unicode\n",
    ])
    out = Path(sys.argv[2])
    if not out.exists() or out.read_text(encoding="utf-8") != text:
        out.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
