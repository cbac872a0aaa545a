#!/usr/bin/env python3
"""The model against tiny fixtures whose rows are written out by hand, so that the model is checked apart
from the program it judges."""

import os
import signal
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import glyphwright_model as model  # noqa: E402

FOLDERS = []  # removed at exit

SIG = b"\x03\x02\x01\x22"
NESTED = b"Q\x00" + SIG + b"\x01\xcc" + SIG + b"\x02ab"  # a record's charset byte in another's face


class Files:
    """A folder of tiny files for one test."""

    def __init__(self, files):
        self.folder = tempfile.TemporaryDirectory()
        FOLDERS.append(self.folder)
        self.root = self.folder.name.encode()
        for path, data in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as out:
                out.write(data)

    def run(self, *argv, stdin=b""):
        return model.run([a.encode() if isinstance(a, str) else a for a in argv], self.root, stdin)


class ScanRows(unittest.TestCase):
    def test_rows_of_tiny_files(self):
        table = [
            (b"x\x00" + SIG + b"\x01A", b"1\tA\tANSI_CHARSET\n"),
            (SIG + b"\x01A", b""),  # a signature at offset 0 has no charset byte
            (b"\x05" + SIG + b"\x05Ar", b"0\tAr\t???\n"),  # cut off by the end
            (b"\x01" + SIG, b"0\t\tDEFAULT_CHARSET\n"),  # not even a length byte
            (b"\xa1" + SIG + b"\x07a\\b\t\x7f\xff ", b"0\ta\\\\b\\x09\\x7f\\xff \tGREEK_CHARSET\n"),
            (b"\x00" + SIG + SIG + b"\x01Z", b"0\t\\x02\\x01\"\tANSI_CHARSET\n4\tZ\t???\n"),
            (NESTED, b"1\t\\xcc\tANSI_CHARSET\n7\tab\tRUSSIAN_CHARSET\n"),
        ]
        for data, rows in table:
            with self.subTest(data=data):
                self.assertEqual(Files({b"f": data}).run("scan", "f").stdout, rows)

    def test_paths_on_rows(self):
        files = Files({b"d/a\tb": b"x\x00" + SIG + b"\x00", b"d/a\\x09b": b"", b"d/B": b"\xff" + SIG + b"\x00"})
        self.assertEqual(files.run("scan", "-r", "d").stdout,
                         b"d/B\t0\t\tOEM_CHARSET\nd/a\\x09b\t1\t\tANSI_CHARSET\n")
        self.assertEqual(files.run("scan", "-r", "--no-filename", "d/").stdout,
                         b"0\t\tOEM_CHARSET\n1\t\tANSI_CHARSET\n")
        self.assertEqual(files.run("scan", "-H", "d/B").stdout, b"d/B\t0\t\tOEM_CHARSET\n")
        self.assertEqual(files.run("scan", "d/B").stdout, b"0\t\tOEM_CHARSET\n")
        self.assertEqual(files.run("scan", "-r", "d/").stdout.split(b"\t")[0], b"d/B")

    def test_walk_order_is_byte_order_depth_first(self):
        rec = b"\x00" + SIG + b"\x00"
        files = Files({b"t/a-b": rec, b"t/a/z": rec, b"t/B": rec, b"t/a.b": rec, b"t/\xc3\xa9": rec, b"t/_": rec})
        shown = [line.split(b"\t")[0] for line in files.run("scan", "-r", "t").stdout.splitlines()]
        self.assertEqual(shown, [b"t/B", b"t/_", b"t/a/z", b"t/a-b", b"t/a.b", b"t/\xc3\xa9"])
        shown = [line.split(b"\t")[0] for line in files.run("scan", "-r", "--include", "a*", "t").stdout.splitlines()]
        self.assertEqual(shown, [b"t/a-b", b"t/a.b"])

    def test_lists(self):
        rec = b"\x00" + SIG + b"\x00"
        files = Files({b"a": rec, b"b": rec, b"list": b"b\na"})
        self.assertEqual(files.run("scan", "--files-from", "list").stdout,
                         b"b\t0\t\tANSI_CHARSET\na\t0\t\tANSI_CHARSET\n")
        self.assertEqual(files.run("scan", "-0", "--files-from", "-", "b", stdin=b"a\0").stdout,
                         b"b\t0\t\tANSI_CHARSET\na\t0\t\tANSI_CHARSET\n")
        self.assertEqual(files.run("scan", "--files-from", "-", "-").exit_code, 2)


