#!/usr/bin/env bash
# check_image.sh - checks a built module image (ostrel.sfx or ostrel64.sfx).
#
#   tests/module/check_image.sh IMAGE [32|64]
#
# The bitness is taken from the file name when not given (a name containing
# "64" is the x86_64 module). One line per check, PASS or FAIL with the
# reason; the exit status is 0 only when every check passed.
#
# What is checked:
#   format     PE32 for i386 or PE32+ for x86-64, as expected
#   subsystem  Windows GUI
#   imports    only from Windows system DLLs (no C/C++ run-time DLLs),
#              including delay-loaded ones
#   dll-load   no library is loaded by a bare name: neither LoadLibraryA,
#              LoadLibraryW nor LoadLibraryExA is imported or named anywhere
#              in the image (a GetProcAddress lookup would name it); the only
#              loader, LoadLibraryExW, comes with GetSystemDirectoryW (full
#              System32 paths), and the image names SetDefaultDllDirectories
#              (looked up at start to limit every later load to System32)
#   ctors      the linker's constructor and destructor lists are empty. The
#              module links with -nostdlib, and ld lays both lists out at the
#              end of .text as: -1, entries..., 0, -1, entries..., 0 (pointer
#              sized words); a static constructor shows up as an entry.
#   crt-init   no .CRT section (ld collects .CRT$XC*/XI*/XL*/XP*/XT* there;
#              without the C run-time it would hold only our own entries)
#   tls        no TLS directory (TLS callbacks run before the entry routine)
#   marker     the archive marker bytes "Zop!" 1A 07 occur nowhere in the file,
#              so the signature scan cannot stop inside the module
#   export     the export directory names the module "OSTREL.SFX" and lists
#              no functions
#   language   every resource is Simplified Chinese (2052)
#   manifest   RT_MANIFEST 1 names "Ostrel SFX", asks for asInvoker, common
#              controls 6.0.0.0 and DPI awareness
#   icon       icon group 100 with four images; bitmap 101 present
#   strings    the string table equals resources/StringTable.inc exactly
#   size       the i686 module is under 200 KB
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 IMAGE [32|64]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
exec python3 - "$1" "${2:-}" "$here/../../resources/StringTable.inc" <<'PY'
import os
import re
import struct
import sys

path, bits, table_path = sys.argv[1], sys.argv[2], sys.argv[3]
if not bits:
    bits = '64' if '64' in os.path.basename(path) else '32'

ALLOWED_DLLS = {'KERNEL32', 'USER32', 'GDI32', 'COMCTL32', 'COMDLG32',
                'SHELL32', 'SHLWAPI', 'ADVAPI32', 'OLE32', 'OLEAUT32'}
MARKER = b'Zop!\x1a\x07'
SIZE_LIMIT = 200 * 1024
LANG_ZH_CN = 2052
RT_BITMAP, RT_ICON, RT_STRING, RT_GROUP_ICON, RT_MANIFEST = 2, 3, 6, 14, 24

failures = 0


def report(name, ok, detail):
    global failures
    if not ok:
        failures += 1
    print('%s  %-9s %s' % ('PASS' if ok else 'FAIL', name, detail))


# =============================================================================
# PE reading
# =============================================================================

class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b'MZ':
            raise ValueError('no MZ header')
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[pe:pe + 4] != b'PE\0\0':
            raise ValueError('no PE signature')
        (self.machine, nsections, _, _, _, opt_size,
         self.characteristics) = struct.unpack_from('<HHIIIHH', data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from('<H', data, opt)[0]
        self.is64 = self.magic == 0x20B
        self.subsystem = struct.unpack_from('<H', data, opt + 68)[0]
        if self.is64:
            self.image_base = struct.unpack_from('<Q', data, opt + 24)[0]
            ndirs = struct.unpack_from('<I', data, opt + 108)[0]
            dirs = opt + 112
        else:
            self.image_base = struct.unpack_from('<I', data, opt + 28)[0]
            ndirs = struct.unpack_from('<I', data, opt + 92)[0]
            dirs = opt + 96
        self.image_size = struct.unpack_from('<I', data, opt + 56)[0]
        self.dirs = [struct.unpack_from('<II', data, dirs + 8 * i)
                     for i in range(min(ndirs, 16))]
        self.dirs += [(0, 0)] * (16 - len(self.dirs))
        self.sections = []
        table = opt + opt_size
        for i in range(nsections):
            name, vsize, va, rawsize, rawptr = struct.unpack_from(
                '<8sIIII', data, table + 40 * i)
            self.sections.append((name.rstrip(b'\0').decode('latin-1'),
                                  va, vsize, rawptr, rawsize))

    def section(self, name):
        for s in self.sections:
            if s[0] == name:
                return s
        return None

    def offset(self, rva):
        for _, va, vsize, rawptr, rawsize in self.sections:
            if va <= rva < va + max(vsize, rawsize):
                if rva - va >= rawsize:
                    raise ValueError('RVA %#x has no file data' % rva)
                return rawptr + rva - va
        raise ValueError('RVA %#x outside every section' % rva)

    def u16(self, rva):
        return struct.unpack_from('<H', self.data, self.offset(rva))[0]

    def u32(self, rva):
        return struct.unpack_from('<I', self.data, self.offset(rva))[0]

    def cstr(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b'\0', start)].decode('latin-1')

    def bytes_at(self, rva, size):
        start = self.offset(rva)
        return self.data[start:start + size]


