#!/usr/bin/env python3
"""End-to-end tests of the quill tool: pack a package folder, look inside the
installer, install it into a fresh host machine and compare what landed."""
import argparse
import gzip
import hashlib
import json
import os
import pathlib
import pty
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

QUILL = None
STUB_SIZE = 364544
MARKER = b"QuillMarker/Package/Boundary/v01"


def run(*args, check=None, cwd=None):
    proc = subprocess.run([QUILL, *map(str, args)], capture_output=True, cwd=cwd)
    out = proc.stdout.decode("utf-8", "replace")
    err = proc.stderr.decode("utf-8", "replace")
    if check is not None and proc.returncode != check:
        raise AssertionError(f"quill {' '.join(map(str, args))}: exit {proc.returncode}, expected {check}\n"
                             f"stdout:\n{out}\nstderr:\n{err}")
    return proc.returncode, out, err


def write_setup(folder, sections, encoding="gbk"):
    """setup.ini with CR LF line ends; sections is a list of (name, [lines])."""
    text = ""
    for name, lines in sections:
        text += f"[{name}]\r\n" + "".join(line + "\r\n" for line in lines)
    (folder / "setup.ini").write_bytes(text.encode(encoding))


def script_text(installer):
    """The installer's script block as text."""
    _, _, member = read_payload(installer)
    return gzip.decompress(member).decode("gbk")


def package_records():
    return ['FILE0=%NULL%,"setup.exe","setup.exe",364544,364544,,,,1,0,0',
            'FILE1=%NULL%,"setup.ini","setup.ini",0,0,,,,1,0,0']


def gzip_member(data):
    """A member exactly as the installer writes one."""
    c = zlib.compressobj(-1, zlib.DEFLATED, -15, 9)
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x00" + c.compress(data) + c.flush() +
            struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF))


def read_payload(path, offset=STUB_SIZE):
    data = pathlib.Path(path).read_bytes()
    (length,) = struct.unpack_from("<i", data, offset + 32)
    script = data[offset + 36:offset + 36 + length]
    return data, length, script


def replace_script(path, new_text_gbk, offset=STUB_SIZE):
    """Rewrites the installer with another script text, keeping the blocks."""
    data, length, _ = read_payload(path, offset)
    member = gzip_member(new_text_gbk)
    blocks = data[offset + 36 + length:]
    pathlib.Path(path).write_bytes(data[:offset + 32] + struct.pack("<i", len(member)) + member + blocks)


class Tree:
    """A package folder with the awkward cases in it, and the expected result."""

    def __init__(self, root):
        self.dir = root / "pkg"
        self.dir.mkdir()
        rng = random.Random(7)
        self.files = {  # StoredName (as on disk) -> bytes
            "bin/app.exe": b"MZ" + b"program text " * 5000,
            "bin/app.ico": bytes(rng.randrange(256) for _ in range(3000)),
            "empty.dat": b"",
            "raw-empty.dat": b"",
            "noise.bin": bytes(rng.randrange(256) for _ in range(200000)),
            "资料/说明.txt": "中文说明：第一行\r\n第二行\r\n".encode("gbk"),
            "skip.txt": b"never installed",
            "bin/uninst.exe": b"MZ uninstaller" * 100,
        }
        for name, content in self.files.items():
            p = self.dir / name
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_bytes(content)
        # (Key, Folder, StoredName, TargetName, Compressed, Group)
        self.records = [
            ("FILE2", "%PDEST%", "bin\\app.exe", "app.exe", 1, 0),
            ("FILE3", "%PDEST%", "bin\\app.ico", "app.ICO", 0, 0),
            ("FILE4", "%PDEST%\\data", "empty.dat", "empty.dat", 1, 0),
            ("FILE5", "%PDEST%\\data", "raw-empty.dat", "raw-empty.dat", 0, 0),
            ("FILE6", "%PDEST%\\data", "noise.bin", "noise.bin", 1, 0),
            ("FILE7", "%HDEST%", "资料\\说明.txt", "说明.txt", 1, 0),
            ("FILE8", "", "skip.txt", "skip.txt", 1, 0),
            ("FILE9", "%PDEST%", "bin\\uninst.exe", "卸载.exe", 1, 1),
        ]
        lines = [f'{k}={f},"{s}","{t}",0,0,,,,1,{c},{g}' for k, f, s, t, c, g in self.records]
        write_setup(self.dir, [
            ("LegalText", ["LT0=测试许可", "LT1=第二行"]),
            ("Paths", ["%SYSNAME%=测试系统", "%PDEST%=%PROGRAMFILES%\\测试系统", "%HDEST%=%PDEST%\\帮助",
                       "%SHORTCUT%=测试系统", "%DESKCUT%=%DESKTOP%"]),
            ("Files", package_records() + lines),
            ("ShortCuts", ['SC1="%SHORTCUT%",0,%FILE2%,"测试程序",0,0',
                           'SC2="%DESKCUT%",1,%FILE7%,"说明",0,0']),
            ("Registry", ['REG1=HKEY_LOCAL_MACHINE,"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%SYSNAME%","DisplayName",0,"%SYSNAME%"',
                          'REG2=HKEY_LOCAL_MACHINE,"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%SYSNAME%","UninstallString",3,"%FILE9%"',
                          'REG3=HKEY_CURRENT_USER,"\\Software\\Test","Count",1,"42"']),
        ])

    def source(self, stored_name):
        return self.files[stored_name.replace("\\", "/")]


