#!/usr/bin/env python3
"""glyphwright-cli held to the model: random cases from seeds, and targeted cases for known faults.

    differential.py --cli PATH [--wine] [--seed N] [--count N] [--fixed] [--case NAME] [--list]

Each random case builds a tree from its seed, asks the model what must happen, runs the program, and
compares stdout byte for byte, the summary's figures, the exit status and every byte of every file; a
rewrite with an undo log is then undone and every byte must be back. A failing case prints its seed, a
command to run it again and the first difference.
"""

import argparse
import os
import random
import resource
import shlex
import stat
import subprocess
import sys
import tempfile
import traceback

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import glyphwright_model as model  # noqa: E402
from glyphwright_model import font_records  # noqa: E402

FIXED_SEEDS = range(1, 201)
WINE_FIXED_SEEDS = range(1, 9)
RUN_TIMEOUT_SECONDS = 120
SKIPPED_STATUS = 77  # what CTest is told a skipped case exits with
SMALL_ADDRESS_SPACE = 1 << 30  # for the cases of limits: an allocation that grows without bound fails soon
KIB, MIB = 1024, 1024 * 1024
DEFAULT_SLICE = 256 * KIB
BLOCK_BORDER = 64 * KIB
SIG = model.SIGNATURE

CHARSET_POOL = [0, 1, 2, 77, 128, 161, 177, 186, 204, 222, 238, 255, 5, 0x22, 0xCC, 0x41, 0x5C]
FACE_POOL = [b"Arial", b"MS Sans Serif", b"Tahoma", b"arial", b"a\\b", b"\xc0\xf0\xe8\xe0\xeb", b"x\ty", b"",
             b"Courier New", b"\x7f\x80", b"Face"]
# Names that sort differently as bytes and as text, and odd bytes.
POSIX_NAMES = [b"a.bin", b"B.bin", b"b.dat", b"_u.bin", b"a-b.bin", b"a.b.bin", b"ab.bin", "\u00e9.bin".encode(),
               b"z.bin", b"\xff\xfe.bin", b"a\tb.bin", b"a\\x09b.bin", b"back\\slash.bin", b"new\nline.bin",
               b"sp ace.bin", b".hidden.bin", b"Z.dat", b"\x7f.bin", b"x.res", b"a*b.bin", b"[ab].bin", b"-.bin",
               b"\xc3\xa9\xff.bin", b"7.dat", b"\xc3\x89.BIN"]
POSIX_FOLDERS = [b"sub", b"Sub2", "s\u00e9".encode(), b"a", b"sub.d", b".d", b"[s]"]
WINE_NAMES = [b"a.bin", b"b.dat", b"_u.bin", b"a-b.bin", b"ab.bin", b"z.bin", b"x.res", b"a.b.bin", b"Q.BIN",
              b"[ab].bin", b"7.dat", b".hidden.bin"]
WINE_FOLDERS = [b"sub", b"a", b"sub.d", b"S2"]
# Whole globs, and pieces that make others: every documented form (negated sets with ! and ^, ranges,
# classes, escapes, a ']' or '-' as a member, a '[' that no ']' closes), on names that tell them apart.
GLOBS = [b"*.bin", b"*.dat", b"a*", b"?.*", b"*.res", b"[ab]*", b"[!ab]*", b"[^a-c]*.bin", b"[a-c]*",
         b"[[:upper:]]*", b"[[:alpha:]]*", b"[![:alnum:]]*", b"*[[:digit:][:punct:]]*", b"a\\*b.bin", b"\\[ab].bin",
         b"[[]ab].bin", b".*", b"*.BIN", b"[]a]*", b"[a-]*", b"[-_]*", b"[ab", b"*\\.bin", b"\\a*", b"sub/*.bin"]
GLOB_PIECES = [b"*", b"*", b"?", b"a", b"b", b".", b"bin", b"[ab]", b"[!ab]", b"[^a-c]", b"[a-c]", b"[A-Z]",
               b"[!a-z]", b"[[:upper:]]", b"[[:lower:]]", b"[[:alpha:]]", b"[![:alpha:]]", b"[[:digit:][:punct:]]",
               b"[[:space:]]", b"[[:cntrl:]]", b"[]a]", b"[a-]", b"\\*", b"\\?", b"\\[", b"\\a", b"\\.", b"[\\]a]",
               b"[", b"/"]
