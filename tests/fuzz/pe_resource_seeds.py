#!/usr/bin/env python3
"""Seeds of pe_resource_fuzz: small inputs of each kind the fuzzer reads.

  tests/fuzz/pe_resource_seeds.py OUTPUT_FOLDER

Writes a miniature module for each of i686 and x86_64 (headers, an export
directory named OSTREL.SFX, a resource section with an icon group 100, its
icon, bitmap 101 and a version resource, and a relocation section behind
it, as the linker lays out the real modules, in 2 KiB instead of 170 KiB),
an icon file, a bitmap file, a resource section alone and a script. Each
file starts with the fuzzer's selector byte.
"""
import os
import struct
import sys


def resource_section(rva):
    """A three-level directory: types 2, 3, 14, 16, one name and language each."""
    items = [(2, 101, b'\x28' + b'\0' * 39 + b'\x11' * 8), (3, 1, b'\x28' + b'\0' * 47),
             (14, 100, struct.pack('<HHHBBBBHHIH', 0, 1, 1, 1, 1, 0, 0, 1, 32, 48, 1)), (16, 1, b'\0' * 8)]
    n = len(items)
    root = 0
    names = 16 + 8 * n
    langs = names + n * (16 + 8)
    entries = langs + n * (16 + 8)
    data = entries + 16 * n
    out = bytearray(data + sum((len(d) + 7) // 8 * 8 for _, _, d in items))
    struct.pack_into('<HH', out, root + 12, 0, n)
    at = data
    for i, (t, name, d) in enumerate(items):
        nd = names + i * 24
        ld = langs + i * 24
        de = entries + i * 16
        struct.pack_into('<II', out, 16 + 8 * i, t, 0x80000000 | nd)
        struct.pack_into('<HH', out, nd + 12, 0, 1)
        struct.pack_into('<II', out, nd + 16, name, 0x80000000 | ld)
        struct.pack_into('<HH', out, ld + 12, 0, 1)
        struct.pack_into('<II', out, ld + 16, 2052, de)
        struct.pack_into('<IIII', out, de, rva + at, len(d), 0, 0)
        out[at:at + len(d)] = d
        at += (len(d) + 7) // 8 * 8
    return bytes(out)


def module(is64):
    falign, salign = 0x200, 0x1000
    export = bytearray(0x200)
    struct.pack_into('<IIHHIIIIIII', export, 0, 0, 0, 0, 0, 0x1000 + 40, 1, 0, 0, 0x1000 + 52, 0x1000 + 52, 0x1000 + 52)
    export[40:51] = b'OSTREL.SFX\0'
    rsrc = resource_section(0x2000)
    rsrc_raw = rsrc + b'\0' * (-len(rsrc) % falign)
    reloc = struct.pack('<IIHH', 0x1000, 12, 0, 0) + b'\0' * (falign - 12)
    opt_size = 0xF0 if is64 else 0xE0
    pe = bytearray()
    pe += b'PE\0\0' + struct.pack('<HHIIIHH', 0x8664 if is64 else 0x14C, 3, 0, 0, 0, opt_size, 0x22)
    opt = bytearray(opt_size)
    struct.pack_into('<H', opt, 0, 0x20B if is64 else 0x10B)
    struct.pack_into('<II', opt, 32, salign, falign)
    struct.pack_into('<II', opt, 56, 0x4000, 0x200)
    struct.pack_into('<H', opt, 68, 2)
    dirs = 112 if is64 else 96
    struct.pack_into('<I', opt, dirs - 4, 16)
    struct.pack_into('<II', opt, dirs + 0, 0x1000, 52)
    struct.pack_into('<II', opt, dirs + 16, 0x2000, len(rsrc))
    struct.pack_into('<II', opt, dirs + 40, 0x3000, 12)
    pe += opt
    for name, va, vsize, raw, rawsize in ((b'.edata', 0x1000, 56, 0x200, 0x200),
                                          (b'.rsrc', 0x2000, len(rsrc), 0x400, len(rsrc_raw)),
                                          (b'.reloc', 0x3000, 12, 0x400 + len(rsrc_raw), 0x200)):
        pe += name.ljust(8, b'\0') + struct.pack('<IIIIIIHHI', vsize, va, rawsize, raw, 0, 0, 0, 0, 0x40000040)
    header = bytearray(b'MZ' + b'\0' * 58 + struct.pack('<I', 64)) + pe
    header += b'\0' * (0x200 - len(header))
    return bytes(header + export + rsrc_raw + reloc)


def icon():
    image = struct.pack('<IiiHHIIiiII', 40, 2, 4, 1, 32, 0, 0, 0, 0, 0, 0) + b'\x11' * 16 + b'\0' * 8
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 2, 2, 0, 0, 1, 32, len(image), 22) + image


def bitmap():
    dib = struct.pack('<IiiHHIIiiII', 40, 3, 2, 1, 8, 0, 0, 0, 0, 2, 0) + b'\0\0\0\0\xff\xff\xff\0' + b'\0\1\0\0' * 2
    return b'BM' + struct.pack('<IHHI', 14 + len(dib), 0, 0, 14 + 48) + dib


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    script = 'Title=x\r\nSeup=setup.exe\r\nSetup=missing.exe\r\nShortcut=D, docs\\readme.txt\r\nText\r\n{\r\nhi\r\n'
    seeds = {
        'module32': b'\0' + module(False),
        'module64': b'\0' + module(True),
        'icon': b'\1' + icon(),
        'bitmap': b'\2' + bitmap(),
        'section': b'\3' + resource_section(0x1000),
        'script': b'\4' + script.encode('utf-16-le'),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, 'seed-' + name), 'wb') as f:
            f.write(data)


main()
