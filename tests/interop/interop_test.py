#!/usr/bin/env python3
"""Interop checks of the package format against tools that no one here wrote.

- Every archive vantorel-pack writes passes Info-ZIP `unzip -t`, 7-Zip `7z t`
  and Python's zipfile with the package password, each entry byte-identical to
  its source file.
- Archives written by Info-ZIP `zip -P` (at -9 and -0, with folder entries)
  are read entry for entry by our reader.
- The archive copied out of a packaged executable equals the appended archive,
  for lengths that are and are not a multiple of the 10240-byte copy chunk,
  for the ELF runtime natively and for a PE under Wine.
- The packer's theme commands: the sorted list of theme names, and preview
  pictures that Python's zlib reads as well-formed PNG files.
"""
import argparse
import struct
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

ARGS = None
CHUNK = 10240


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def make_app(root):
    """A small but varied application folder; returns {relative path: bytes}."""
    rng = random.Random(1234)
    files = {
        "index.html": b"<!doctype html><html><body><!--template:parts/menu.html-->Hello</body></html>\n",
        "parts/menu.html": b"<nav>menu</nav>\n",
        "js/app.js": b"function f(x){return x*2}\n" * 400,
        "css/site.css": b"body { color: #333 }\n" * 100,
        "media/noise.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
        "media/empty.dat": b"",
        "deep/a/b/c/d.txt": b"deep\r\nfile\r\n",
        "caf\u00e9 menu.html": "<p>caf\u00e9</p>".encode("utf-8"),
        "Mixed Case.HTML": b"<b>x</b>",
    }
    for rel, data in files.items():
        path = os.path.join(root, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "empty-folder"))
    return files


CONFIG = b"[Vantorel]\r\nAppTitle=Interop\r\nIndexPage=app/index.html\r\nRootDirName=app\r\n"


class PackerOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vt-interop-")
        cls.app = os.path.join(cls.tmp, "app")
        os.makedirs(cls.app)
        cls.files = make_app(cls.app)
        with open(os.path.join(cls.app, "vt-config"), "wb") as f:
            f.write(CONFIG)
        cls.package = os.path.join(cls.tmp, "packaged")
        r = run([ARGS.packer, cls.app, "-o", cls.package, "--runtime", ARGS.selfextract, "--quiet"])
        if r.returncode != 0:
            raise AssertionError("packer failed: " + r.stderr.decode())
        cls.zip = os.path.join(cls.tmp, "archive.zip")
        r = run([ARGS.packer, "--extract-archive", cls.package, "-o", cls.zip])
        if r.returncode != 0:
            raise AssertionError("extract failed: " + r.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_appended_archive_is_the_tail_of_the_package(self):
        runtime = read(ARGS.selfextract)
        package = read(self.package)
        self.assertEqual(package[: len(runtime)], runtime)
        self.assertEqual(package[len(runtime):], read(self.zip))

    def test_unzip_tests_every_entry(self):
        r = run(["unzip", "-t", "-P", ARGS.password, self.zip])
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
        self.assertIn(b"No errors detected", r.stdout)

    def test_7z_tests_every_entry(self):
        r = run(["7z", "t", "-p" + ARGS.password, self.zip])
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
        self.assertIn(b"Everything is Ok", r.stdout)

    def test_python_zipfile_reads_each_entry_byte_identical(self):
        with zipfile.ZipFile(self.zip) as z:
            z.setpassword(ARGS.password.encode())
            names = z.namelist()
            self.assertEqual(names[-1], "vt-config")
            self.assertEqual(z.read("vt-config"), CONFIG)
            for rel, data in self.files.items():
                with self.subTest(entry=rel):
                    self.assertEqual(z.read("app/" + rel), data)
            self.assertIn("app/empty-folder/", names)
            self.assertNotIn("app/vt-config", names)  # the configuration is never served as a page
            for info in z.infolist():
                with self.subTest(layout=info.filename):
                    self.assertTrue(info.flag_bits & 1, "encrypted")
                    self.assertEqual(info.extra, b"")
                    self.assertEqual(info.create_version, 0x15 & 0xFF)
                    if info.filename == "vt-config":
                        self.assertEqual(info.external_attr, 0)
                    elif info.filename.endswith("/"):
                        self.assertEqual(info.compress_type, zipfile.ZIP_STORED)
                        self.assertEqual(info.external_attr, 0x10)
                    else:
                        self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                        self.assertEqual(info.external_attr, 0x20)

    def test_inspect_lists_entries_and_configuration(self):
        r = run([ARGS.packer, "--inspect", self.package])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        out = r.stdout.decode()
        self.assertIn("app/js/app.js", out)
        self.assertIn("AppTitle = Interop", out)

    def test_packer_refuses_a_runtime_that_already_carries_an_archive(self):
        out = os.path.join(self.tmp, "twice")
        r = run([ARGS.packer, self.app, "-o", out, "--runtime", self.package, "--quiet"])
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"already carries an application archive", r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_packer_errors_are_one_line_and_leave_no_output(self):
        cases = [
            ("missing folder", [os.path.join(self.tmp, "nope"), "-o", os.path.join(self.tmp, "o1")], b"application folder not found"),
            ("missing runtime", [self.app, "-o", os.path.join(self.tmp, "o2"), "--runtime", os.path.join(self.tmp, "nort")], b"runtime not found"),
            ("unwritable output", [self.app, "-o", os.path.join(self.tmp, "no-such-dir", "o3")], b"output folder not found"),
        ]
        for name, extra, message in cases:
            with self.subTest(name):
                args = [ARGS.packer] + extra
                if "--runtime" not in extra:
                    args += ["--runtime", ARGS.selfextract]
                r = run(args + ["--quiet"])
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        leftovers = [n for n in os.listdir(self.tmp) if ".vtpack-" in n]
        self.assertEqual(leftovers, [])

    @unittest.skipIf(os.geteuid() == 0, "root reads every file")
    def test_unreadable_file_is_reported(self):
        app = os.path.join(self.tmp, "locked-app")
        shutil.copytree(self.app, app)
        locked = os.path.join(app, "js", "app.js")
        os.chmod(locked, 0)
        out = os.path.join(self.tmp, "locked-out")
        r = run([ARGS.packer, app, "-o", out, "--runtime", ARGS.selfextract, "--quiet"])
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"Cannot open file", r.stderr)
        self.assertFalse(os.path.exists(out))