# Three records: ANSI Arial at 1, OEM "\xff" at 12, ANSI "a\b" at 19.
SELECTABLE = b"." + b"\x00" + SIG + b"\x05Arial" + b"\xff" + SIG + b"\x01\xff" + b"\x00" + SIG + b"\x03a\\b"


class ScanAnswers(unittest.TestCase):
    def test_selections(self):
        files = Files({b"f": SELECTABLE})
        table = [
            (["--charset", "ansi_charset"], b"1\tArial\tANSI_CHARSET\n19\ta\\\\b\tANSI_CHARSET\n"),
            (["--charset", "0xFF", "--charset", "2"], b"12\t\\xff\tOEM_CHARSET\n"),
            (["--charset", "ALL", "--skip-face", "Arial", "--skip-face", "\\xff"], b"19\ta\\\\b\tANSI_CHARSET\n"),
            (["--face", "a\\\\b", "--face", "\\xff"], b"12\t\\xff\tOEM_CHARSET\n19\ta\\\\b\tANSI_CHARSET\n"),
            (["--charset", "SYMBOL_CHARSET"], b""),
        ]
        for options, rows in table:
            with self.subTest(options=options):
                self.assertEqual(files.run("scan", *options, "f").stdout, rows)
        for options in (["--charset", "ANSI"], ["--charset", "256"], ["--face", "\\q"]):
            self.assertEqual(files.run("scan", *options, "f").exit_code, 2)

    def test_counts_and_lists(self):
        files = Files({b"d/a": SELECTABLE, b"d/b": b"no records", b"d/c\td": b"\x00" + SIG + b"\x00"})
        table = [
            (["-c", "d/a"], b"3\n"),
            (["-c", "-H", "d/a"], b"d/a\t3\n"),
            (["-c", "-r", "d"], b"d/a\t3\nd/c\\x09d\t1\n"),
            (["-c", "--include-zero", "--charset", "255", "-r", "d"], b"d/a\t1\nd/b\t0\nd/c\\x09d\t0\n"),
            (["-c", "--no-filename", "d/a", "d/b", "d/a"], b"3\n3\n"),
            (["-l", "-r", "d"], b"d/a\nd/c\\x09d\n"),
            (["-l", "d/b"], b""),
            (["-L", "--charset", "OEM_CHARSET", "-r", "d"], b"d/b\nd/c\\x09d\n"),
            (["-l", "-Z", "-r", "d"], b"d/a\0d/c\td\0"),
            (["-c", "-Z", "-r", "d"], b"d/a\x003\nd/c\td\x001\n"),
            (["-Z", "--face", "", "-r", "d"], b"d/c\td\x000\t\tANSI_CHARSET\n"),
            (["-Z", "--face", "", "d/c\td"], b"0\t\tANSI_CHARSET\n"),
        ]
        for options, out in table:
            with self.subTest(options=options):
                self.assertEqual(files.run("scan", *options).stdout, out)
        missing = files.run("scan", "-l", "d/a", "missing")
        self.assertEqual((missing.stdout, missing.exit_code, missing.failures), (b"d/a\n", 2, [b"missing"]))

    def test_walks_steered(self):
        rec = b"\x00" + SIG + b"\x00"
        files = Files({b"t/a": rec, b"t/s/b": rec, b"t/s/u/c": rec, b"t/x/d": rec, b"e": rec})
        table = [
            (["-l", "-r", "--max-depth", "1", "t"], b"t/a\n"),
            (["-l", "-r", "--max-depth", "2", "t"], b"t/a\nt/s/b\nt/x/d\n"),
            (["-l", "-r", "--max-depth", "0", "t", "e"], b"e\n"),
            (["-l", "-r", "--exclude-dir", "s", "t"], b"t/a\nt/x/d\n"),
            (["-l", "-r", "--exclude-dir", "t", "--exclude-dir", "?", "t"], b"t/a\n"),
        ]
        for options, out in table:
            with self.subTest(options=options):
                self.assertEqual(files.run("scan", *options).stdout, out)
        here = model.run([b"scan", b"-r", b"--exclude-dir", b"u"], os.path.join(files.root, b"t"))
        self.assertEqual(here.stdout, b"a\t0\t\tANSI_CHARSET\ns/b\t0\t\tANSI_CHARSET\nx/d\t0\t\tANSI_CHARSET\n")
        for options in (["--include", "a", "e"], ["--exclude-dir", "s", "e"], ["--max-depth", "1", "e"],
                        ["-r", "--max-depth", "-1", "t"], ["-r", "--max-depth", "x", "t"], []):
            self.assertEqual(files.run("scan", *options).exit_code, 2)

    def test_json(self):
        files = Files({b"\xff.bin": b"\x00" + SIG + b"\x02\xc3\xa9" + b"\x05" + SIG + b"\x01\xe9"})
        scan = files.run("scan", "--json", "--charset", "0", b"\xff.bin")
        self.assertEqual(scan.json, [
            {"type": "record", "path": {"bytes": "/y5iaW4="}, "offset": 0, "face": {"text": "\u00e9"},
             "charset": "ANSI_CHARSET", "byte": 0},
            {"type": "summary", "files": 1, "files_failed": 0, "files_not_done": 0, "records": 1}])
        rewrite = files.run("rewrite", "--json", "--from", "0", "--to", "2", b"\xff.bin", "missing")
        self.assertEqual(rewrite.json[1], {"type": "record", "path": {"bytes": "/y5iaW4="}, "offset": 8,
                                           "face": {"bytes": "6Q=="}, "charset": None, "byte": 5, "old": 5,
                                           "new": 5, "changed": False})
        self.assertEqual(rewrite.json[2], {"type": "summary", "dry_run": False, "rewritten": 1, "already_set": 0,
                                           "skipped": 0, "files_failed": 1, "files_not_done": 0})
        self.assertFalse(rewrite.summary_on_stderr)
        for options in (["-c"], ["-l"], ["-L"], ["-Z"]):
            self.assertEqual(files.run("scan", "--json", *options, b"\xff.bin").exit_code, 2)
        printed = b'{"type":"record","path":{"text":"a\\u00e9"},"offset":1,"changed":true}\n'
        self.assertEqual(model.read_json_lines(printed),
                         [{"type": ("str", "record"), "path": ("text", b"a\xc3\xa9"), "offset": ("int", 1),
                           "changed": ("bool", True)}])
        for bad in (b'{"a":1}', b'{"path":{"text":"\\ud800"}}\n', b'{"path":{"bytes":"!!"}}\n', b"{\n"):
            with self.assertRaises(ValueError):
                model.read_json_lines(bad)


