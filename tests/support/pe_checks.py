#!/usr/bin/python3
"""Reads a Windows program with pefile (Debian's python3-pefile, an
independent reader) and prints what the tests compare, as JSON: the version
texts and numbers, the resources, and every way in which the headers do not
agree with the file (section table, image size, directories, checksum).

  pe_checks.py FILE

Debian's interpreter on purpose: python3-pefile is installed for it, not for
another python3 that may come first on PATH.
"""
import hashlib
import json
import sys

import pefile


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def problems(pe, size):
    found = []
    oh = pe.OPTIONAL_HEADER
    if oh.CheckSum != pe.generate_checksum():
        found.append(f"checksum {oh.CheckSum:#x}, the file's is {pe.generate_checksum():#x}")
    address, offset = None, None
    for s in pe.sections:
        name = s.Name.rstrip(b"\0").decode()
        if address is not None and s.VirtualAddress != address:
            found.append(f"{name} at RVA {s.VirtualAddress:#x}, expected {address:#x} behind the section before")
        address = align(s.VirtualAddress + s.Misc_VirtualSize, oh.SectionAlignment)
        if s.SizeOfRawData:
            if s.PointerToRawData % oh.FileAlignment or (offset is not None and s.PointerToRawData != offset):
                found.append(f"{name} at file offset {s.PointerToRawData:#x}, expected {offset:#x}")
            offset = s.PointerToRawData + align(s.SizeOfRawData, oh.FileAlignment)
    if oh.SizeOfImage != address:
        found.append(f"SizeOfImage {oh.SizeOfImage:#x}, the sections end at {address:#x}")
    if offset > size:
        found.append(f"the sections end at {offset:#x}, behind the file's end")
    for index, want in ((2, ".rsrc"), (5, ".reloc")):
        d = oh.DATA_DIRECTORY[index]
        s = next((s for s in pe.sections if s.Name.rstrip(b"\0").decode() == want), None)
        if s and (d.VirtualAddress != s.VirtualAddress or d.Size > s.Misc_VirtualSize):
            found.append(f"directory {index} at {d.VirtualAddress:#x}+{d.Size:#x}, section {want} at "
                         f"{s.VirtualAddress:#x}+{s.Misc_VirtualSize:#x}")
    found += [w for w in pe.get_warnings() if "checksum" not in w.lower()]
    return found


def version(pe):
    texts, fixed = {}, {}
    for info in pe.FileInfo[0] if hasattr(pe, "FileInfo") else []:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                texts[table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
    if hasattr(pe, "VS_FIXEDFILEINFO"):
        f = pe.VS_FIXEDFILEINFO[0]
        fixed = {"FileVersion": [f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF, f.FileVersionLS >> 16,
                                 f.FileVersionLS & 0xFFFF],
                 "ProductVersion": [f.ProductVersionMS >> 16, f.ProductVersionMS & 0xFFFF,
                                    f.ProductVersionLS >> 16, f.ProductVersionLS & 0xFFFF]}
    return texts, fixed


def resources(pe):
    """type/name/language -> SHA-256 of the bytes."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                key = f"{t.name or t.id}/{n.name or n.id}/{lang.id}"
                out[key] = hashlib.sha256(data).hexdigest()
    return out


def main():
    path = sys.argv[1]
    data = open(path, "rb").read()
    pe = pefile.PE(data=data)
    texts, fixed = version(pe)
    print(json.dumps({"problems": problems(pe, len(data)), "strings": texts, "fixed": fixed,
                      "resources": resources(pe),
                      "size_of_initialized_data": pe.OPTIONAL_HEADER.SizeOfInitializedData,
                      "raw_sizes": {s.Name.rstrip(b"\0").decode(): s.SizeOfRawData for s in pe.sections}},
                     ensure_ascii=False))


if __name__ == "__main__":
    main()