class InfoZipArchives(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-infozip-")
        self.src = os.path.join(self.tmp, "site")
        os.makedirs(self.src)
        self.files = make_app(self.src)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def check_level(self, level):
        zpath = os.path.join(self.tmp, "z%s.zip" % level)
        r = run(["zip", "-r", "-q", level, "-P", ARGS.password, zpath, "site"], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = os.path.join(self.tmp, "out" + level)
        r = run([ARGS.zipcat, zpath, ARGS.password, out])
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
        lines = r.stdout.decode().splitlines()
        self.assertIn("ok site/empty-folder/", lines)
        for rel, data in self.files.items():
            with self.subTest(level=level, entry=rel):
                with open(os.path.join(out, "site", *rel.split("/")), "rb") as f:
                    self.assertEqual(f.read(), data)

    def test_deflated_level_9(self):
        self.check_level("-9")

    def test_stored_level_0(self):
        self.check_level("-0")

    def test_wrong_password_fails_every_file_entry(self):
        zpath = os.path.join(self.tmp, "z.zip")
        run(["zip", "-r", "-q", "-9", "-P", ARGS.password, zpath, "site"], cwd=self.tmp)
        r = run([ARGS.zipcat, zpath, "not-the-password", os.path.join(self.tmp, "bad")])
        self.assertEqual(r.returncode, 1)
        fails = [l for l in r.stdout.decode().splitlines() if l.startswith("FAIL ")]
        # Every non-empty file fails; a stored empty entry can pass the check byte by chance.
        self.assertGreaterEqual(len(fails), len([d for d in self.files.values() if d]) - 1)


def read_png(data):
    """(width, height, colour type, rows of RGBA bytes) of a PNG with filter-0 rows; checks every CRC."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature"
    at, header, idat, types = 8, None, b"", []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), "CRC of %r" % kind
        types.append(kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert types[0] == b"IHDR" and types[-1] == b"IEND", types
    width, height, depth, colour = header[:4]
    assert depth == 8
    raw = zlib.decompress(idat)
    stride = 1 + 4 * width
    assert len(raw) == stride * height
    rows = [raw[y * stride:(y + 1) * stride] for y in range(height)]
    assert all(r[0] == 0 for r in rows), "filter 0 rows"
    return width, height, colour, [r[1:] for r in rows]


class PackerThemeCommands(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-themes-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_themes_lists_every_name_sorted(self):
        r = run([ARGS.packer, "--themes"])
        self.assertEqual(r.returncode, 0, r.stderr)
        names = r.stdout.decode().splitlines()
        self.assertEqual(len(names), 34)
        self.assertEqual(names, sorted(names, key=str.lower))
        self.assertEqual(names[0], "Amakrits")
        self.assertEqual(names[-1], "Yellow Graphite")
        for name in ("Windows", "Carbon", "khaki", "sepia", "Smokey Quartz Kamri"):
            self.assertIn(name, names)

    def test_preview_is_a_png_of_the_asked_size(self):
        for name, size, expected in [("carbon", ["--size", "200x120"], (200, 120)),
                                     ("SKY", [], (400, 240)),
                                     ("Smokey Quartz Kamri", ["--size", "123x77"], (123, 77))]:
            with self.subTest(name):
                out = os.path.join(self.tmp, "p.png")
                r = run([ARGS.packer, "--theme-preview", name, "-o", out] + size)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                width, height, colour, rows = read_png(read(out))
                self.assertEqual((width, height, colour), expected + (6,))
                colours = {bytes(row[i:i + 4]) for row in rows for i in range(0, len(row), 4)}
                self.assertGreater(len(colours), 4, "a picture, not a blank")
        # Another theme gives another picture; the file is replaced.
        out = os.path.join(self.tmp, "p.png")
        carbon = os.path.join(self.tmp, "carbon.png")
        run([ARGS.packer, "--theme-preview", "Carbon", "-o", carbon, "--size", "200x120"])
        run([ARGS.packer, "--theme-preview", "Sky", "-o", out, "--size", "200x120"])
        self.assertNotEqual(read_png(read(carbon))[3], read_png(read(out))[3])
        self.assertEqual([n for n in os.listdir(self.tmp) if ".vtpack-" in n], [])

    def test_preview_errors_write_nothing(self):
        out = os.path.join(self.tmp, "x.png")
        cases = [
            ("native look", ["Windows"], 'vantorel-pack: Not available "Windows" preview.'),
            ("native look, other case", ["wINDOWS"], 'vantorel-pack: Not available "Windows" preview.'),
            ("unknown theme", ["Carbon X"], "vantorel-pack: Style 'Carbon X' not found"),
            ("empty name", [""], "vantorel-pack: Style '' not found"),
        ]
        for bad in ["0x120", "200x0", "200", "200x", "x120", "-5x5", "20.5x10", "200x120x3", "9000x10", "abc"]:
            cases.append(("size " + bad, ["Carbon", "--size", bad], "vantorel-pack: --size needs WIDTHxHEIGHT"))
        for what, extra, message in cases:
            with self.subTest(what):
                r = run([ARGS.packer, "--theme-preview"] + extra[:1] + ["-o", out] + extra[1:])
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, b"")
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                if what.startswith("size "):
                    self.assertTrue(lines[0].startswith(message), lines[0])
                    self.assertIn('(got "%s")' % extra[2], lines[0])
                else:
                    self.assertEqual(lines[0], message)
                self.assertFalse(os.path.exists(out))
        r = run([ARGS.packer, "--theme-preview", "Carbon"])
        self.assertEqual((r.returncode, r.stderr), (1, b"vantorel-pack: --theme-preview needs -o FILE\n"))
        # A failure leaves an existing file as it was.
        with open(out, "wb") as f:
            f.write(b"old")
        r = run([ARGS.packer, "--theme-preview", "Nope", "-o", out])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(read(out), b"old")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["x.png"])


def padded_zip(path, target_len):
    """A valid ZIP whose total length is exactly target_len (padding via the archive comment)."""
    def build(comment):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a/data.bin", bytes(random.Random(7).getrandbits(8) for _ in range(30000)))
            z.comment = comment
    build(b"")
    base = os.path.getsize(path)
    if target_len is not None:
        assert target_len >= base and target_len - base < 65536
        build(b"x" * (target_len - base))
    return read(path)


class SelfExtraction(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-selfx-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def extract_with(self, runtime, wine, target_len):
        archive = padded_zip(os.path.join(self.tmp, "a.zip"), target_len)
        ext = ".exe" if wine else ""
        exe = os.path.join(self.tmp, "packaged%s" % ext)
        with open(exe, "wb") as f:
            f.write(read(runtime) + archive)
        os.chmod(exe, 0o755)
        out = os.path.join(self.tmp, "copy-%d.zip" % len(archive))
        cmd = ([ARGS.wine_run] if wine else []) + [exe, out]
        r = run(cmd, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
        self.assertEqual(read(out), archive)
        positions = [int(l.split()[1]) for l in r.stdout.decode().splitlines() if l.startswith("pos ")]
        expected = list(range(CHUNK, len(archive), CHUNK))
        if not expected or expected[-1] != len(archive):
            expected.append(len(archive))
        self.assertEqual(positions, expected)
        return archive

    def check_runtime(self, runtime, wine):
        a = self.extract_with(runtime, wine, 5 * CHUNK)
        self.assertEqual(len(a) % CHUNK, 0)
        b = self.extract_with(runtime, wine, 5 * CHUNK + 4520)
        self.assertNotEqual(len(b) % CHUNK, 0)
        # Without an archive: the message, exit code 0, nothing written.
        out = os.path.join(self.tmp, "none.zip")
        bare = os.path.join(self.tmp, "bare" + (".exe" if wine else ""))
        shutil.copy(runtime, bare)
        r = run(([ARGS.wine_run] if wine else []) + [bare, out], timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"message: Error: This is not a valid Windows application", r.stdout)
        self.assertFalse(os.path.exists(out))

    def test_elf_runtime(self):
        self.check_runtime(ARGS.selfextract, wine=False)

    def test_pe_runtime_under_wine(self):
        if not ARGS.win_selfextract:
            self.skipTest("no Windows build given")
        self.check_runtime(ARGS.win_selfextract, wine=True)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--packer", required=True)
    p.add_argument("--selfextract", required=True)
    p.add_argument("--zipcat", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--win-selfextract")
    p.add_argument("--wine-run")
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