class Rewrite(unittest.TestCase):
    def test_rows_as_they_stand_afterwards(self):
        files = Files({b"f": NESTED})
        run = files.run("rewrite", "--from", "ALL", "--to", "0xEE", "f")
        self.assertEqual(run.stdout, b"1\t\\xee\tEASTEUROPE_CHARSET\n7\tab\tEASTEUROPE_CHARSET\n")
        self.assertEqual(run.counts.figures(), (2, 0, 0, 0))
        self.assertEqual(list(run.contents.values()), [b"Q\xee" + SIG + b"\x01\xee" + SIG + b"\x02ab"])
        changed = files.run("rewrite", "--from", "russian_charset", "--to", "0", "--changed", "f")
        self.assertEqual(changed.stdout, b"7\tab\tRUSSIAN_CHARSET\tANSI_CHARSET\n")
        self.assertEqual(changed.counts.figures(), (1, 0, 0, 0))

    def test_selections(self):
        data = b"." + b"\x00" + SIG + b"\x05Arial" + b"\xcc" + SIG + b"\x05Arial" + b"\x00" + SIG + b"\x03a\\b"
        files = Files({b"f": data})
        table = [
            (["--from", "0", "--to", "204"], (2, 0, 0, 0)),
            (["--from", "ANSI_charset", "--to", "0xcc", "--face", "Arial"], (1, 0, 0, 0)),
            (["--from", "ALL", "--to", "0xCC", "--skip-face", "a\\\\b"], (1, 1, 0, 0)),
            (["--from", "ALL", "--to", "0", "--face", "a\\\\b", "--face", "Arial"], (1, 2, 0, 0)),
            (["--from", "204", "--to", "204"], (0, 1, 0, 0)),
        ]
        for options, figures in table:
            with self.subTest(options=options):
                run = files.run("rewrite", *options, "f")
                self.assertEqual(run.exit_code, 0)
                self.assertEqual(run.counts.figures(), figures)
        self.assertEqual(files.run("rewrite", "--from", "ALL", "--to", "0xccc", "f").exit_code, 2)
        self.assertEqual(files.run("rewrite", "--from", "ALL", "--to", "ALL", "f").exit_code, 2)
        self.assertEqual(files.run("rewrite", "--from", "ALL", "--to", "0", "--charset", "0", "f").exit_code, 2)

    def test_a_file_met_twice(self):
        files = Files({b"f": b"." + b"\x00" + SIG + b"\x01A" + b"\x01" + SIG + b"\x00"})
        run = files.run("rewrite", "--from", "ALL", "--to", "2", "--changed", "f", "f")
        self.assertEqual(run.stdout,
                         b"f\t1\tA\tANSI_CHARSET\tSYMBOL_CHARSET\nf\t8\t\tDEFAULT_CHARSET\tSYMBOL_CHARSET\n")
        self.assertEqual(run.counts.figures(), (2, 2, 0, 0))
        dry = files.run("rewrite", "--dry-run", "--from", "ALL", "--to", "2", "--changed", "f", "f")
        self.assertEqual((dry.stdout, dry.counts.figures()), (run.stdout, run.counts.figures()))

    def test_failures_and_summary_words(self):
        files = Files({b"f": b"\x00" + SIG + b"\x00", b"d/g": b""})
        run = files.run("rewrite", "--from", "ALL", "--to", "1", "f", "missing", "d")
        self.assertEqual((run.exit_code, run.counts.figures()), (1, (1, 0, 0, 2)))
        self.assertEqual(model.summary_words(run.counts), (1, "record", 0, 0, 2, "files"))
        line = b"glyphwright-cli: 1 record rewritten, 0 already set, 0 skipped, 2 files failed\n"
        self.assertEqual(model.parse_summary(line), (1, "record", 0, 0, 2, "files"))