def imported_functions(img, lookup):
    """The names imported through one lookup table (ordinals left out)."""
    functions = []
    word, flag = (8, 1 << 63) if img.is64 else (4, 1 << 31)
    fmt = '<Q' if img.is64 else '<I'
    while True:
        entry = struct.unpack(fmt, img.bytes_at(lookup, word))[0]
        if entry == 0:
            return functions
        if not entry & flag:
            functions.append(img.cstr((entry & 0x7FFFFFFF) + 2))
        lookup += word


def import_dlls(img, functions=None):
    names = []
    rva, size = img.dirs[1]
    if rva:
        while True:
            lookup, _, _, name, thunk = struct.unpack(
                '<IIIII', img.bytes_at(rva, 20))
            if not (lookup or name or thunk):
                break
            names.append(img.cstr(name))
            if functions is not None:
                functions.extend(imported_functions(img, lookup or thunk))
            rva += 20
    delayed = []
    rva, size = img.dirs[13]
    if rva:
        while True:
            fields = struct.unpack('<8I', img.bytes_at(rva, 32))
            if not any(fields):
                break
            delayed.append(img.cstr(fields[1]))
            rva += 32
    return names, delayed


def resources(img):
    """{(type, name): [(language, data bytes)]}; names are ints or strings."""
    base, _ = img.dirs[2]
    out = {}
    if not base:
        return out

    def entries(rva):
        named, ids = struct.unpack('<HH', img.bytes_at(rva + 12, 4))
        for i in range(named + ids):
            key, target = struct.unpack('<II', img.bytes_at(rva + 16 + 8 * i, 8))
            if key & 0x80000000:
                at = base + (key & 0x7FFFFFFF)
                length = img.u16(at)
                key = img.bytes_at(at + 2, 2 * length).decode('utf-16-le')
            yield key, target

    for rtype, t in entries(base):
        for name, n in entries(base + (t & 0x7FFFFFFF)):
            for lang, leaf in entries(base + (n & 0x7FFFFFFF)):
                data_rva, size, _, _ = struct.unpack(
                    '<IIII', img.bytes_at(base + leaf, 16))
                out.setdefault((rtype, name), []).append(
                    (lang, img.bytes_at(data_rva, size)))
    return out


def c_string(text):
    """Decodes a C string literal body (UTF-8 with C escapes) to text."""
    out = bytearray()
    i = 0
    raw = text.encode('utf-8')
    simple = {ord('n'): 10, ord('t'): 9, ord('r'): 13, ord('\\'): 92,
              ord('"'): 34, ord("'"): 39, ord('a'): 7, ord('?'): 63}
    while i < len(raw):
        c = raw[i]
        if c != 0x5C:
            out.append(c)
            i += 1
            continue
        c = raw[i + 1]
        if c in simple:
            out.append(simple[c])
            i += 2
        elif 0x30 <= c <= 0x37:
            m = re.match(rb'[0-7]{1,3}', raw[i + 1:])
            out.append(int(m.group(0), 8))
            i += 1 + len(m.group(0))
        elif c == ord('x'):
            m = re.match(rb'[0-9a-fA-F]+', raw[i + 2:])
            out.append(int(m.group(0), 16))
            i += 2 + len(m.group(0))
        else:
            raise ValueError('unknown escape \\%c' % c)
    return out.decode('utf-8')


# =============================================================================
# Checks
# =============================================================================

try:
    data = open(path, 'rb').read()
    img = Image(data)
except (OSError, ValueError, struct.error) as e:
    report('format', False, '%s: %s' % (path, e))
    sys.exit(1)