class Base(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = pathlib.Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    def pack(self, tree_dir, name="setup.exe", *extra, check=0):
        out = self.tmp / name
        rc, _, err = run("pack", tree_dir, "-o", out, *extra, check=check)
        return out, err


class PackTests(Base):
    def test_fields_and_blocks_match_the_sources(self):
        tree = Tree(self.tmp)
        installer, _ = self.pack(tree.dir)
        _, listing, _ = run("list", installer, "--json", check=0)
        model = json.loads(listing)
        self.assertEqual(model["SysName"], "测试系统")
        self.assertEqual(model["Destination"], "C:\\Program Files\\测试系统")
        recs = model["Files"]
        self.assertEqual((recs[0]["StoredSize"], recs[0]["FileSize"]), (STUB_SIZE, STUB_SIZE))
        self.assertEqual(recs[1]["Folder"], "%NULL%")

        data, length, _ = read_payload(installer)
        self.assertEqual(data[STUB_SIZE:STUB_SIZE + 32], MARKER)
        pos = STUB_SIZE + 36 + length
        for rec, (key, _, stored, _, compressed, _) in zip(recs[2:], tree.records):
            source = tree.source(stored)
            self.assertEqual(data[pos:pos + 32], MARKER, key)
            block = data[pos + 32:pos + 32 + rec["StoredSize"]]
            self.assertEqual(len(block), rec["StoredSize"], key)
            if compressed:
                # A plain member (the framing of the installer's own) that
                # any gzip reader reads back to the file.
                self.assertEqual(block[:10], gzip_member(b"")[:10], key)
                self.assertEqual(block[-8:], gzip_member(source)[-8:], key)
                self.assertEqual(gzip.decompress(block), source, key)
            else:
                self.assertEqual(block, source, key)
            self.assertEqual(rec["FileSize"], len(source), key)
            self.assertEqual(rec["FileMD5"], hashlib.md5(source).hexdigest().upper(), key)
            self.assertEqual(rec["StoredMD5"], hashlib.md5(block).hexdigest().upper(), key)
            pos += 32 + rec["StoredSize"]
        self.assertEqual(pos, len(data), "nothing may follow the last block")
        self.assertEqual(gzip.decompress(gzip_member(b"abc")), b"abc")

    def test_output_is_deterministic_across_thread_counts(self):
        tree = Tree(self.tmp)
        one, _ = self.pack(tree.dir, "a.exe", "-j", "1")
        four, _ = self.pack(tree.dir, "b.exe", "-j", "4")
        again, _ = self.pack(tree.dir, "c.exe")
        self.assertEqual(one.read_bytes(), four.read_bytes())
        self.assertEqual(one.read_bytes(), again.read_bytes())

    def test_large_files_are_packed_in_pieces_alike_for_any_thread_count(self):
        # Files of several pieces (1 MiB each), compressed and raw: every
        # thread count writes the same bytes, and the blocks read back.
        folder = self.tmp / "large"
        folder.mkdir()
        rng = random.Random(12)
        words = [b"install ", b"folder ", b"piece ", b"\r\n", b"data ", b"%PDEST% "]
        text = b"".join(rng.choice(words) for _ in range(600000))[:(3 << 20) + 1234]
        files = {"text.txt": (text, 1), "exact.bin": (text[:2 << 20], 1),
                 "raw.bin": (os.urandom((2 << 20) + 5), 0)}
        lines = []
        for n, (name, (data, compressed)) in enumerate(files.items(), 2):
            (folder / name).write_bytes(data)
            lines.append(f'FILE{n}=%PDEST%,"{name}","{name}",0,0,,,,1,{compressed},0')
        write_setup(folder, [("Paths", ["%PDEST%=C:\\x"]), ("Files", package_records() + lines)])
        outputs = [self.pack(folder, f"j{j}.exe", "-j", str(j))[0] for j in (1, 2, 8)]
        for other in outputs[1:]:
            self.assertEqual(outputs[0].read_bytes(), other.read_bytes(), other.name)
        _, out, _ = run("verify", outputs[0], check=0)
        self.assertIn("3 blocks verified", out)
        data, length, _ = read_payload(outputs[0])
        pos = STUB_SIZE + 36 + length
        _, listing, _ = run("list", outputs[0], "--json", check=0)
        for rec, (name, (source, compressed)) in zip(json.loads(listing)["Files"][2:], files.items()):
            block = data[pos + 32:pos + 32 + rec["StoredSize"]]
            self.assertEqual(gzip.decompress(block) if compressed else block, source, name)
            self.assertEqual(rec["StoredMD5"], hashlib.md5(block).hexdigest().upper(), name)
            if compressed:
                # The index of the pieces: FEXTRA with our subfield, the
                # piece size and each piece's deflate length, which add up.
                pieces = -(-len(source) // (1 << 20))
                self.assertEqual(block[3], 0x04, name)
                xlen, = struct.unpack("<H", block[10:12])
                self.assertEqual((xlen, block[12:14]), (8 + 4 * pieces, b"QP"), name)
                sizes = struct.unpack(f"<HI{pieces}I", block[14:12 + xlen])
                self.assertEqual(sizes[:2], (4 + 4 * pieces, 1 << 20), name)
                self.assertEqual(12 + xlen + sum(sizes[2:]) + 8, len(block), name)
                if shutil.which("gzip"):
                    unpacked = subprocess.run(["gzip", "-dc"], input=block, capture_output=True, check=True)
                    self.assertEqual(unpacked.stdout, source, name)
            pos += 32 + rec["StoredSize"]
        self.assertEqual(pos, len(data))
        # Installed in pieces and as one stream: the same files.
        for extra in ([], ["--one-stream"]):
            root = self.tmp / ("machine" + "".join(extra))
            run("install", outputs[0], "--root", root, *extra, check=0)
            for name, (source, _) in files.items():
                self.assertEqual((root / "drive_c" / "x" / name).read_bytes(), source, (name, extra))

    def test_thread_counts_beyond_the_system_degrade(self):
        tree = Tree(self.tmp)
        one, _ = self.pack(tree.dir, "a.exe", "-j", "1")
        many, _ = self.pack(tree.dir, "b.exe", "-j", "100000")  # capped
        self.assertEqual(one.read_bytes(), many.read_bytes())

        # A stack size limit of a terabyte makes every thread's stack more than
        # the system will commit, so no worker starts (an address-space limit
        # would do the same, but AddressSanitizer cannot start under one): the
        # pack runs on the main thread, it never aborts.
        def huge_stacks():
            hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
            soft = 1 << 40 if hard == resource.RLIM_INFINITY else min(1 << 40, hard)
            resource.setrlimit(resource.RLIMIT_STACK, (soft, hard))
        out = self.tmp / "c.exe"
        proc = subprocess.run([QUILL, "pack", tree.dir, "-o", out, "-j", "100"], capture_output=True,
                              preexec_fn=huge_stacks)
        err = proc.stderr.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, err)
        self.assertNotIn("terminate", err)
        self.assertEqual(out.read_bytes(), one.read_bytes())
        self.assertEqual([p.name for p in self.tmp.iterdir() if "partial" in p.name], [])

    def test_interrupted_pack_leaves_nothing(self):
        folder = self.tmp / "big"
        folder.mkdir()
        (folder / "noise.bin").write_bytes(os.urandom(48 << 20))  # a few seconds of deflate
        write_setup(folder, [("Paths", ["%PDEST%=C:\\x"]),
                             ("Files", package_records() + ['FILE2=%PDEST%,"noise.bin","noise.bin",0,0,,,,1,1,0'])])
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                scratch = self.tmp / ("tmp-" + sig.name)
                scratch.mkdir()
                out = self.tmp / "big.exe"
                proc = subprocess.Popen([QUILL, "pack", folder, "-o", out, "-j", "1"],
                                        env={**os.environ, "TMPDIR": str(scratch)},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                spool = self.tmp / "big.exe.blocks.partial"
                deadline = time.monotonic() + 60
                while not spool.exists() and proc.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertTrue(spool.exists(), "the pack should still be running")
                proc.send_signal(sig)
                self.assertEqual(proc.wait(timeout=60), -sig)
                self.assertEqual([p.name for p in self.tmp.iterdir() if "partial" in p.name], [])
                self.assertFalse(out.exists())
                self.assertEqual(list(scratch.iterdir()), [], "the scratch machine is removed")

    def test_stub_is_padded_and_a_large_stub_refused(self):
        tree = Tree(self.tmp)
        stub = self.tmp / "stub.exe"
        stub.write_bytes(b"MZ" + b"\x01" * 1000)
        installer, _ = self.pack(tree.dir, "s.exe", "--stub", stub)
        data = installer.read_bytes()
        self.assertEqual(data[:1002], stub.read_bytes())
        self.assertEqual(data[1002:STUB_SIZE], b"\0" * (STUB_SIZE - 1002))
        stub.write_bytes(b"\x01" * (STUB_SIZE + 1))
        out = self.tmp / "big.exe"
        rc, _, err = run("pack", tree.dir, "-o", out, "--stub", stub)
        self.assertEqual(rc, 1)
        self.assertIn("364544", err)
        self.assertFalse(out.exists())

    def test_input_errors(self):
        cases = [  # (what is wrong, files lines, message part)
            ("missing stored file", package_records() + ['FILE2=%PDEST%,"nope.txt","a.txt",0,0,,,,1,1,0'], "nope.txt"),
            ("no package records", ['FILE2=%PDEST%,"a.txt","a.txt",0,0,,,,1,1,0'], "FILE0"),
            ("record 1 compressed", [package_records()[0], 'FILE1=%NULL%,"setup.ini","setup.ini",0,0,,,,1,1,0'], "%NULL%"),
            # An installer reads 2,047 bytes of a value: a longer line would
            # lose its last fields. Refused as written, and once the packer has
            # filled in sizes and digests.
            ("record too long", package_records() + [f'FILE2=%PDEST%,"a.txt","{"a" * 2100}",0,0,,,,1,1,0'],
             "FILE2: the record is 2,131 bytes; an installer reads 2,047"),
            ("record too long once filled", package_records() + [f'FILE2=%PDEST%,"a.txt","{"a" * 2000}",0,0,,,,1,1,0'],
             "FILE2: the record is 2,096 bytes; an installer reads 2,047"),
            ("double quote in a field", package_records() + ['FILE2=%PDEST%,"a.txt","a.txt",0,0,,,,1,1,0',
                                                             'CMD1=open,%FILE2%,"/c ""x""",,0,1'],
             'CMD1: the field Parameters holds a double quote, which no record line can carry: "/c "x""'),
            ("key used twice", package_records() + ['FILE2=%PDEST%,"a.txt","a.txt",0,0,,,,1,1,0',
                                                    'file2=%PDEST%,"a.txt","b.txt",0,0,,,,1,1,0'],
             "[Files] holds two records of the key file2 (FILE2)"),
        ]
        for what, files, message in cases:
            with self.subTest(what):
                folder = self.tmp / what.replace(" ", "-")
                folder.mkdir()
                (folder / "a.txt").write_bytes(b"a")
                commands = [line for line in files if line.startswith("CMD")]
                files = [line for line in files if not line.startswith("CMD")]
                write_setup(folder, [("Paths", ["%PDEST%=C:\\x"]), ("Files", files), ("ShellExecute", commands)])
                out = self.tmp / (folder.name + ".exe")
                rc, _, err = run("pack", folder, "-o", out)
                self.assertEqual(rc, 1, err)
                self.assertIn(message, err)
                self.assertFalse(out.exists())
                self.assertEqual([p.name for p in self.tmp.iterdir() if "partial" in p.name], [])

    def test_warnings_and_strict(self):
        folder = self.tmp / "w"
        folder.mkdir()
        (folder / "a.txt").write_bytes(b"a")
        write_setup(folder, [
            ("Paths", ["%SYSNAME%=W", "%PDEST%=%PROGRAMFILES%\\W", "%LOOP%=%LOOP%\\x", "%DESKCUT%=%DESKTOP%"]),
            ("Files", package_records() + ['FILE2=%NOWHERE%\\bin,"a.txt","a.txt",0,0,,,,1,1,0',
                                           'FILE5=,"a.txt","a.txt",0,0,,,,1,1,0']),
            ("ShortCuts", ['SC1="%DESKCUT%",0,%FILE9%,"x",0,0', 'SC2="%DESKCUT%",0,%FILE5%,"y",0,0']),
            ("Registry", ['R1=HKEY_CURRENT_USER,"\\Software\\W","p",3,"%FILE2%"',
                          'R2=HKEY_CURRENT_USER,"\\Software\\W","q",7,"%FILE3%"']),
            ("ShellExecute", ["C1=open,%FILE4%,,,0,1", "C2=open,%FILE0%,,,0,1",
                              "C3=C:\\Program Files\\x.exe,%FILE2%,,,1,0"]),
        ])
        out, err = self.pack(folder, "w.exe")
        self.assertTrue(out.exists())
        for part in ["%NOWHERE%", "%FILE9%", "%FILE3%", "%FILE4%", "%LOOP%",
                     # links and commands to files that are never installed
                     'SC2: Target "%FILE5%" names FILE5, whose file is never installed (its Folder is empty)',
                     'C2: FileName "%FILE0%" names FILE0, a record of the package itself',
                     # an unquoted blank split a field
                     "ShellExecute C3: the line has 7 items, but a record of [ShellExecute] has 6 fields"]:
            self.assertIn(part, err)
        self.assertNotIn("%DESKCUT%", err)
        self.assertNotIn("%FILE2%", err)
        out.unlink()
        rc, _, err = run("pack", folder, "-o", out, "--strict")
        self.assertEqual(rc, 1)
        self.assertFalse(out.exists())


    def test_fields_with_blanks_survive(self):
        folder = self.tmp / "b"
        folder.mkdir()
        (folder / "a.txt").write_bytes(b"a")
        write_setup(folder, [
            ("Paths", ["%SYSNAME%=B", "%PDEST%=%PROGRAMFILES%\\B"]),
            ("Files", package_records() + ['FILE2="%PDEST%\\Help Files","a.txt","a b.txt",0,0,,,,1,1,0']),
            ("ShellExecute", ['C1=open,%FILE2%,"C:\\Work Folder, new",,0,1']),
        ])
        installer, err = self.pack(folder, "b.exe", "--strict")
        text = script_text(installer)
        self.assertIn('FILE2="%PDEST%\\Help Files","a.txt","a b.txt",', text)
        self.assertIn('C1=open,%FILE2%,"C:\\Work Folder, new",,0,1', text)
        _, listing, _ = run("list", installer, "--json", check=0)
        self.assertEqual(json.loads(listing)["Files"][2]["Folder"], "%PDEST%\\Help Files")
        root = self.tmp / "m"
        run("install", installer, "--root", root, check=0)
        self.assertEqual((root / "drive_c" / "Program Files" / "B" / "Help Files" / "a b.txt").read_bytes(), b"a")
        journal = (root / "shell-execute.log").read_text()
        self.assertEqual(journal.split("\t")[-1], "C:\\Work Folder, new\n")

    def test_progress_bar_only_on_a_terminal(self):
        tree = Tree(self.tmp)
        _, err = self.pack(tree.dir, "plain.exe")
        self.assertNotIn("packing", err)
        main, child = pty.openpty()
        try:
            proc = subprocess.run([QUILL, "pack", tree.dir, "-o", self.tmp / "tty.exe"], stderr=child,
                                  stdout=subprocess.DEVNULL)
            os.close(child)
            child = None
            shown = b""
            while True:
                try:
                    chunk = os.read(main, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if child is not None:
                os.close(child)
            os.close(main)
        self.assertEqual(proc.returncode, 0)
        last = shown.decode().replace("\r\n", "\n").split("\r")[-1]
        self.assertIn(f"[{'#' * 30}] 100%", last)
        self.assertIn(f"{len(tree.records)} of {len(tree.records)} files", last)


class InspectTests(Base):
    def test_verify_and_extract_a_sound_installer(self):
        tree = Tree(self.tmp)
        installer, _ = self.pack(tree.dir)
        _, out, _ = run("verify", installer, check=0)
        self.assertIn(f"{len(tree.records)} blocks verified", out)
        dest = self.tmp / "x"
        run("extract", installer, "-d", dest, check=0)
        for key, folder, stored, target, _, _ in tree.records:
            path = dest.joinpath(*[p for p in folder.split("\\") if p], target)
            if folder:
                self.assertEqual(path.read_bytes(), tree.source(stored), key)
        self.assertFalse(list(dest.rglob("skip.txt")))

    def test_extract_stops_a_block_that_inflates_beyond_its_file_size(self):
        pkg = self.tmp / "pkg"
        pkg.mkdir()
        (pkg / "zeros.bin").write_bytes(b"\0" * (4 << 20))
        (pkg / "a.txt").write_bytes(b"a")
        write_setup(pkg, [("Paths", ["%PDEST%=C:\\x"]),
                          ("Files", package_records() + ['FILE2=%PDEST%,"a.txt","a.txt",0,0,,,,1,1,0',
                                                         'FILE3=%PDEST%,"zeros.bin","zeros.bin",0,0,,,,1,1,0'])])
        installer, _ = self.pack(pkg, "z.exe")
        _, _, member = read_payload(installer)
        text = gzip.decompress(member).decode("gbk")
        stored = [line for line in text.splitlines() if line.startswith("FILE3=")][0].split(",")[3]
        replace_script(installer, text.replace(f'"zeros.bin",{stored},{4 << 20},', f'"zeros.bin",{stored},10,')
                       .encode("gbk"))
        dest = self.tmp / "out"
        rc, _, err = run("extract", installer, "-d", dest)
        self.assertEqual(rc, 1)
        self.assertIn("more than its FileSize of 10 bytes", err)
        self.assertEqual((dest / "%PDEST%" / "a.txt").read_bytes(), b"a")
        self.assertFalse((dest / "%PDEST%" / "zeros.bin").exists(), "no half-written file is left")
        # The installer itself takes no notice of FileSize.
        run("install", installer, "--root", self.tmp / "m", check=0)
        self.assertEqual((self.tmp / "m" / "drive_c" / "x" / "zeros.bin").stat().st_size, 4 << 20)

    def test_inputs_that_are_not_files_are_refused(self):
        fifo = self.tmp / "fifo"
        os.mkfifo(fifo)
        folder = self.tmp / "folder"
        folder.mkdir()
        for path in (fifo, folder, pathlib.Path("/dev/zero")):
            for command in (["list"], ["verify"], ["extract", "-d", self.tmp / "x"], ["log"]):
                with self.subTest(path=str(path), command=command[0]):
                    proc = subprocess.run([QUILL, command[0], path, *map(str, command[1:])], capture_output=True,
                                          timeout=30)
                    self.assertEqual(proc.returncode, 1)
                    self.assertIn("is not a regular file", proc.stderr.decode("utf-8", "replace"))
        tree = Tree(self.tmp)
        os.mkfifo(self.tmp / "out.exe")
        rc, _, err = run("pack", tree.dir, "-o", self.tmp / "out.exe")
        self.assertEqual(rc, 1)
        self.assertIn("is not a regular file", err)
        self.assertTrue((self.tmp / "out.exe").is_fifo())

    def test_extract_never_leaves_its_folder(self):
        for folder in ["..\\evil", "C:\\evil", "\\evil", "%PDEST%\\..\\..\\evil"]:
            with self.subTest(folder):
                pkg = self.tmp / "pkg"
                pkg.mkdir(exist_ok=True)
                (pkg / "a.txt").write_bytes(b"a")
                write_setup(pkg, [("Files", package_records() + [f'FILE2={folder},"a.txt","a.txt",0,0,,,,1,0,0'])])
                installer, _ = self.pack(pkg, "e.exe")
                dest = self.tmp / "deep" / "x"
                rc, _, err = run("extract", installer, "-d", dest)
                self.assertEqual(rc, 1)
                self.assertIn("Refusing", err)
                self.assertFalse((self.tmp / "deep" / "evil").exists())
                self.assertFalse((self.tmp / "evil").exists())
                self.assertFalse(list(self.tmp.rglob("a.txt"))[1:], "only the source may exist")

    def test_log_plain_and_compressed(self):
        def block(text, compressed):
            raw = text.encode("gbk")
            data = gzip_member(raw) if compressed else raw
            return struct.pack("<i", len(data)) + data
        for compressed in (False, True):
            with self.subTest(compressed=compressed):
                name = "演示".encode("gbk")
                body = struct.pack("<i", len(name)) + name
                body += block("C:\\D\\INSTALL.LOG\r\nC:\\D\\程序.exe\r\n", compressed)
                body += block("C:\\D\r\n", compressed) + block("", compressed)
                log = self.tmp / "INSTALL.LOG"
                log.write_bytes(body)
                args = ["log", log, "--json"] + ([] if compressed else ["--plain"])
                _, out, _ = run(*args, check=0)
                self.assertEqual(json.loads(out), {"SysName": "演示",
                                                   "Files": ["C:\\D\\INSTALL.LOG", "C:\\D\\程序.exe"],
                                                   "Paths": ["C:\\D"], "RegKeys": []})


class InstallTests(Base):
    def test_install_lands_every_byte_and_the_log(self):
        tree = Tree(self.tmp)
        installer, _ = self.pack(tree.dir)
        root = self.tmp / "machine"
        _, out, _ = run("install", installer, "--root", root, check=0)
        dest = root / "drive_c" / "Program Files" / "测试系统"
        expected_log = ["C:\\Program Files\\测试系统\\INSTALL.LOG"]
        for key, folder, stored, target, _, group in tree.records:
            if not folder:
                continue
            sub = folder.replace("%PDEST%", "").replace("%HDEST%", "\\帮助").strip("\\")
            path = dest.joinpath(*[p for p in sub.split("\\") if p], target)
            self.assertEqual(path.read_bytes(), tree.source(stored), key)
            if group != 1:
                expected_log.append("C:\\Program Files\\测试系统\\" + (sub + "\\" if sub else "") + target)
        self.assertFalse(list(root.rglob("skip.txt")))
        programs = "C:\\Users\\quill\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
        expected_log += [programs + "\\测试系统\\测试程序.lnk", "C:\\Users\\quill\\Desktop\\说明.lnk"]
        _, log, _ = run("log", dest / "INSTALL.LOG", "--json", check=0)
        self.assertEqual(json.loads(log), {
            "SysName": "测试系统",
            "Files": expected_log,
            "Paths": ["C:\\Program Files\\测试系统", programs + "\\测试系统"],
            "RegKeys": ["HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\测试系统"]})
        self.assertIn('"UninstallString"="C:\\\\Program Files\\\\测试系统\\\\卸载.exe"', out)
        _, reg, _ = run("reg", "--root", root, "HKEY_CURRENT_USER\\Software\\Test", check=0)
        self.assertEqual(reg, 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n"Count"=dword:0000002a\n\n')

    def test_dest_and_folder_options(self):
        tree = Tree(self.tmp)
        installer, _ = self.pack(tree.dir)
        root = self.tmp / "m"
        run("install", installer, "--root", root, "--dest", "C:\\应用", "--folder", "我的程序", check=0)
        self.assertEqual((root / "drive_c" / "应用" / "app.exe").read_bytes(), tree.files["bin/app.exe"])
        self.assertTrue(list(root.rglob("我的程序/测试程序.lnk")))


    def test_parallel_installs_keep_every_registry_value(self):
        installers = []
        for n in range(4):
            folder = self.tmp / f"p{n}"
            folder.mkdir()
            (folder / "a.txt").write_bytes(b"a")
            values = [f'R{i}=HKEY_CURRENT_USER,"\\Software\\P{n}","v{i}",1,"{i}"' for i in range(60)]
            write_setup(folder, [("Paths", [f"%SYSNAME%=P{n}", f"%PDEST%=C:\\P{n}"]),
                                 ("Files", package_records() + ['FILE2=%PDEST%,"a.txt","a.txt",0,0,,,,1,0,0']),
                                 ("Registry", values)])
            installers.append(self.pack(folder, f"p{n}.exe")[0])
        root = self.tmp / "machine"
        procs = [subprocess.Popen([QUILL, "install", i, "--root", root], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE) for i in installers]
        for proc in procs:
            self.assertEqual(proc.wait(timeout=120), 0, proc.stderr.read())
            proc.stderr.close()
        for n in range(4):
            _, reg, _ = run("reg", "--root", root, f"HKCU\\Software\\P{n}", check=0)
            self.assertEqual(reg.count("=dword:"), 60, reg)


def machine_state(root):
    """Everything on the machine's drives (folders end in '/') and its registry."""
    _, reg, _ = run("reg", "--root", root, check=0)  # lays out a new machine first
    entries = {str(p.relative_to(root)) + ("/" if p.is_dir() else "")
               for p in root.rglob("*") if str(p.relative_to(root)).startswith("drive_")}
    return entries, reg


class UninstallTests(Base):
    UNINSTALL_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\测试系统"
    LOG = "C:\\Program Files\\测试系统\\INSTALL.LOG"

    def install(self):
        tree = Tree(self.tmp)
        installer, _ = self.pack(tree.dir)
        root = self.tmp / "machine"
        before = machine_state(root)
        run("install", installer, "--root", root, check=0)
        return root, before

    def test_install_then_uninstall_leaves_the_machine_as_it_was(self):
        root, (files_before, reg_before) = self.install()
        dest = root / "drive_c" / "Program Files" / "测试系统"
        (dest / "data" / "我的.txt").write_bytes(b"the user's own")
        _, out, _ = run("uninstall", "--root", root, self.LOG, check=0)
        self.assertIn("Uninstalled 测试系统", out)
        self.assertRegex(out, r"kept +C:\\Program Files\\测试系统\\data  \(holds what the install did not put there\)")
        files, reg = machine_state(root)
        # What the user added stays with its folders; everything else is as before.
        self.assertEqual(files - files_before, {"drive_c/Program Files/测试系统/", "drive_c/Program Files/测试系统/data/",
                                                "drive_c/Program Files/测试系统/data/我的.txt"})
        self.assertEqual(files_before - files, set())
        self.assertNotIn("Uninstall", reg)
        # A value the install wrote under a key the log does not list stays.
        self.assertEqual(reg, reg_before.rstrip("\n") + '\n\n[HKEY_CURRENT_USER\\Software\\Test]\n"Count"=dword:0000002a\n\n')
        # The log is gone with the install: a second uninstall has nothing to go by.
        rc, _, err = run("uninstall", "--root", root, self.LOG)
        self.assertEqual(rc, 1)
        self.assertIn("There is no install log C:\\Program Files\\测试系统\\INSTALL.LOG; nothing was removed", err)

    def test_a_damaged_log_is_refused_with_nothing_removed(self):
        root, _ = self.install()
        log = root / "drive_c" / "Program Files" / "测试系统" / "INSTALL.LOG"
        log.write_bytes(log.read_bytes()[:-3])
        state = machine_state(root)
        rc, _, err = run("uninstall", "--root", root, self.LOG)
        self.assertEqual(rc, 1)
        self.assertIn("is damaged (Stream read error); nothing was removed", err)
        self.assertEqual(machine_state(root), state)

    def test_the_uninstaller_is_packed_for_its_stored_name(self):
        pkg = self.tmp / "pkg"
        pkg.mkdir()
        (pkg / "a.txt").write_bytes(b"a")
        write_setup(pkg, [("Paths", ["%SYSNAME%=U", "%PDEST%=C:\\U"]),
                          ("Files", package_records() + ['FILE2=%PDEST%,"a.txt","a.txt",0,0,,,,1,1,0',
                                                         'FILE3=%PDEST%,"<uninstaller>","uninst.exe",0,0,,,,1,1,1'])])
        program = self.tmp / "quill-uninst.exe"
        program.write_bytes(b"MZ the uninstaller" * 50)
        installer, _ = self.pack(pkg, "u.exe", "--uninstaller", program)
        root = self.tmp / "m"
        run("install", installer, "--root", root, check=0)
        self.assertEqual((root / "drive_c" / "U" / "uninst.exe").read_bytes(), program.read_bytes())
        # Without the option the built program (or a placeholder, said so) goes in its place.
        installer, err = self.pack(pkg, "v.exe")
        run("extract", installer, "-d", self.tmp / "x", check=0)
        landed = next((self.tmp / "x").rglob("uninst.exe"))
        if "no Windows uninstaller was found" in err:
            self.assertIn(b"placeholder", landed.read_bytes())
        else:
            self.assertEqual(landed.read_bytes()[:2], b"MZ")


class DamageTests(Base):
    """A damaged installer fails with the system's message, and no INSTALL.LOG is saved."""

    def setUp(self):
        super().setUp()
        self.tree = Tree(self.tmp)
        self.installer, _ = self.pack(self.tree.dir)
        self.data, self.length, _ = read_payload(self.installer)
        _, listing, _ = run("list", self.installer, "--json", check=0)
        self.recs = json.loads(listing)["Files"]

    def block_start(self, index):
        pos = STUB_SIZE + 36 + self.length
        for rec in self.recs[2:index]:
            pos += 32 + rec["StoredSize"]
        return pos + 32

    def expect_failure(self, message, verify_message):
        root = self.tmp / "machine"
        rc, _, err = run("install", self.installer, "--root", root)
        self.assertEqual(rc, 1, err)
        self.assertIn(message, err)
        self.assertFalse(list(root.rglob("INSTALL.LOG")))
        rc, out, err = run("verify", self.installer)
        self.assertEqual(rc, 1)
        self.assertIn(verify_message, out)
        self.assertRegex(err, r"^quill: verify failed: .*\n$", "the verdict ends the run on stderr")

    def test_flipped_byte_in_a_raw_block(self):
        ico = self.block_start(3)  # FILE3, app.ICO, raw
        data = bytearray(self.data)
        data[ico + 1000] ^= 0x01
        self.installer.write_bytes(bytes(data))
        self.expect_failure("app.ICO does not match its MD5 digest: the installer is damaged", "FILE3")

    def test_truncated_inside_a_block(self):
        noise = self.block_start(6)  # FILE6, noise.bin
        self.installer.write_bytes(self.data[:noise + 100])
        self.expect_failure("Stream read error", "FILE6")

    def test_flipped_byte_in_deflate_data(self):
        app = self.block_start(2)
        data = bytearray(self.data)
        data[app + 12] ^= 0xFF
        self.installer.write_bytes(bytes(data))
        rc, out, _ = run("verify", self.installer)
        self.assertEqual(rc, 1)
        self.assertEqual(len(out.splitlines()), 1, "one line per bad block")
        self.assertIn("FILE2", out)
        self.expect_failure("error", "FILE2")

    def test_flipped_byte_in_trailer(self):
        end = self.block_start(7) + self.recs[7]["StoredSize"]
        data = bytearray(self.data)
        data[end - 6] ^= 0x01  # inside the CRC-32
        self.installer.write_bytes(bytes(data))
        self.expect_failure("data error", "FILE7")

    def test_negative_sizes(self):
        _, _, member = read_payload(self.installer)
        text = gzip.decompress(member).decode("gbk")
        size = self.recs[3]["StoredSize"]
        text = text.replace(f'"app.ICO",{size},', '"app.ICO",-5,')
        replace_script(self.installer, text.encode("gbk"))
        self.expect_failure("-5", "negative StoredSize")

    def test_damaged_registry_is_an_error_and_kept(self):
        self.installer.write_bytes(self.data)
        root = self.tmp / "machine"
        root.mkdir()
        (root / "registry.reg").write_bytes(b"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\X]\r\ngarbage\r\n")
        for command in (["install", self.installer], ["reg"]):
            with self.subTest(command[0]):
                rc, _, err = run(command[0], *command[1:], "--root", root)
                self.assertEqual((rc, err.strip()), (1, "quill: registry.reg is damaged at line 4"))
        self.assertEqual((root / "registry.reg").read_bytes(), b"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\X]\r\ngarbage\r\n")
        self.assertFalse(list(root.rglob("INSTALL.LOG")))

    def test_negative_script_length(self):
        data = bytearray(self.data)
        data[STUB_SIZE + 32:STUB_SIZE + 36] = struct.pack("<i", -1)
        self.installer.write_bytes(bytes(data))
        for command in (["list"], ["verify"], ["install", "--root", self.tmp / "m"]):
            with self.subTest(command[0]):
                rc, _, err = run(command[0], self.installer, *command[1:])
                self.assertEqual(rc, 1)
                self.assertIn("Invalid script length -1", err)
        self.assertFalse(list(self.tmp.rglob("INSTALL.LOG")))


class LimitTests(Base):
    def test_twenty_thousand_files_pack_verify_and_install(self):
        # An installer once read only the first ~1,940 keys of a section.
        pkg = self.tmp / "many"
        records = []
        for i in range(20000):
            folder = f"d{i % 100:02d}"
            (pkg / folder).mkdir(parents=True, exist_ok=True)
            (pkg / folder / f"f{i}.txt").write_bytes(b"%d" % i)
            records.append(f'FILE{i + 2}=%PDEST%\\{folder},"{folder}\\f{i}.txt","f{i}.txt",0,0,,,,1,{i % 2},0')
        write_setup(pkg, [("Paths", ["%SYSNAME%=Many", "%PDEST%=%PROGRAMFILES%\\Many"]),
                          ("Files", package_records() + records)])
        installer, _ = self.pack(pkg, "many.exe")
        _, out, _ = run("verify", installer, check=0)
        self.assertIn("20000 blocks verified", out)
        root = self.tmp / "m"
        run("install", installer, "--root", root, check=0)
        dest = root / "drive_c" / "Program Files" / "Many"
        self.assertEqual(sum(1 for _ in dest.rglob("f*.txt")), 20000)
        self.assertEqual((dest / "d99" / "f19999.txt").read_bytes(), b"19999")
        _, log, _ = run("log", dest / "INSTALL.LOG", "--json", check=0)
        self.assertEqual(len(json.loads(log)["Files"]), 20001)

    def sparse(self, folder, name, size):
        with open(folder / name, "wb") as f:
            f.truncate(size)

    def test_sizes_beyond_32_bits_are_refused_before_any_work(self):
        # StoredSize, FileSize and the installer's positions are signed 32-bit
        # numbers. Sparse files: nothing of them is read before the refusal.
        cases = [  # (what, [(name, size, compressed)], message)
            ("a file of 2 GiB", [("big.bin", 1 << 31, 1)],
             "FILE2: the file {dir}/big.bin is 2,147,483,648 bytes; a packaged file must be smaller than 2 GiB"),
            ("raw blocks over 2 GiB", [("a.bin", 1100 << 20, 0), ("b.bin", 1100 << 20, 0)],
             "The installer would be at least 2,307,231,844 bytes long; an installer must be smaller than 2 GiB"),
        ]
        for what, files, message in cases:
            with self.subTest(what):
                folder = self.tmp / what.replace(" ", "-")
                folder.mkdir()
                lines = []
                for n, (name, size, compressed) in enumerate(files, start=2):
                    self.sparse(folder, name, size)
                    lines.append(f'FILE{n}=%PDEST%,"{name}","{name}",0,0,,,,1,{compressed},0')
                write_setup(folder, [("Paths", ["%PDEST%=C:\\x"]), ("Files", package_records() + lines)])
                out = self.tmp / "big.exe"
                rc, _, err = run("pack", folder, "-o", out)
                self.assertEqual(rc, 1, err)
                self.assertIn(message.format(dir=folder), err)
                self.assertFalse(out.exists())
                self.assertEqual([p.name for p in self.tmp.iterdir() if "partial" in p.name], [])


class EncodingTests(Base):
    """setup.ini in UTF-8 (with or without BOM) or GBK; the installer's script is GBK."""

    SECTIONS = [("LegalText", ["LT0=许可协议：第一行"]),
                ("Paths", ["%SYSNAME%=编码测试", "%PDEST%=%PROGRAMFILES%\\编码测试"]),
                ("Files", package_records() + ['FILE2=%PDEST%\\帮助,"说明.txt","说明.txt",0,0,,,,1,1,0'])]

    def folder(self, name, data):
        folder = self.tmp / name
        folder.mkdir()
        (folder / "说明.txt").write_bytes("说明".encode("gbk"))
        (folder / "setup.ini").write_bytes(data)
        return folder

    def text(self, encoding, bom=b""):
        return bom + "".join(f"[{n}]\r\n" + "".join(l + "\r\n" for l in lines)
                             for n, lines in self.SECTIONS).encode(encoding)

    def test_utf8_with_and_without_bom_and_gbk_give_one_installer(self):
        scripts = []
        for name, data in [("utf8", self.text("utf-8")), ("bom", self.text("utf-8", b"\xef\xbb\xbf")),
                           ("gbk", self.text("gbk"))]:
            with self.subTest(name):
                folder = self.folder(name, data)
                installer, _ = self.pack(folder, name + ".exe", "--strict")
                text = script_text(installer)
                self.assertIn("%SYSNAME%=编码测试\r\n", text)
                self.assertIn('FILE2=%PDEST%\\帮助,"说明.txt","说明.txt"', text)
                scripts.append(text)
                _, model, _ = run("script", folder / "setup.ini", "--json", check=0)
                self.assertEqual(json.loads(model)["LegalText"], ["许可协议：第一行"])
                _, expanded, _ = run("expand", folder / "setup.ini", "%PDEST%", "--root", self.tmp / "m", check=0)
                self.assertEqual(expanded, "C:\\Program Files\\编码测试\n")
        self.assertEqual(scripts[0], scripts[1])
        self.assertEqual(scripts[0], scripts[2])

    def test_text_that_cannot_be_read_names_its_line(self):
        good = self.text("utf-8")
        lines = good.split(b"\r\n")
        cases = [  # (what, bytes, extra arguments, message)
            ("neither", b"\r\n".join(lines[:2] + [b"\xff\xfe" + lines[2]] + lines[3:]), [],
             "setup.ini is neither UTF-8 nor GBK text: line 3 is not UTF-8, and line 2 is not GBK"),
            ("no GBK form", b"\r\n".join(lines[:3] + [lines[3] + "\U0001F600".encode()] + lines[4:]), [],
             "setup.ini line 4: the character U+1F600 has no GBK form"),
            ("BOM then no UTF-8", b"\xef\xbb\xbf" + self.text("gbk"), [],
             "setup.ini line 2 is not UTF-8 text (the file begins with a UTF-8 byte-order mark)"),
            ("forced UTF-8", self.text("gbk"), ["--encoding", "utf-8"], "setup.ini line 2 is not UTF-8 text"),
            ("forced GBK on a BOM", self.text("utf-8", b"\xef\xbb\xbf"), ["--encoding", "gbk"],
             "setup.ini begins with a UTF-8 byte-order mark, but --encoding gbk was given"),
        ]
        for what, data, extra, message in cases:
            with self.subTest(what):
                folder = self.folder(what.replace(" ", "-"), data)
                for command in (["pack", folder, "-o", self.tmp / "x.exe"], ["script", folder / "setup.ini"],
                                ["expand", folder / "setup.ini", "x", "--root", self.tmp / "m"]):
                    rc, _, err = run(*command, *extra)
                    self.assertEqual(rc, 1, err)
                    self.assertIn(message, err)
                self.assertFalse((self.tmp / "x.exe").exists())

    def test_short_gbk_text_that_is_also_utf8_needs_encoding_gbk(self):
        # 说 in GBK (CB B5) is also UTF-8, for U+02F5, which GBK lacks.
        folder = self.folder("short", "[Paths]\r\n%SYSNAME%=说\r\n[Files]\r\n".encode("gbk") +
                             "\r\n".join(package_records()).encode())
        rc, _, err = run("pack", folder, "-o", self.tmp / "x.exe")
        self.assertEqual(rc, 1)
        self.assertIn("line 2: the character U+02F5 has no GBK form", err)
        installer, _ = self.pack(folder, "y.exe", "--encoding", "gbk")
        self.assertIn("%SYSNAME%=说\r\n", script_text(installer))


class NewTests(Base):
    """quill new: a starter setup.ini that packs and installs as it is."""

    def app(self):
        app = self.tmp / "app"
        for name, data in {"bin/app.exe": b"MZ app", "bin/lib.dll": b"lib", "Help Files/说明 1.txt": "说明".encode(),
                           "data,1.bin": bytes(range(256))}.items():
            (app / name).parent.mkdir(parents=True, exist_ok=True)
            (app / name).write_bytes(data)
        return app

    def test_new_script_packs_and_installs_at_once(self):
        app = self.app()
        licence = self.tmp / "licence.txt"
        licence.write_text("演示软件许可协议\n\n  一、缩进的条款。\n")
        _, out, _ = run("new", app, "--name", "演示 程序", "--licence", licence, check=0)
        self.assertIn("main program bin/app.exe", out)
        text = (app / "setup.ini").read_text(encoding="utf-8")
        self.assertTrue(text.startswith("; setup.ini of 演示 程序"))
        self.assertIn('FILE2=%PDEST%\\bin,"bin\\app.exe","app.exe",0,0,,,,1,1,0', text)
        self.assertIn('"%PDEST%\\Help Files","Help Files\\说明 1.txt","说明 1.txt"', text)
        uninstaller = '"<uninstaller>"' in text
        installer, err = self.pack(app, "setup.exe", "--strict")
        self.assertNotIn("warning", err)
        _, model, _ = run("script", app / "setup.ini", "--json", check=0)
        model = json.loads(model)
        self.assertEqual(model["LegalText"], ["演示软件许可协议", "", "  一、缩进的条款。"])
        root = self.tmp / "m"
        _, out, _ = run("install", installer, "--root", root, check=0)
        dest = root / "drive_c" / "Program Files" / "演示 程序"
        for name, data in {"bin/app.exe": b"MZ app", "Help Files/说明 1.txt": "说明".encode(),
                           "data,1.bin": bytes(range(256))}.items():
            self.assertEqual((dest / name).read_bytes(), data, name)
        self.assertTrue(list(root.rglob("Desktop/演示 程序.lnk")))
        self.assertTrue(list(root.rglob("Programs/演示 程序/演示 程序.lnk")))
        self.assertIn('"DisplayIcon"="C:\\\\Program Files\\\\演示 程序\\\\bin\\\\app.exe"', out)
        self.assertEqual('"UninstallString"' in out, uninstaller)

    def test_new_names_the_built_uninstaller(self):
        # The uninstaller is looked for beside the quill program first.
        bin_dir = self.tmp / "bin"
        bin_dir.mkdir()
        shutil.copy(QUILL, bin_dir / "quill")
        (bin_dir / "quill-uninst.exe").write_bytes(b"MZ uninstaller")
        app = self.app()
        proc = subprocess.run([bin_dir / "quill", "new", app, "--name", "演示"], capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        text = (app / "setup.ini").read_text(encoding="utf-8")
        self.assertIn('FILE6=%PDEST%,"<uninstaller>","uninst.exe",0,0,,,,1,1,1', text)
        self.assertIn('"UninstallString",3,"%FILE6%"', text)
        self.assertIn('SHORTCUT3="%SHORTCUT%",0,%FILE6%,"卸载演示",0,1', text)

    def test_new_refuses_what_would_not_install(self):
        app = self.app()
        cases = [  # (what, arguments, message)
            ("forbidden name", ["--name", "a/b"], 'The name "a/b" holds a character that Windows does not allow'),
            ("no such exe", ["--name", "A", "--exe", "bin/none.exe"], "--exe bin/none.exe: there is no such file"),
        ]
        for what, args, message in cases:
            with self.subTest(what):
                rc, _, err = run("new", app, *args)
                self.assertEqual(rc, 1, err)
                self.assertIn(message, err)
                self.assertFalse((app / "setup.ini").exists())
        (app / "bad:name.txt").write_bytes(b"x")
        rc, _, err = run("new", app, "--name", "A")
        self.assertEqual(rc, 1)
        self.assertIn('The file bad:name.txt: the name "bad:name.txt" holds a character', err)
        (app / "bad:name.txt").unlink()
        # Never over an existing script.
        (app / "setup.ini").write_text("mine")
        rc, _, err = run("new", app, "--name", "A")
        self.assertEqual(rc, 1)
        self.assertIn("setup.ini exists already", err)
        self.assertEqual((app / "setup.ini").read_text(), "mine")

    def test_without_a_single_exe_there_are_no_links(self):
        app = self.app()
        (app / "bin" / "tool.exe").write_bytes(b"MZ tool")
        run("new", app, "--name", "A", check=0)
        text = (app / "setup.ini").read_text(encoding="utf-8")
        self.assertNotIn("SHORTCUT1=", text)
        self.assertIn("No main program was named (--exe)", text)
        self.pack(app, "a.exe", "--strict")


class UsageTests(Base):
    def test_version(self):
        _, out, _ = run("--version", check=0)
        self.assertRegex(out, r"^quill \d+\.\d+\.\d+\n$")

    def test_bad_usage_exits_2(self):
        for args in ([], ["nosuch"], ["pack"], ["list", "a", "--offset", "x"], ["install"], ["log"], ["uninstall"]):
            with self.subTest(args=args):
                rc, _, _ = run(*args)
                self.assertEqual(rc, 2)

    def test_empty_machine_root_is_bad_usage(self):
        installer = self.tmp / "x.exe"
        installer.write_bytes(b"x")
        for args in (["install", installer, "--root", ""], ["reg", "--root", ""], ["expand", installer, "x", "--root", ""]):
            with self.subTest(args=args[0]):
                rc, _, err = run(*args)
                self.assertEqual(rc, 2, err)
                self.assertIn("must not be empty", err)

    def test_bad_input_exits_1_with_the_message(self):
        missing = self.tmp / "nope.exe"
        for command in ("list", "verify"):
            rc, _, err = run(command, missing)
            self.assertEqual(rc, 1)
            self.assertIn("Cannot open file", err)
        junk = self.tmp / "junk.exe"
        for length, message in ((0, "data error"), (17, "data error"), (1000, "Stream read error")):
            with self.subTest(length=length):
                junk.write_bytes(b"\0" * (STUB_SIZE + 32) + struct.pack("<i", length) + b"not a gzip member")
                rc, _, err = run("list", junk)
                self.assertEqual((rc, err.strip()), (1, "quill: " + message))

    def test_default_machine_is_in_the_current_folder(self):
        example = self.tmp / "s.ini"
        write_setup(self.tmp, [("Paths", ["%PDEST%=%WINDOWS%\\x"])])
        (self.tmp / "setup.ini").rename(example)
        _, out, _ = run("expand", example, "%PDEST%", cwd=self.tmp, check=0)
        self.assertEqual(out, "C:\\Windows\\x\n")
        self.assertTrue((self.tmp / "quill-machine").is_dir())


class ScriptTests(Base):
    def test_json_model_and_save_round_trip(self):
        examples = pathlib.Path(__file__).resolve().parents[2] / "examples" / "setup.ini"
        _, out, _ = run("script", examples, "--json", check=0)
        model = json.loads(out)
        self.assertEqual(list(model), ["LegalText", "Paths", "Files", "ShortCuts", "Registry", "ShellExecute"])
        self.assertEqual(model["Paths"][0], {"name": "%SYSNAME%", "value": "示例记事本"})
        self.assertEqual(list(model["Files"][2]), ["Key", "Folder", "StoredName", "TargetName", "StoredSize",
                                                   "FileSize", "StoredMD5", "FileMD5", "ReservedText",
                                                   "ReservedFlag", "Compressed", "Group"])
        self.assertEqual(model["Registry"][1]["ValueKind"], 3)
        for compressed in (False, True):
            with self.subTest(compressed=compressed):
                saved = self.tmp / ("saved.gz" if compressed else "saved.ini")
                gz = ["--gz"] if compressed else []
                run("script", examples, "--save", saved, *gz, check=0)
                if compressed:
                    self.assertEqual(saved.read_bytes()[:4], b"\x1f\x8b\x08\x00")
                _, again, _ = run("script", saved, "--json", *gz, check=0)
                self.assertEqual(json.loads(again), model)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--quill", required=True)
    args, rest = parser.parse_known_args()
    QUILL = os.path.abspath(args.quill)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