class CutShort(unittest.TestCase):
    """A run that took its first k sights: its rows, figures and files, and the files a failed output names."""

    def setUp(self):
        # a changes at 1 (21 bytes of rows), b at 0 (20 bytes), c has no ANSI record (9 bytes).
        self.files = Files({b"a": b"x\x00" + SIG + b"\x01A", b"b": b"\x00" + SIG + b"\x00",
                            b"c": b"\x05" + SIG + b"\x00"})

    def named(self, *paths_and_words):
        words = {"none": b": rewritten, but its rows were not written",
                 "part": b": rewritten, but only part of its rows were written"}
        return [b"glyphwright-cli: " + p + words[w] for p, w in zip(paths_and_words[::2], paths_and_words[1::2])]

    def test_the_first_sights(self):
        run = self.files.run("rewrite", "--from", "0", "--to", "2", "a", "b", "c")
        cut = model.CutShort(run, 1)
        self.assertEqual((cut.stdout, cut.figures, cut.left), (b"a\t1\tA\tSYMBOL_CHARSET\n", (1, 0, 0, 0), 2))
        self.assertEqual(list(cut.contents.values()), [b"x\x02" + SIG + b"\x01A"])
        self.assertEqual(model.CutShort(run, 0).stdout, b"")
        self.assertEqual(model.CutShort(run, 3).stdout, run.stdout)
        self.assertEqual(model.CutShort(run, 3).summary_object(False, 0)["rewritten"], 2)

    def test_files_named_by_what_reached_the_reader(self):
        run = self.files.run("rewrite", "--from", "0", "--to", "2", "a", "b", "c")
        table = [(0, self.named(b"a", "none", b"b", "none")), (1, self.named(b"a", "part", b"b", "none")),
                 (21, self.named(b"b", "none")), (22, self.named(b"b", "part")), (41, []), (50, [])]
        for delivered, named in table:
            with self.subTest(delivered=delivered):
                self.assertEqual(model.untold(run, 3, delivered), named)
        self.assertEqual(model.untold(run, 1, 0), self.named(b"a", "none"))
        dry = self.files.run("rewrite", "--dry-run", "--from", "0", "--to", "2", "a", "b", "c")
        self.assertEqual(model.untold(dry, 3, 0), [])

    def test_json_lines_named_whole_or_in_part(self):
        run = self.files.run("rewrite", "--json", "--from", "0", "--to", "2", "a", "b", "c")
        self.assertEqual(model.untold(run, 3, 1), self.named(b"b", "none"))
        self.assertEqual(model.untold(run, 3, 1, partial=True), self.named(b"b", "part"))
        self.assertEqual(model.untold(run, 3, 0, partial=True), self.named(b"a", "part", b"b", "none"))

    def test_words_of_an_interrupt(self):
        self.assertEqual([model.interrupted_status(s) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)],
                         [130, 143, 129])
        self.assertEqual(model.interrupted_line(signal.SIGTERM), b"glyphwright-cli: interrupted (SIGTERM): the files "
                         b"begun were finished, no other was begun")
        head = b"glyphwright-cli: 2 records rewritten, 1 already set, 0 skipped, 1 file failed"
        self.assertEqual(model.parse_ended_summary(head + b", 1 file not done"),
                         ((2, "records", 1, 0, 1, "file"), 1))
        self.assertEqual(model.parse_ended_summary(head), ((2, "records", 1, 0, 1, "file"), None))
        for bad in (head + b", 2 file not done", head + b", 1 files not done", head + b" ", b"x" + head):
            self.assertIsNone(model.parse_ended_summary(bad))