# format
expected = (0x8664, 0x20B, 'PE32+ x86-64') if bits == '64' else (0x14C, 0x10B, 'PE32 i386')
report('format', (img.machine, img.magic) == expected[:2],
       'expected %s, found machine %#x, optional header magic %#x'
       % (expected[2], img.machine, img.magic))

# subsystem
report('subsystem', img.subsystem == 2,
       'Windows GUI (2)' if img.subsystem == 2 else 'found %d, expected 2 (Windows GUI)' % img.subsystem)

# imports
try:
    names, delayed = import_dlls(img)
    bad = [n for n in names + delayed
           if re.sub(r'(?i)\.dll$', '', n).upper() not in ALLOWED_DLLS]
    detail = 'from ' + ', '.join(names)
    if delayed:
        detail += '; delay-loaded ' + ', '.join(delayed)
    if bad:
        detail = 'not allowed: ' + ', '.join(bad) + ' (' + detail + ')'
    report('imports', not bad and bool(names), detail if names else 'no import directory')
except (ValueError, struct.error) as e:
    report('imports', False, 'unreadable import directory: %s' % e)

# dll-load
try:
    functions = []
    import_dlls(img, functions)
    bare = [f for f in ('LoadLibraryA', 'LoadLibraryW', 'LoadLibraryExA')
            if f in functions or re.search(rb'(?<![A-Za-z])' + f.encode() + rb'\0', data)]
    problems = ['loads by bare name through ' + ', '.join(bare)] if bare else []
    if 'LoadLibraryExW' in functions and 'GetSystemDirectoryW' not in functions:
        problems.append('LoadLibraryExW without GetSystemDirectoryW (no full System32 paths)')
    if b'SetDefaultDllDirectories\0' not in data:
        problems.append('SetDefaultDllDirectories is never looked up')
    loaders = [f for f in functions if f.startswith('LoadLibrary')]
    report('dll-load', not problems, '; '.join(problems) if problems else
           'loaders: %s with full System32 paths; SetDefaultDllDirectories looked up'
           % (', '.join(loaders) or 'none'))
except (ValueError, struct.error) as e:
    report('dll-load', False, 'unreadable import directory: %s' % e)

# ctors
text = img.section('.text')
if text is None:
    report('ctors', False, 'no .text section')
else:
    _, va, vsize, rawptr, rawsize = text
    body = data[rawptr:rawptr + min(vsize, rawsize)]
    word = 8 if img.is64 else 4
    fmt = '<Q' if img.is64 else '<I'
    minus1 = b'\xff' * word
    lo, hi = img.image_base, img.image_base + img.image_size

    def pointer_run(pos):
        """Counts image addresses from pos up to a zero word; None if the run
        ends otherwise."""
        count = 0
        while pos + word <= len(body):
            value = struct.unpack_from(fmt, body, pos)[0]
            if value == 0:
                return count, pos + word
            if not lo <= value < hi:
                return None
            count += 1
            pos += word
        return None

    found = None
    pos = body.find(minus1)
    while pos >= 0:
        ctors = pointer_run(pos + word)
        if ctors and body[ctors[1]:ctors[1] + word] == minus1:
            dtors = pointer_run(ctors[1] + word)
            if dtors:
                found = (pos, ctors[0], dtors[0])  # the last one wins
        pos = body.find(minus1, pos + 1)
    if found is None:
        report('ctors', False, 'constructor/destructor lists not found in .text')
    else:
        report('ctors', found[1] == 0 and found[2] == 0,
               'constructor list at %#x: %d constructors, %d destructors'
               % (img.image_base + va + found[0], found[1], found[2]))

# crt-init
crt = img.section('.CRT')
if crt is None:
    report('crt-init', True, 'no .CRT section')
else:
    _, va, vsize, rawptr, rawsize = crt
    content = data[rawptr:rawptr + min(vsize, rawsize)]
    report('crt-init', not content.strip(b'\0'),
           '.CRT section with %d bytes (.CRT$X* initialiser entries)' % vsize)

# tls
report('tls', img.dirs[9] == (0, 0),
       'no TLS directory' if img.dirs[9] == (0, 0) else
       'TLS directory at %#x (callbacks would run before the entry routine)' % img.dirs[9][0])

# marker
count = data.count(MARKER)
report('marker', count == 0,
       'archive marker absent' if count == 0 else
       'archive marker found %d times, first at offset %#x' % (count, data.find(MARKER)))

# export
rva, size = img.dirs[0]
if not rva:
    report('export', False, 'no export directory')
