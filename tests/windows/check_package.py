#!/usr/bin/env python3
"""The unpacked Windows zip: programs for x86-64 Windows that need no DLL but SDL2.dll and
the system's, a console program and a manifest that makes UTF-8 its code page, texts with
Windows line ends and the version in the README.

    check_package.py FOLDER SOURCE_DIR
"""
import re
import struct
import sys
from pathlib import Path

# Libraries every Windows has; anything else would have to be in the zip.
SYSTEM_DLLS = {
    "advapi32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
    "oleaut32.dll", "psapi.dll", "setupapi.dll", "shell32.dll", "user32.dll", "version.dll",
    "winmm.dll",
}
IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3
RT_MANIFEST = 24


class PE:
    def __init__(self, path):
        self.data = path.read_bytes()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError(f"{path}: not an MZ executable")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE header")
        self.machine, sections, _, _, _, opt_size, _ = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        self.subsystem = struct.unpack_from("<H", d, opt + 68)[0]
        dirs = opt + 112  # PE32+
        self.directories = [struct.unpack_from("<II", d, dirs + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(sections):
            s = opt + opt_size + 40 * i
            vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", d, s + 8)
            self.sections.append((vaddr, max(vsize, rsize), raddr))

    def offset(self, rva):
        for vaddr, size, raddr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raddr
        raise ValueError(f"RVA {rva:#x} in no section")

    def cstring(self, rva):
        o = self.offset(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("ascii")

    def imports(self):
        rva, _ = self.directories[1]
        names, o = [], self.offset(rva)
        while True:
            entry = struct.unpack_from("<IIIII", self.data, o)
            if entry == (0, 0, 0, 0, 0):
                return names
            names.append(self.cstring(entry[3]))
            o += 20

    def resource(self, type_id):
        """The bytes of the first resource of a type, else None."""
        base_rva, _ = self.directories[2]
        if base_rva == 0:
            return None
        base = self.offset(base_rva)

        def entries(table):
            named, ids = struct.unpack_from("<HH", self.data, table + 12)
            for i in range(named + ids):
                yield struct.unpack_from("<II", self.data, table + 16 + 8 * i)

        for ident, target in entries(base):
            if ident != type_id:
                continue
            node = base + (target & 0x7FFFFFFF)
            while target & 0x80000000:  # a sub-table: take its first entry
                _, target = next(entries(node))
                node = base + (target & 0x7FFFFFFF)
            data_rva, size = struct.unpack_from("<II", self.data, node)
            o = self.offset(data_rva)
            return self.data[o:o + size]
        return None


def main(folder, source):
    ok = True

    def fail(text):
        nonlocal ok
        ok = False
        print(f"FAILED: {text}")

    for name in ("zarpel.exe", "mazetool.exe", "SDL2.dll"):
        pe = PE(folder / name)
        if pe.machine != IMAGE_FILE_MACHINE_AMD64 or pe.magic != 0x20B:
            fail(f"{name}: not a 64-bit x86-64 image")
        if name == "SDL2.dll":
            continue
        needed = {n.lower() for n in pe.imports()}
        foreign = needed - SYSTEM_DLLS - {"sdl2.dll"}
        if foreign:
            fail(f"{name} needs DLLs that are not in the zip: {sorted(foreign)}")
        if name == "zarpel.exe" and "sdl2.dll" not in needed:
            fail("zarpel.exe does not load SDL2.dll")
        if pe.subsystem != IMAGE_SUBSYSTEM_WINDOWS_CUI:
            fail(f"{name}: not a console program (subsystem {pe.subsystem})")
        manifest = pe.resource(RT_MANIFEST)
        if manifest is None or b"<activeCodePage" not in manifest or b">UTF-8<" not in manifest:
            fail(f"{name}: no manifest that makes UTF-8 the code page")

    version = re.search(r'VERSION = "([^"]+)"', (source / "src/version.h").read_text()).group(1)
    for text in folder.glob("*.txt"):
        data = text.read_bytes()
        if b"\n" in data.replace(b"\r\n", b""):
            fail(f"{text.name}: a line ends without CR LF")
    readme = (folder / "README.txt").read_text(encoding="utf-8")
    if f"Zarpel {version} for Windows" not in readme or "@VERSION@" in readme:
        fail("README.txt does not carry the version")
    if "%APPDATA%\\zarpel" not in readme:
        fail("README.txt does not say where the player's own files go")
    if (folder / "LICENSE.txt").read_bytes() != (source / "LICENSE").read_bytes().replace(b"\n", b"\r\n"):
        fail("LICENSE.txt is not the project's licence")
    if "Sam Lantinga" not in (folder / "LICENSE-SDL2.txt").read_text(errors="replace"):
        fail("LICENSE-SDL2.txt is not SDL's licence")
    return ok


if __name__ == "__main__":
    sys.exit(0 if main(Path(sys.argv[1]), Path(sys.argv[2])) else 1)