class Codecs(unittest.TestCase):
    def test_face_escape_and_back(self):
        for face in (b"", b"Arial", b"a\\b", b"\x00\x1f\x7f\x80\xff", b"\\x41"):
            self.assertEqual(model.unescape_face(model.escape_face(face)), face)
        self.assertEqual(model.escape_face(b"\\x41"), b"\\\\x41")

    def test_paths(self):
        self.assertEqual(model.escape_path(b"a\tb\\c\x7f\xc3\xa9"), b"a\\x09b\\\\c\\x7f\xc3\xa9")
        self.assertEqual(model.escape_path(b"t\\sub\\a", windows=True), b"t\\sub\\a")
        self.assertEqual(model.escape_path(b"a<b\x1f", windows=True), b"a<3C>b<1F>")

    def test_charsets(self):
        table = [("ansi_charset", 0), ("0x0A", 10), ("0xcc", 204), ("255", 255), ("Mac_Charset", 77)]
        for text, byte in table:
            self.assertEqual(model.parse_charset(text, allow_all=False), byte)
        for text in ("256", "0x100", "-1", "ANSI", ""):
            with self.assertRaises(model.UsageError):
                model.parse_charset(text, allow_all=True)

    def test_windows_lists(self):
        for data in (b"a\r\nb\r\n", b"\xef\xbb\xbfa\r\nb", b"\xff\xfe" + "a\r\nb\r\n".encode("utf-16-le")):
            self.assertEqual(model.read_list(data, null=False, windows=True), [b"a", b"b"])