else:
    try:
        fields = struct.unpack('<IIHHIIIIIII', img.bytes_at(rva, 40))
        name = img.cstr(fields[4])
        functions, names = fields[6], fields[7]
        report('export', name == 'OSTREL.SFX' and functions == 0 and names == 0,
               'name "%s", %d functions, %d names' % (name, functions, names))
    except (ValueError, struct.error) as e:
        report('export', False, 'unreadable export directory: %s' % e)

# resources
try:
    res = resources(img)
except (ValueError, struct.error) as e:
    res = None
    report('resources', False, 'unreadable resource directory: %s' % e)

if res is not None:
    # language
    other = sorted('%s/%s:%s' % (t, n, lang) for (t, n), items in res.items()
                   for lang, _ in items if lang != LANG_ZH_CN)
    report('language', bool(res) and not other,
           '%d resources, all 2052' % sum(len(v) for v in res.values())
           if not other else 'not in 2052: ' + ', '.join(other))

    # manifest
    manifest = res.get((RT_MANIFEST, 1))
    if not manifest:
        report('manifest', False, 'RT_MANIFEST 1 missing')
    else:
        xml = manifest[0][1].decode('utf-8', 'replace')
        wanted = [r'<assemblyIdentity[^>]*name="Ostrel SFX"',
                  r'<description>Ostrel SFX module</description>',
                  r'level="asInvoker"', r'uiAccess="false"',
                  r'name="Microsoft\.Windows\.Common-Controls"[^>]*version="6\.0\.0\.0"',
                  r'\{e2011457-1546-43c5-a5fe-008deee3d3f0\}',
                  r'\{35138b9a-5d96-4fbd-8e2d-a2440225f93a\}',
                  r'<dpiAware[^>]*>true</dpiAware>']
        missing = [w for w in wanted if not re.search(w, xml)]
        report('manifest', not missing,
               'RT_MANIFEST 1, %d bytes' % len(xml) if not missing else
               'RT_MANIFEST 1 lacks: ' + '; '.join(missing))

    # icon and bitmap
    group = res.get((RT_GROUP_ICON, 100))
    problems = []
    if not group:
        problems.append('icon group 100 missing')
    else:
        gdata = group[0][1]
        count = struct.unpack_from('<H', gdata, 4)[0]
        sizes = []
        for i in range(count):
            w, h, _, _, _, bpp, _, icon_id = struct.unpack_from('<BBBBHHIH', gdata, 6 + 14 * i)
            if (RT_ICON, icon_id) not in res:
                problems.append('icon image %d missing' % icon_id)
            sizes.append('%dpx/%dbit' % (w or 256, bpp))
        if count != 4:
            problems.append('icon group 100 has %d images, expected 4' % count)
    if (RT_BITMAP, 101) not in res:
        problems.append('bitmap 101 missing')
    report('icon', not problems, '; '.join(problems) if problems else
           'icon group 100 (%s), bitmap 101' % ', '.join(sizes))

    # strings
    strings = {}
    for (rtype, block), items in res.items():
        if rtype != RT_STRING or not isinstance(block, int):
            continue
        blob = items[0][1]
        pos = 0
        for i in range(16):
            length = struct.unpack_from('<H', blob, pos)[0]
            text = blob[pos + 2:pos + 2 + 2 * length].decode('utf-16-le')
            pos += 2 + 2 * length
            if length:
                strings[(block - 1) * 16 + i] = text
    try:
        source = open(table_path, encoding='utf-8').read()
        expected = {int(i): c_string(t) for i, t in
                    re.findall(r'^OSTREL_STRING\((\d+), "((?:[^"\\]|\\.)*)"\)\s*$',
                               source, re.M)}
    except (OSError, ValueError) as e:
        expected = None
        report('strings', False, 'cannot read %s: %s' % (table_path, e))
    if expected is not None:
        wrong = sorted(i for i in expected if strings.get(i) != expected[i])
        extra = sorted(set(strings) - set(expected))
        ok = bool(expected) and not wrong and not extra
        detail = '%d strings, ids %d..%d, equal to StringTable.inc' % (
            len(strings), min(strings), max(strings)) if ok else ''
        if not expected:
            detail = 'no entries in %s' % table_path
        if wrong:
            detail += 'differ or missing: %s ' % ', '.join(map(str, wrong))
        if extra:
            detail += 'not in StringTable.inc: %s' % ', '.join(map(str, extra))
        report('strings', ok, detail.strip())

# size
if bits == '32':
    report('size', len(data) < SIZE_LIMIT,
           '%d bytes (limit %d)' % (len(data), SIZE_LIMIT))

if failures:
    print('%s: %d check(s) failed' % (path, failures))
    sys.exit(1)
print('%s: all checks passed' % path)
PY
