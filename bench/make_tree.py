#!/usr/bin/env python3
"""Generates the package folders the install and pack benchmarks run on.

Every byte comes from a seeded generator, so two runs (or two machines) get
the same trees. Each folder holds setup.ini (GBK, CR LF) and the files it
names, ready for `quill pack DIR -o OUT.exe`.

  install  about 300 MB: one 200 MB file, 1,840 small files in 61 folders
           (one of them holding 600 files), 60 already compressed files of
           1 MB that travel raw (Compressed 0)
  pack     many mid-size files (64 KB to 1 MB), all compressed
  rss      one 1 GiB compressible file
  many     20,000 small files (about 100 MB) in 290 folders two levels deep,
           as a large application with its libraries and translations

Usage: make_tree.py KIND OUTDIR [--scale F]
"""
import argparse
import pathlib
import random
import sys

SYSNAME = "基准测试软件"
MIB = 1 << 20

WORDS = (
    "installer package folder record block member deflate inflate window "
    "registry shortcut program desktop license 安装 程序 文件 目录 注册表 "
    "the of and to in is for on with as by at from this that value key "
    "data error stream read write create open close path system user"
).split()


class Source:
    """Text-like and structured-binary content with realistic compressibility."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        words = [w.encode("gbk") for w in WORDS]
        # A pool of a few MiB of "prose" mixed with table-like binary runs;
        # files are cut from it at random places, so deflate sees text that
        # compresses about 3:1 rather than one repeated pattern.
        parts = []
        size = 0
        while size < 4 * MIB:
            if self.rng.random() < 0.8:
                line = b" ".join(self.rng.choice(words) for _ in range(self.rng.randint(4, 16)))
                line += b"\r\n"
            else:
                n = self.rng.randint(16, 256)
                base = self.rng.randint(0, 1 << 20)
                line = b"".join((base + i * self.rng.randint(1, 8)).to_bytes(4, "little")
                                for i in range(n // 4))
            parts.append(line)
            size += len(line)
        self.pool = b"".join(parts)

    def compressible(self, size):
        out = bytearray()
        while len(out) < size:
            start = self.rng.randrange(0, len(self.pool) - 65536)
            out += self.pool[start:start + self.rng.randint(4096, 65536)]
        return bytes(out[:size])

    def incompressible(self, size):
        return self.rng.randbytes(size)


class Tree:
    def __init__(self, root):
        self.root = pathlib.Path(root)
        self.files = []  # (folder text, stored name, target name, compressed)

    def add(self, rel_dir, name, data, compressed=True):
        path = self.root / rel_dir.replace("\\", "/") / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        stored = (rel_dir + "\\" + name) if rel_dir else name
        folder = "%PDEST%" + ("\\" + rel_dir if rel_dir else "")
        self.files.append((folder, stored, name, compressed))

    def add_big(self, rel_dir, name, size, source, piece=8 * MIB):
        """A large file written piece by piece, never whole in memory."""
        path = self.root / rel_dir.replace("\\", "/") / name
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path, "wb") as out:
            left = size
            while left > 0:
                n = min(piece, left)
                out.write(source.compressible(n))
                left -= n
        self.files.append(("%PDEST%\\" + rel_dir, rel_dir + "\\" + name, name, True))

    def write_script(self):
        lines = [
            "[LegalText]",
            "LT0=" + SYSNAME + " 许可协议",
            "[Paths]",
            "%SYSNAME%=" + SYSNAME,
            "%PDEST%=%PROGRAMFILES%\\" + SYSNAME,
            "%SHORTCUT%=" + SYSNAME,
            "[Files]",
            'FILE0=%NULL%,"setup.exe","setup.exe",364544,364544,,,,1,0,0',
            'FILE1=%NULL%,"setup.ini","setup.ini",0,0,,,,1,0,0',
        ]
        for i, (folder, stored, target, compressed) in enumerate(self.files, start=2):
            lines.append('FILE%d=%s,"%s","%s",0,0,,,,1,%d,0'
                         % (i, folder, stored, target, 1 if compressed else 0))
        lines += ["[ShortCuts]", "[Registry]", "[ShellExecute]"]
        text = "\r\n".join(lines) + "\r\n"
        (self.root / "setup.ini").write_bytes(text.encode("gbk"))


def small_size(rng):
    # Mostly a few KB, some tens of KB: the per-file costs dominate.
    return int(min(256 * 1024, rng.lognormvariate(9.3, 1.1)))


def make_install(tree, scale):
    src = Source(1)
    rng = random.Random(2)
    tree.add_big("data", "大文件.bin", int(200 * MIB * scale), src)
    # One folder as crowded as a real resource folder, then 99 ordinary ones.
    for i in range(int(600 * scale)):
        tree.add("res\\icons", "icon%04d.dat" % i, src.compressible(small_size(rng)))
    for i in range(int(1240 * scale)):
        tree.add("lib\\m%02d" % (i % 60), "模块%04d.txt" % i, src.compressible(small_size(rng)))
    for i in range(int(60 * scale)):
        tree.add("media", "clip%02d.zip" % i, src.incompressible(MIB), compressed=False)


def make_pack(tree, scale):
    src = Source(3)
    rng = random.Random(4)
    for i in range(int(300 * scale)):
        size = rng.randint(64 * 1024, MIB)
        tree.add("parts\\p%02d" % (i % 20), "part%04d.bin" % i, src.compressible(size))


def make_rss(tree, scale):
    tree.add_big("data", "huge.bin", int(1024 * MIB * scale), Source(5))


def make_many(tree, scale):
    src = Source(6)
    rng = random.Random(7)
    for i in range(int(20000 * scale)):
        # Mostly a few KB; a text-like mix compresses about 3:1.
        size = int(min(64 * 1024, rng.lognormvariate(8.0, 1.0)))
        folder = "lib\\p%02d\\m%d" % (i // 10 % 25, i % 10) if i % 5 else "share\\tr\\l%02d" % (i // 5 % 40)
        tree.add(folder, "f%05d.dat" % i, src.compressible(size))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["install", "pack", "rss", "many"])
    parser.add_argument("outdir")
    parser.add_argument("--scale", type=float, default=1.0, help="shrink or grow every count and size")
    args = parser.parse_args()
    out = pathlib.Path(args.outdir)
    if out.exists() and any(out.iterdir()):
        sys.exit("make_tree.py: %s is not empty" % out)
    tree = Tree(out)
    {"install": make_install, "pack": make_pack, "rss": make_rss, "many": make_many}[args.kind](tree, args.scale)
    tree.write_script()


if __name__ == "__main__":
    main()