class Globs(unittest.TestCase):
    """The shell patterns of --include and its kin, each case worked out by hand from the documented rules:
    pattern, name, whether it matches on POSIX, and on Windows (letter case ignored)."""

    CASES = [
        ("*.dfm", "form.dfm", True, True), ("*.dfm", "form.DFM", False, True), ("*.dfm", "form.dfm.bak", False, False),
        ("*", "", True, True), ("*", ".hidden", True, True), (".*", ".hidden", True, True),
        ("*.bin", ".x.bin", True, True),
        ("?.txt", "\u00e9.txt", True, True), ("??", "\u00e9", False, False),
        (b"?", b"\xff", True, True), (b"\xff*", b"\xff\xfe", True, True),
        (b"?\xff.bin", b"\xc3\xa9\xff.bin", True, True),
        ("a*b*c", "aXbYbZc", True, True), ("a*b*c", "aXbYbZ", False, False),
        ("*a*a*a*b", "a" * 40, False, False),
        ("[a-c]x", "bx", True, True), ("[a-c]x", "Bx", False, True), ("[A-C]x", "bx", False, True),
        ("[!a-c]x", "bx", False, False), ("[!a-c]x", "dx", True, True), ("[!a-c]x", "Bx", True, False),
        ("[^a-c]x", "dx", True, True), ("[^a-c]x", "bx", False, False),
        ("[]]", "]", True, True), ("[!]]", "a", True, True), ("[!]]", "]", False, False),
        ("[a-]", "-", True, True), ("[a-]", "b", False, False), ("[-a]", "-", True, True),
        ("[]-a]", "^", True, True), ("[]-a]", "b", False, False),
        ("[\u00e9]", "\u00e9", True, True), ("[a-z]", "\u00e9", False, False),
        ("[\u00e0-\u00ff]", "\u00e9", True, True), ("[\u00e0-\u00ff]", "\u00c9", False, True),
        ("[[:digit:]]*", "7up", True, True), ("[[:alpha:]]*", "7up", False, False),
        ("[![:digit:]]*", "a1", True, True), ("[![:digit:]]*", "1a", False, False),
        ("[[:upper:]]", "q", False, True), ("[[:lower:]]", "Q", False, True),
        ("[[:alpha:][:digit:]_]", "_", True, True), ("[[:space:]]", "\t", True, True),
        ("[[:xdigit:]][[:punct:]]", "f.", True, True), ("[[:xdigit:]]", "g", False, False),
        ("[", "[", True, True), ("[ab", "[ab", True, True), ("[ab", "a", False, False),
        ("\\*", "*", True, True), ("\\*", "a", False, False), ("\\[a]", "[a]", True, True),
        ("\\[a]", "a", False, False), ("\\a", "a", True, True), ("\\X", "x", False, True),
        ("[\\]]", "]", True, True), ("[\\!a]", "!", True, True), ("[\\!a]", "b", False, False),
        ("[a\\-c]", "-", True, True), ("[a\\-c]", "b", False, False), ("[\\a-c]", "b", True, True),
        ("a\\", "a\\", True, True),
        # The name alone: it holds no '/', so no pattern with one matches.
        ("t/*.bin", "x.bin", False, False), ("*/", "x", False, False),
    ]

    def test_cases(self):
        for pattern, name, posix, windows in self.CASES:
            pattern = pattern if isinstance(pattern, bytes) else pattern.encode()
            name = name if isinstance(name, bytes) else name.encode()
            with self.subTest(pattern=pattern, name=name):
                self.assertEqual(model.glob_matches(name, [pattern]), posix)
                self.assertEqual(model.glob_matches(name, [pattern], windows=True), windows)


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        for folder in FOLDERS:
            folder.cleanup()
