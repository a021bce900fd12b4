#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that a Windows executable carries the resources of a compiled .res file, resource
for resource: the same (type, name, language) keys, each with the same bytes.

    compare_resources.py Vantrel.res vantrel.exe
"""
import struct
import sys


def res_entries(data):
    """The entries of a .res file, as {(type, name, language): bytes}."""
    def id_or_name(pos):
        if struct.unpack_from("<H", data, pos)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
        end = pos
        while struct.unpack_from("<H", data, end)[0] != 0:
            end += 2
        return data[pos:end].decode("utf-16-le"), end + 2

    out, pos = {}, 0
    while pos + 8 <= len(data):
        data_size, header_size = struct.unpack_from("<II", data, pos)
        rtype, p = id_or_name(pos + 8)
        name, p = id_or_name(p)
        p = (p + 3) & ~3
        _, _, language = struct.unpack_from("<IHH", data, p)
        body = data[pos + header_size:pos + header_size + data_size]
        # The file starts with an empty entry that only marks it as 32-bit.
        if not (data_size == 0 and rtype == 0 and name == 0):
            out[(rtype, name, language)] = body
        pos = (pos + header_size + data_size + 3) & ~3
    return out


def pe_entries(data):
    """The resources of a PE image, as {(type, name, language): bytes}."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections, opt_size = struct.unpack_from("<H12xH", data, pe + 6)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, dirs + 2 * 8)
    if rsrc_size == 0:
        return {}
    table = []
    for i in range(sections):
        s = opt + opt_size + 40 * i
        vsize, va, raw_size, raw_ptr = struct.unpack_from("<IIII", data, s + 8)
        table.append((va, max(vsize, raw_size), raw_ptr))

    def offset(rva):
        for va, size, raw in table:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("RVA %#x is in no section" % rva)

    base = offset(rsrc_rva)

    def key(word):
        if word & 0x80000000:
            p = base + (word & 0x7FFFFFFF)
            n = struct.unpack_from("<H", data, p)[0]
            return data[p + 2:p + 2 + 2 * n].decode("utf-16-le")
        return word & 0xFFFF

    def walk(dir_off, path, out):
        named, ids = struct.unpack_from("<HH", data, base + dir_off + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + dir_off + 16 + 8 * i)
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, path + [key(name)], out)
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                p = offset(rva)
                out[tuple(path + [key(name)])] = data[p:p + size]
        return out

    return walk(0, [], {})


def main(res_path, exe_path):
    with open(res_path, "rb") as f:
        expected = res_entries(f.read())
    with open(exe_path, "rb") as f:
        actual = pe_entries(f.read())
    ok = True
    for k in sorted(set(expected) | set(actual), key=str):
        if k not in actual:
            print("missing from %s: %r" % (exe_path, k))
            ok = False
        elif k not in expected:
            print("not in %s: %r" % (res_path, k))
            ok = False
        elif expected[k] != actual[k]:
            print("differs: %r (%d bytes in the .res, %d in the image)" % (k, len(expected[k]), len(actual[k])))
            ok = False
    if not expected:
        print("%s holds no resources" % res_path)
        ok = False
    print("%d resources %s" % (len(expected), "equal" if ok else "checked"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