POSIX_GLOB_PIECES = [b"\\\\", b"\xc3\xa9", b"[\xc3\xa9]", b"[\xc3\xa0-\xc3\xbf]", b"\xff", b"[[:print:]]"]
SLICE_SIZES = [None, 1, 7, 64, 4096, 65536]
SLICES_AT_MOST = 4096
# With --without-met-twice-and-nested, no case has a file met twice or a record inside another: the shapes
# of faults mended apart from the options that answer, select and steer, so that those stand out.
SHAPES = {"met_twice": True, "nested": True}
# With --quiet, every scan answers with -q instead, the rest of each case as its seed makes it.
ANSWERS = {"quiet": False}


# --- the program --------------------------------------------------------------------------------------

class Program:
    def __init__(self, cli, wine):
        self.cli = os.path.abspath(cli)
        self.wine = wine
        with open(self.cli, "rb") as binary:
            # Under AddressSanitizer a small address space ends the program before it starts.
            binary_text = binary.read()
            self.sanitized = b"__asan_init" in binary_text or b"__tsan_init" in binary_text
        self.env = dict(os.environ)
        if wine:
            self.env.setdefault("WINEDEBUG", "-all")
            self.env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(os.path.dirname(self.cli)),
                                                           "wineprefix"))
            # A server started by a case would inherit its output pipes and keep the case waiting: start
            # one first, with its services up, on no pipe of ours.
            subprocess.run("wineserver -p && %s cmd /c exit" % shlex.quote(wine), shell=True, env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def command(self, argv):
        return ([self.wine, self.cli] if self.wine else [self.cli]) + list(argv)

    def run(self, argv, cwd, stdin=b"", slice_size=None, limit_memory=False, stdout_path=None):
        env = dict(self.env)
        if slice_size is not None:
            env["GLYPHWRIGHT_SLICE_SIZE"] = str(slice_size)
        preexec = None
        if limit_memory:
            def preexec():
                resource.setrlimit(resource.RLIMIT_AS, (SMALL_ADDRESS_SPACE, SMALL_ADDRESS_SPACE))
        try:
            if stdout_path:
                with open(stdout_path, "wb") as out:
                    done = subprocess.run(self.command(argv), cwd=cwd, input=stdin, stdout=out,
                                          stderr=subprocess.PIPE, env=env, timeout=RUN_TIMEOUT_SECONDS,
                                          preexec_fn=preexec)
            else:
                done = subprocess.run(self.command(argv), cwd=cwd, input=stdin, capture_output=True, env=env,
                                      timeout=RUN_TIMEOUT_SECONDS, preexec_fn=preexec)
            return done.returncode, done.stdout or b"", done.stderr
        except subprocess.TimeoutExpired as timeout:
            return "timeout", timeout.stdout or b"", timeout.stderr or b""


# --- files ------------------------------------------------------------------------------------------------

def record(rng, charset=None, face=None, length=None):
    charset = rng.choice(CHARSET_POOL) if charset is None else charset
    face = rng.choice(FACE_POOL) if face is None else face
    return font_records.record_bytes(charset, face, length)


plant = font_records.plant  # cut off at the end of the buffer, which makes cut-off records too


def filler(rng, size):
    kind = rng.random()
    if kind < 0.4:
        return bytearray(rng.randbytes(size))
    if kind < 0.7:
        return bytearray(size)
    return bytearray((b"object Form1: TForm1 Font.Name = 'Tahoma' " * (size // 40 + 1))[:size])


def nested_records(rng):
    """A record whose charset byte lies in another's face, and one whose charset byte ends a signature."""
    inner = record(rng, face=rng.choice([b"ab", b"Arial"]))
    outer_face_len = rng.choice([len(inner) + 1, len(inner) - 3, 1])
    outer = bytes([rng.choice(CHARSET_POOL)]) + SIG + bytes([outer_face_len]) + b"\xcc" + inner[1:]
    chained = bytes([rng.choice(CHARSET_POOL)]) + SIG + SIG + b"\x02xy"
    return rng.choice([outer, chained, b"Q\x00" + SIG + b"\x01\xcc" + SIG + b"\x02ab"])


def nested(rng):
    return nested_records(rng) if SHAPES["nested"] else record(rng)


def content(rng, kind, slice_size):
    if kind == "empty":
        return b""
    if kind == "tiny":
        pieces = [rng.choice([b"", b"x", SIG + b"\x01A"])]  # a signature at offset 0 is no record
        for _ in range(rng.randint(0, 3)):
            pieces.append(rng.choice([record(rng), nested(rng), b"\x00" * rng.randint(0, 3)]))
        tail = rng.choice([b"", record(rng)[:rng.randint(1, 8)], b"\x01" + SIG])
        return b"".join(pieces) + tail
    if kind == "dense":
        count = rng.choice([2000, 5000, 30000, 60000])  # 60,000: rows past half the output chunk in one slice
        unit = bytes([rng.choice([0, rng.choice(CHARSET_POOL)])]) + SIG + b"\x04Face"
        return b"\x00" + unit * count
    sizes = {"plain": rng.randint(50, 6000), "border": BLOCK_BORDER + rng.randint(-40, 40),
             "slice": max(1, (slice_size or DEFAULT_SLICE) * rng.randint(2, 4) + rng.randint(-20, 20)),
             "big": rng.randint(2, 4) * MIB + rng.randint(0, 999)}
    size = sizes[kind]
    buf = filler(rng, size)
    borders = {"border": [BLOCK_BORDER], "slice": [(slice_size or DEFAULT_SLICE) * k for k in range(1, 5)],
               "big": [DEFAULT_SLICE * k for k in range(1, size // DEFAULT_SLICE + 1)]}.get(kind, [])
    for border in borders:
        plant(buf, max(1, border - rng.randint(0, 14)), record(rng))
    for _ in range(rng.randint(0, 12 if kind != "big" else 40)):
        plant(buf, rng.randint(1, max(1, size - 1)), rng.choice([record(rng), record(rng), nested(rng)]))
    if rng.random() < 0.3:
        plant(buf, max(0, size - rng.randint(1, 9)), record(rng))  # cut off by the end
    return bytes(buf)


def content_kind(rng, budget):
    kinds = ["empty", "tiny", "tiny", "plain", "plain", "plain", "border", "slice", "dense", "dense"]
    if budget["big"] > 0:
        kinds.append("big")
    kind = rng.choice(kinds)
    if kind in ("big", "dense", "slice"):
        if budget["big"] <= 0:
            return "plain"
        budget["big"] -= 1
    return kind


def build_tree(rng, root, wine, slice_size):
    """A tree under root/t; returns the regular files' paths (from root) in creation order."""
    names = WINE_NAMES if wine else POSIX_NAMES
    folders = WINE_FOLDERS if wine else POSIX_FOLDERS
    budget = {"big": 1 if rng.random() < 0.4 else 0}
    files = []

    def fill(folder, depth):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name in rng.sample(names, rng.randint(0, 5)):
            path = os.path.join(folder, name)
            with open(os.path.join(root, path), "wb") as out:
                out.write(content(rng, content_kind(rng, budget), slice_size))
            files.append(path)
        if depth < 2:
            for sub in rng.sample(folders, rng.randint(0, 2)):
                fill(os.path.join(folder, sub), depth + 1)

    fill(b"t", 0)
    if not wine and files:
        specials = rng.sample(["link", "dirlink", "dangling", "hardlink", "fifo"], rng.randint(0, 3))
        if not SHAPES["met_twice"] and "hardlink" in specials:
            specials.remove("hardlink")
        target = rng.choice(files)
        for special in specials:
            where = os.path.join(root, b"t", b"s-" + special.encode())
            if special == "link":
                os.symlink(os.path.basename(target) if os.path.dirname(target) == b"t" else b"../" + target, where)
            elif special == "dirlink":
                os.symlink(b".", where)
            elif special == "dangling":
                os.symlink(b"nowhere", where)
            elif special == "hardlink":
                os.link(os.path.join(root, target), where)
                files.append(os.path.join(b"t", b"s-hardlink"))
            elif special == "fifo":
                os.mkfifo(where)
    return files


def snapshot(root):
    """path -> (identity, bytes) of every regular file under root, links not followed."""
    found = {}
    for folder, dirs, names in os.walk(root):
        for name in names:
            full = os.path.join(folder, name)
            info = os.lstat(full)
            if stat.S_ISREG(info.st_mode):
                with open(full, "rb") as data:
                    found[os.path.relpath(full, root)] = ((info.st_dev, info.st_ino), data.read())
    return found


# --- command lines ----------------------------------------------------------------------------------------

def charset_text(rng, byte):
    name = model.CHARSET_NAMES.get(byte)
    pick = rng.random()
    if name and pick < 0.5:
        return "".join(c.lower() if rng.random() < 0.5 else c for c in name).encode()
    if pick < 0.75:
        return str(byte).encode()
    digits = "%02x" % byte
    return b"0x" + (digits.upper() if rng.random() < 0.5 else digits).encode()


def output_options(rng, command):
    """How the run answers: rows, counts, lists, NUL after paths, JSON."""
    argv = []
    if command == b"scan":
        for _ in range(rng.choice([0, 0, 1, 2])):
            charset = b"ALL" if rng.random() < 0.15 else charset_text(rng, rng.choice(CHARSET_POOL))
            argv += [b"--charset", charset]
        for option in (b"--face", b"--skip-face"):
            if rng.random() < 0.15:
                argv += [option, model.escape_face(rng.choice(FACE_POOL))]
        answer = rng.choice(["rows", "rows", "count", "list", "list-without", "json"])
        argv += {"rows": [], "json": [b"--json"], "count": [rng.choice([b"-c", b"--count"])],
                 "list": [rng.choice([b"-l", b"--files-with-records"])],
                 "list-without": [rng.choice([b"-L", b"--files-without-records"])]}[answer]
        if answer == "count" and rng.random() < 0.4:
            argv.append(b"--include-zero")
        if ANSWERS["quiet"]:
            answers = {b"--json", b"-c", b"--count", b"-l", b"--files-with-records", b"-L",
                       b"--files-without-records", b"--include-zero"}
            argv = [a for a in argv if a not in answers] + [rng.choice([b"-q", b"--quiet"])]
            answer = "quiet"
    else:
        answer = "json" if rng.random() < 0.2 else "rows"
        if answer == "json":
            argv.append(b"--json")
    if answer != "json" and rng.random() < 0.25:
        argv.append(rng.choice([b"-Z", b"--null"]))
    return argv


def random_glob(rng, wine):
    if rng.random() < 0.5:
        return rng.choice(GLOBS)
    pieces = GLOB_PIECES + ([] if wine else POSIX_GLOB_PIECES)
    return b"".join(rng.choice(pieces) for _ in range(rng.randint(1, 4)))


def walk_steering(rng, wine):
    argv = []
    for _ in range(rng.choice([0, 0, 1, 2])):
        argv += [rng.choice([b"--include", b"--exclude"]), random_glob(rng, wine)]
    if rng.random() < 0.2:
        folders = WINE_FOLDERS if wine else POSIX_FOLDERS
        argv += [b"--exclude-dir", rng.choice(folders + [b"s*", b"S*", b"[!s]*", b"[[:upper:]]*", b"\\[s]",
                                                         random_glob(rng, wine)])]
    if rng.random() < 0.2:
        argv += [b"--max-depth", str(rng.choice([0, 1, 1, 2, 3])).encode()]
    return argv


def command_line(rng, root, files, wine):
    """argv, stdin, slice size, undo log and the folder to run in of one random case."""
    argv = [rng.choice([b"scan", b"rewrite", b"rewrite"])]
    stdin = b""
    cwd = root
    mode = rng.choice(["walk", "walk", "files", "mixed", "list", "here"] if not wine else
                      ["walk", "files", "mixed", "here"])
    operands = []
    regular = files
    if mode in ("walk", "mixed", "here"):
        argv.append(b"-r")
        argv += walk_steering(rng, wine)
    if mode in ("walk", "mixed"):
        operands.append(rng.choice([b"t", b"t/", b"./t"] if not wine else [b"t"]))
    if mode == "here":
        cwd = os.path.join(root, b"t")  # -r alone walks the current folder; the log is kept outside it
    if mode == "mixed" and not SHAPES["met_twice"]:
        mode = "walk"  # a file operand inside the walked folder is met twice
    if mode in ("files", "mixed") and regular:
        operands += rng.sample(regular, rng.randint(1, min(4, len(regular))))
        if rng.random() < 0.4 and SHAPES["met_twice"]:
            operands.append(rng.choice(operands))  # a file given twice
    if mode == "files" and not regular:
        operands.append(b"t/missing.bin")
    rng.shuffle(operands)
    if rng.random() < 0.1 and mode != "here":
        operands.insert(rng.randint(0, len(operands)), b"t/missing.bin")
    if rng.random() < 0.1 and not wine and b"-r" not in argv:
        operands.append(b"t")  # a folder without -r
    if not wine and rng.random() < 0.1 and mode != "here":
        fifo = os.path.join(root, b"fifo-operand")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        operands.append(b"fifo-operand")
    if mode == "list":
        null = rng.random() < 0.5
        entries = rng.sample(regular, rng.randint(0, len(regular))) if regular else []
        if entries and rng.random() < 0.4 and SHAPES["met_twice"]:
            entries.append(rng.choice(entries))  # a list naming a file twice
        if not null:
            entries = [e for e in entries if b"\n" not in e]
        listing = b"".join(e + (b"\0" if null else b"\n") for e in entries)
        if listing and rng.random() < 0.3:
            listing = listing[:-1]  # no separator after the last entry
        if null:
            argv.append(rng.choice([b"-0", b"--null-list"]))
        if rng.random() < 0.5:
            argv += [b"--files-from", b"-"]
            stdin = listing
        else:
            with open(os.path.join(root, b"list"), "wb") as out:
                out.write(listing)
            argv += [b"--files-from", b"list"]
    pick = rng.random()
    argv += [b"-H"] if pick < 0.25 else [b"--no-filename"] if pick < 0.35 else []
    if rng.random() < 0.6:
        argv += [rng.choice([b"-j", b"--threads"]), str(rng.randint(1, 33)).encode()]
    argv += output_options(rng, argv[0])
    undo_log = None
    if argv[0] == b"rewrite":
        argv += [b"--from", b"ALL" if rng.random() < 0.35 else charset_text(rng, rng.choice(CHARSET_POOL))]
        argv += [b"--to", charset_text(rng, rng.choice(CHARSET_POOL))]
        for option in (b"--face", b"--skip-face"):
            if rng.random() < 0.25:
                for face in rng.sample(FACE_POOL, rng.randint(1, 2)):
                    argv += [option, model.escape_face(face)]
        if rng.random() < 0.4:
            argv.append(b"--changed")
        if rng.random() < 0.25:
            argv.append(b"--dry-run")
        elif rng.random() < 0.6:
            undo_log = b"../undo.log" if mode == "here" else b"undo.log"
            argv += [b"--undo-log", undo_log]
    argv.append(b"--")
    argv += operands
    return argv, stdin, undo_log, cwd


# --- comparing ----------------------------------------------------------------------------------------------

def first_difference(what, expected, actual):
    exp_lines, act_lines = expected.split(b"\n"), actual.split(b"\n")
    for i, (e, a) in enumerate(zip(exp_lines, act_lines)):
        if e != a:
            return "%s line %d: expected %r, got %r (%d lines expected, %d got)" % (
                what, i + 1, e, a, len(exp_lines) - 1, len(act_lines) - 1)
    shorter = min(len(exp_lines), len(act_lines))
    extra = (exp_lines if len(exp_lines) > shorter else act_lines)[shorter - 1:shorter + 1]
    return "%s: expected %d lines, got %d; first lines past the shorter: %r" % (
        what, len(exp_lines) - 1, len(act_lines) - 1, extra)


def byte_difference(path, expected, actual):
    if len(expected) != len(actual):
        return "%r: length %d expected, %d got" % (path, len(expected), len(actual))
    at = next(i for i in range(len(expected)) if expected[i] != actual[i])
    changed = sum(1 for e, a in zip(expected, actual) if e != a)
    return "%r: byte %d expected 0x%02x, got 0x%02x (%d bytes differ)" % (path, at, expected[at], actual[at],
                                                                           changed)


def compare_files(before, expected_contents, root, label):
    problems = []
    after = snapshot(root)
    for path, (identity, old) in before.items():
        want = expected_contents.get(identity, old)
        got = after.get(path, (None, None))[1]
        if got is None:
            problems.append("%s: %r is gone" % (label, path))
        elif got != want:
            problems.append(label + ": " + byte_difference(path, want, got))
    return problems


def json_difference(expected_objects, out):
    """The first difference between the objects the model expects and the lines the program printed."""
    try:
        got = model.read_json_lines(out)
    except ValueError as error:  # json's own errors are ValueErrors too
        return "stdout is not JSON Lines: %s: %r" % (error, out[:300])
    want = model.strict_objects(expected_objects)
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g:
            return "stdout JSON line %d: expected %r, got %r" % (i + 1, w, g)
    if len(want) != len(got):
        return "stdout JSON: expected %d objects, got %d" % (len(want), len(got))
    return None


def check_run(program, argv, root, stdin=b"", slice_size=None, undo_log=None, limit_memory=False, cwd=None):
    """Every difference between the program and the model for one command line run in cwd (root unless
    given); every file under root is compared."""
    cwd = cwd or root
    before = snapshot(root)
    expected = model.run(argv, cwd, stdin, windows=program.wine)
    code, out, err = program.run(argv, cwd, stdin, slice_size, limit_memory)
    return compare_outcome(program, expected, before, root, code, out, err, undo_log, cwd)


def compare_outcome(program, expected, before, root, code, out, err, undo_log=None, cwd=None):
    """Every difference between what the model expects of a whole run and what the program did."""
    cwd = cwd or root
    problems = []
    if code != expected.exit_code:
        problems.append("exit status: expected %s, got %s; stderr: %r" % (expected.exit_code, code, err[-600:]))
    if expected.json is not None:
        difference = json_difference(expected.json, out)
        if difference:
            problems.append(difference)
    elif out != expected.stdout:
        problems.append(first_difference("stdout", expected.stdout, out))
    for failure in expected.failures:
        if b"glyphwright-cli: " + model.escape_path(failure, program.wine) + b": " not in err:
            problems.append("stderr names no failure of %r: %r" % (failure, err[-300:]))
    got = model.parse_summary(err)
    if expected.summary_on_stderr:
        want = model.summary_words(expected.counts)
        if got != want:
            problems.append("summary: expected %s, got %s (%r)" % (want, got, err.split(b"\n")[-2:]))
    elif got is not None:
        problems.append("summary: expected none on stderr, got %s" % (got,))
    problems += compare_files(before, expected.contents, root, "after the run")
    if undo_log and expected.exit_code != model.EXIT_USAGE:
        problems += undo_restores(program, undo_log, cwd, before, root)
    return problems


def undo_restores(program, undo_log, cwd, before, root):
    code, out, err = program.run([b"undo", undo_log], cwd)
    problems = []
    if code != model.EXIT_DONE:
        problems.append("undo: exit status expected 0, got %s; stderr: %r" % (code, err[-600:]))
    return problems + compare_files(before, {}, root, "after undo")


def random_case(seed, wine):
    """(root, argv, stdin, slice size, undo log, cwd) of the case of this seed, built in a new folder."""
    rng = random.Random(seed)
    root = tempfile.mkdtemp(prefix="gw-model-%d-" % seed).encode()
    slice_size = rng.choice(SLICE_SIZES)
    files = build_tree(rng, root, wine, slice_size)
    total = sum(os.path.getsize(os.path.join(root, f)) for f in files)
    if slice_size is not None and slice_size * SLICES_AT_MOST < total:
        slice_size = 4096 if 4096 * SLICES_AT_MOST >= total else None  # a million slices take minutes
    argv, stdin, undo_log, cwd = command_line(rng, root, files, wine)
    return root, argv, stdin, slice_size, undo_log, cwd


def rerun_hint(args, seed):
    shapes = " --without-met-twice-and-nested" if args.without_met_twice_and_nested else ""
    shapes += " --quiet" if args.quiet else ""
    return "%s --cli %s%s%s --seed %d --count 1" % (sys.argv[0], args.cli, (" --wine=" + args.wine) if args.wine else "", shapes,
                                                   seed)


def run_seed(program, args, seed):
    root, argv, stdin, slice_size, undo_log, cwd = random_case(seed, args.wine)
    # A big file that one thread scans goes through mappings or by reads, whatever this machine prefers.
    mappings = "always" if seed % 2 else "never"
    program.env["GLYPHWRIGHT_MAPPINGS"] = mappings
    try:
        problems = check_run(program, argv, root, stdin, slice_size, undo_log, cwd=cwd)
    finally:
        if not args.keep:
            subprocess.run(["rm", "-rf", root])
    if problems:
        env = "GLYPHWRIGHT_MAPPINGS=%s " % mappings
        env += "GLYPHWRIGHT_SLICE_SIZE=%s " % slice_size if slice_size else ""
        shown = " ".join(shlex.quote(model.escape_path(a).decode("utf-8", "backslashreplace")) for a in argv)
        where = " (in t)" if cwd != root else ""
        print("FAIL seed %d: %sglyphwright-cli %s%s%s" % (seed, env, shown, " (list on stdin)" if stdin else "",
                                                          where))
        print("  rerun: " + rerun_hint(args, seed) + " --keep")
        for problem in problems[:4]:
            print("  " + problem)
        return problem_kind(problems[0])
    return True


def problem_kind(problem):
    """What a first difference is about, to tally a long run's failures."""
    for kind in ("stdout", "summary", "exit status", "after the run", "after undo", "undo", "stderr"):
        if problem.startswith(kind):
            return kind
    return "other"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli")
    parser.add_argument("--wine", nargs="?", const="wine", default=None, metavar="COMMAND",
                        help="run the Windows companion under this (by default wine)")
    parser.add_argument("--seed", type=int)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--fixed", action="store_true", help="the seeded set CI runs")
    parser.add_argument("--case", action="append", default=[], help="a targeted case (see --list)")
    parser.add_argument("--list", action="store_true", help="list the targeted cases")
    parser.add_argument("--keep", action="store_true", help="keep the case's folder")
    parser.add_argument("--endings", action="store_true",
                        help="the seeds of runs cut short: an interrupt, a failed output")
    parser.add_argument("--without-met-twice-and-nested", action="store_true",
                        help="random cases without a file met twice or a record inside another")
    parser.add_argument("--quiet", action="store_true", help="random cases whose scans answer with -q")
    args = parser.parse_args()
    if args.without_met_twice_and_nested:
        SHAPES.update(met_twice=False, nested=False)
    ANSWERS["quiet"] = args.quiet
    import endings  # here, since these build on this module
    import targeted_cases
    if args.list:
        print("\n".join(targeted_cases.names(args.wine)))
        return 0
    if not args.cli:
        parser.error("--cli PATH is needed")
    program = Program(args.cli, args.wine)
    failed = 0
    ran = 0
    skipped = 0
    for name in args.case:
        ran += 1
        held = targeted_cases.run(name, program, args.keep)
        if held is None:
            skipped += 1
        elif not held:
            failed += 1
    seeds = []
    if args.fixed and args.endings:
        seeds = list(endings.FIXED_SEEDS)
    elif args.fixed:
        seeds = list(WINE_FIXED_SEEDS if args.wine else FIXED_SEEDS)
    elif args.seed is not None:
        seeds = list(range(args.seed, args.seed + args.count))
    elif not args.case:
        seeds = list(range(1, 1 + args.count))
    kinds = {}
    for seed in seeds:
        ran += 1
        try:
            held = (endings.run_seed(program, seed, args.keep) or "ending") if args.endings else \
                run_seed(program, args, seed)
        except Exception:  # a fault of the test itself: name the seed, go on with the next
            print("FAIL seed %d: the case could not be built or compared\n  rerun: %s" % (seed, rerun_hint(args, seed)))
            traceback.print_exc(file=sys.stdout)
            held = "the test itself"
        if held is not True:
            failed += 1
            kinds[held] = kinds.get(held, 0) + 1
    if kinds:
        tally = sorted(kinds.items(), key=lambda kind: -kind[1])
        print("first differences: " + ", ".join("%s %d" % (kind, count) for kind, count in tally))
    print("%d of %d cases failed%s" % (failed, ran, ", %d skipped" % skipped if skipped else ""))
    if failed:
        return 1
    return SKIPPED_STATUS if ran and skipped == ran else 0


if __name__ == "__main__":
    sys.exit(main())
