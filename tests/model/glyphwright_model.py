"""A reference of glyphwright-cli written from its README and man page alone.

It shares nothing with the program: given a command line and the files as they stand, it says what the
companion must print (stdout, byte for byte), what its summary must count, its exit status and every byte
of every file afterwards. It reads the tree itself (lstat, scandir) and never writes.

Where the documents leave a case open, the choice made is one named constant below (CHOICES).
"""

import base64
import json
import os
import re
import signal
import stat
import sys

import code_pages
import name_globs

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import font_records  # noqa: E402

PROGRAM = b"glyphwright-cli"
SIGNATURE = font_records.SIGNATURE
LENGTH_AT = font_records.LENGTH_AT

EXIT_DONE, EXIT_FAILED, EXIT_USAGE = 0, 1, 2
# scan's, as grep's: a record selected (with -L: a file listed), none, or trouble.
EXIT_SELECTED, EXIT_NONE_SELECTED, EXIT_SCAN_TROUBLE = 0, 1, 2

CHARSET_NAMES = {
    0: "ANSI_CHARSET", 1: "DEFAULT_CHARSET", 2: "SYMBOL_CHARSET", 128: "SHIFTJIS_CHARSET",
    129: "HANGEUL_CHARSET", 134: "GB2312_CHARSET", 136: "CHINESEBIG5_CHARSET", 255: "OEM_CHARSET",
    130: "JOHAB_CHARSET", 177: "HEBREW_CHARSET", 178: "ARABIC_CHARSET", 161: "GREEK_CHARSET",
    162: "TURKISH_CHARSET", 163: "VIETNAMESE_CHARSET", 222: "THAI_CHARSET", 238: "EASTEUROPE_CHARSET",
    204: "RUSSIAN_CHARSET", 77: "MAC_CHARSET", 186: "BALTIC_CHARSET",
}
UNNAMED = "???"
ALL = "ALL"

# The open cases of the documents, decided once.
CHOICES = {
    # A signature that ends the file (no length byte) is a record with an empty face: the part of its face
    # the file holds is nothing.
    "record_without_length_byte_listed": True,
    # The dry run prints and counts exactly what the rewrite would: a file met twice sees, on its second
    # sight, the bytes the first sight would have left.
    "dry_run_replays_earlier_sights": True,
    # Symbolic links met in a walk are left out silently, as the other special files are.
    "walk_link_reported": False,
    # The JSON summary of scan counts as "files" the sights read without failing.
    "json_files_are_those_done": True,
    # A JSON record names its path whether or not the rows would carry it.
    "json_path_always": True,
    # A run cut short whose listed files were all begun may leave ", 0 files not done" out of its summary
    # line, as a whole run's line has none; the documents show the words only with files left.
    "zero_not_done_may_be_left_out": True,
    # A rewrite whose --json output failed may give its summary on stderr as the line, or not at all: the
    # documents say only that the summary comes last.
    "json_summary_after_failed_output_optional": True,
}


class UsageError(Exception):
    pass


# --- charsets -------------------------------------------------------------------------------------------

def charset_name(byte):
    return CHARSET_NAMES.get(byte, UNNAMED)


def parse_charset(text, allow_all):
    """A name in any letter case, ALL (for --from), decimal 0..255 or 0xHH."""
    upper = text.upper()
    if upper == ALL:
        if not allow_all:
            raise UsageError("ALL is only for --from")
        return ALL
    for byte, name in CHARSET_NAMES.items():
        if name == upper:
            return byte
    if re.fullmatch(r"0x[0-9a-fA-F]{1,2}", text):  # as documented: 0x, then hex digits in any case
        return int(text, 16)
    if re.fullmatch(r"[0-9]{1,3}", text) and int(text) <= 255:
        return int(text)
    raise UsageError("not a charset: " + text)


# --- escaping: each codec beside its inverse -----------------------------------------------------------

def escape_face(face):
    out = bytearray()
    for byte in face:
        if byte == 0x5C:
            out += b"\\\\"
        elif 0x20 <= byte <= 0x7E:
            out.append(byte)
        else:
            out += b"\\x%02x" % byte
    return bytes(out)


def unescape_face(text):
    """The bytes a face written as scan prints it stands for (--face); None if it is not such a form."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] != 0x5C:
            out.append(text[i])
            i += 1
        elif text[i + 1:i + 2] == b"\\":
            out.append(0x5C)
            i += 2
        elif re.fullmatch(rb"x[0-9a-fA-F]{2}", text[i + 1:i + 4]):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            return None
    return bytes(out)


def escape_path(path, windows=False):
    """Bytes below 0x20 and 0x7F as \\xHH; on POSIX a backslash as \\\\ so that a shown path decodes to one
    name. On Windows the backslash separates folders and names hold no control bytes or '<', so those bytes
    and '<' show as <HH> and the backslash stays."""
    out = bytearray()
    for byte in path:
        if windows and (byte < 0x20 or byte == 0x7F or byte == 0x3C):
            out += b"<%02X>" % byte
        elif byte < 0x20 or byte == 0x7F:
            out += b"\\x%02x" % byte
        elif byte == 0x5C and not windows:
            out += b"\\\\"
        else:
            out.append(byte)
    return bytes(out)


# --- records ----------------------------------------------------------------------------------------------

def find_records(data):
    """Offsets of the charset bytes of every record, ascending (the reference scan)."""
    return [c for c in font_records.record_offsets(data)
            if c + LENGTH_AT < len(data) or CHOICES["record_without_length_byte_listed"]]


record_face = font_records.record_face
record_stands = font_records.record_stands


# --- selection and one sight of a file ------------------------------------------------------------------

class Selection:
    """The records a command chooses: charsets (ALL, or any of a set), faces, faces left out."""

    def __init__(self, charsets, faces, skip_faces, to_byte=None):
        self.charsets = charsets  # ALL, or a set of bytes
        self.to_byte = to_byte
        self.faces = [unescape_face(f) for f in faces]
        self.skip_faces = [unescape_face(f) for f in skip_faces]

    def chooses(self, byte, face):
        if self.charsets != ALL and byte not in self.charsets:
            return False
        if self.faces and not FACES.names_any(self.faces, face, byte):
            return False
        return not FACES.names_any(self.skip_faces, face, byte)


class Counts:
    def __init__(self):
        self.rewritten = self.already_set = self.skipped = self.files_failed = 0

    def figures(self):
        return (self.rewritten, self.already_set, self.skipped, self.files_failed)


def scan_rows(data):
    return [(c, record_face(data, c), data[c]) for c in find_records(data)]


def rewrite_sight(data, selection, counts):
    """One sight of a file by rewrite: records in offset order, each byte tested as it then stands.
    Returns the bytes afterwards and rows (offset, face, byte, old-or-None) as the records stand then."""
    after = bytearray(data)
    changes = {}
    for c in find_records(data):
        byte = after[c]
        if not selection.chooses(byte, record_face(after, c)):
            continue
        if byte == selection.to_byte:
            counts.already_set += 1
        elif not record_stands(after, c):
            counts.skipped += 1
        else:
            changes[c] = byte
            after[c] = selection.to_byte
            counts.rewritten += 1
    rows = [(c, record_face(after, c), after[c], changes.get(c)) for c in find_records(data)]
    return bytes(after), rows


# --- inputs -----------------------------------------------------------------------------------------------

class Options:
    def __init__(self):
        self.command = None
        self.from_charset = None
        self.to_byte = None
        self.charsets = []  # scan --charset, parsed
        self.faces, self.skip_faces = [], []
        self.changed = self.dry_run = self.recursive = self.null_list = False
        self.count = self.include_zero = self.with_records = self.without_records = False
        self.null_paths = self.json = self.quiet = False
        self.with_filename = None  # None: the default rule
        self.files_from = None
        self.includes, self.excludes, self.exclude_dirs = [], [], []
        self.max_depth = None
        self.undo_log = None
        self.operands = []
        self.encoding = None  # -E: a code page, or code_pages.AUTO


VALUE_OPTIONS = {"--from", "--to", "--face", "--skip-face", "--undo-log", "--files-from", "--include",
                 "--exclude", "--exclude-dir", "--max-depth", "--charset", "-j", "--threads", "-E", "--encoding"}
FLAGS = {"--changed": "changed", "--dry-run": "dry_run", "-r": "recursive", "--recursive": "recursive",
         "-0": "null_list", "--null-list": "null_list", "-c": "count", "--count": "count",
         "--include-zero": "include_zero", "-l": "with_records", "--files-with-records": "with_records",
         "-L": "without_records", "--files-without-records": "without_records", "-Z": "null_paths",
         "--null": "null_paths", "--json": "json", "-q": "quiet", "--quiet": "quiet"}
LISTS = {"--face": "faces", "--skip-face": "skip_faces", "--include": "includes", "--exclude": "excludes",
         "--exclude-dir": "exclude_dirs"}


def parse_command_line(argv):
    """argv as bytes, without the program's name."""
    opts = Options()
    if not argv or argv[0] not in (b"scan", b"rewrite", b"undo"):
        raise UsageError("no command")
    opts.command = argv[0].decode()
    args = list(argv[1:])
    if opts.command == "undo":
        if len(args) != 1:
            raise UsageError("undo takes one LOG")
        opts.operands = args
        return opts
    raw_from = raw_to = None
    i = 0
    only_operands = False
    while i < len(args):
        arg = args[i]
        i += 1
        if only_operands or not arg.startswith(b"-") or arg == b"-":
            opts.operands.append(arg)
            continue
        name = arg.decode("utf-8", "replace")
        if name == "--":
            only_operands = True
            continue
        value = None
        if name in VALUE_OPTIONS:
            if i >= len(args):
                raise UsageError(name + " needs a value")
            value = args[i]
            i += 1
        if name == "--from":
            raw_from = value.decode("utf-8", "replace")
        elif name == "--to":
            raw_to = value.decode("utf-8", "replace")
        elif name == "--charset":
            opts.charsets.append(parse_charset(value.decode("utf-8", "replace"), allow_all=True))
        elif name in LISTS:
            getattr(opts, LISTS[name]).append(value)
        elif name == "--undo-log":
            opts.undo_log = value
        elif name == "--files-from":
            opts.files_from = value
        elif name == "--max-depth":
            if not value.isdigit():
                raise UsageError("bad depth")
            opts.max_depth = int(value)
        elif name in ("-E", "--encoding"):
            opts.encoding = code_pages.parse_encoding(value.decode("utf-8", "replace"))
            if opts.encoding is None:
                raise UsageError("not a code page of the table")
        elif name in ("-j", "--threads"):
            if not value.isdigit() or int(value) < 1:
                raise UsageError("bad thread count")
        elif name in FLAGS:
            setattr(opts, FLAGS[name], True)
        elif name in ("-H", "--with-filename"):
            opts.with_filename = True
        elif name == "--no-filename":
            opts.with_filename = False
        else:
            raise UsageError("unknown option " + name)
    rewrite_only = opts.changed or opts.dry_run or opts.undo_log
    if opts.command == "scan" and (rewrite_only or raw_from is not None or raw_to is not None):
        raise UsageError("an option of rewrite")
    scan_only = (opts.charsets or opts.count or opts.include_zero or opts.with_records or opts.without_records
                 or opts.quiet)
    if opts.command == "rewrite" and scan_only:
        raise UsageError("an option of scan")
    if opts.count + opts.with_records + opts.without_records + opts.quiet > 1:
        raise UsageError("-c, -l, -L and -q answer apart")
    if opts.include_zero and not opts.count:
        raise UsageError("--include-zero goes with -c")
    if opts.json and (opts.count or opts.with_records or opts.without_records or opts.quiet or opts.null_paths):
        raise UsageError("--json with -c, -l, -L, -q or -Z")
    steering = opts.includes or opts.excludes or opts.exclude_dirs or opts.max_depth is not None
    if steering and not opts.recursive:
        raise UsageError("these steer a walk and need -r")
    for face in opts.faces + opts.skip_faces:
        if unescape_face(face) is None:
            raise UsageError("not a face as scan prints it")
    if opts.command == "rewrite":
        if raw_from is None or raw_to is None:
            raise UsageError("rewrite needs --from and --to")
        opts.from_charset = parse_charset(raw_from, allow_all=True)
        opts.to_byte = parse_charset(raw_to, allow_all=False)
        if b"-" in opts.operands:
            raise UsageError("rewrite - reads no standard input")
        if opts.undo_log == b"-":
            raise UsageError("the undo log must be a file")
    if opts.files_from == b"-" and b"-" in opts.operands:
        raise UsageError("standard input twice")
    if not opts.operands and opts.files_from is None and not opts.recursive:
        raise UsageError("no FILE")
    return opts


def selection_of(opts):
    if opts.command == "rewrite":
        charsets = ALL if opts.from_charset == ALL else {opts.from_charset}
        return Selection(charsets, opts.faces, opts.skip_faces, opts.to_byte)
    charsets = ALL if not opts.charsets or ALL in opts.charsets else set(opts.charsets)
    return Selection(charsets, opts.faces, opts.skip_faces)


UTF8_MARK, UTF16LE_MARK = b"\xef\xbb\xbf", b"\xff\xfe"


def read_list(data, null, windows=False):
    """The paths of a --files-from list. On Windows also what cmd and PowerShell write: CRLF line ends, a
    UTF-8 byte-order mark, UTF-16 LE with its mark."""
    if windows and data.startswith(UTF16LE_MARK):
        data = data[len(UTF16LE_MARK):].decode("utf-16-le").encode()
    elif windows and data.startswith(UTF8_MARK):
        data = data[len(UTF8_MARK):]
    entries = data.split(b"\0" if null else b"\n")
    if windows and not null:
        entries = [e[:-1] if e.endswith(b"\r") else e for e in entries]
    if entries and entries[-1] == b"":
        entries.pop()
    return [e for e in entries if e]


def glob_matches(name, globs, windows=False):
    """Whether the name matches any of the globs (name_globs: a shell pattern on the name alone)."""
    return name_globs.any_matches(name, globs, windows)


class Sight:
    """One path to process: a regular file (identity, path as given or built by the walk) or a failure."""

    def __init__(self, path, identity=None, failure=None, stdin=False):
        self.path, self.identity, self.failure, self.stdin = path, identity, failure, stdin


def walk(folder, shown, opts, separator, sights, depth=1):
    """Depth first, the entries of each folder in byte order of their names; links are not followed and
    special files are left out. A file directly in the operand is at depth 1."""
    if opts.max_depth is not None and depth > opts.max_depth:
        return
    windows = separator == b"\\"
    for name in sorted(os.listdir(folder)):
        full = os.path.join(folder, name)
        if not shown:
            path = name  # the current folder, walked without an operand
        else:
            path = shown + name if shown.endswith(separator) else shown + separator + name
        info = os.lstat(full)
        if stat.S_ISDIR(info.st_mode):
            if not glob_matches(name, opts.exclude_dirs, windows):
                walk(full, path, opts, separator, sights, depth + 1)
        elif stat.S_ISREG(info.st_mode):
            if opts.includes and not glob_matches(name, opts.includes, windows):
                continue
            if glob_matches(name, opts.excludes, windows):
                continue
            sights.append(Sight(path, identity=(info.st_dev, info.st_ino)))
        elif stat.S_ISLNK(info.st_mode) and CHOICES["walk_link_reported"]:
            sights.append(Sight(path, failure="a link"))


def host_path(cwd, path, windows):
    """Where the model finds a path the program is given (Windows paths are read here on POSIX)."""
    return os.path.join(cwd, path.replace(b"\\", b"/") if windows else path)


def operand_sights(operand, opts, cwd, separator, sights):
    if operand == b"-":
        sights.append(Sight(operand, stdin=True))
        return
    full = host_path(cwd, operand, separator == b"\\")
    try:
        info = os.stat(full)
    except OSError:
        sights.append(Sight(operand, failure="cannot open"))
        return
    if stat.S_ISDIR(info.st_mode):
        if opts.recursive:
            walk(full, operand, opts, separator, sights)
        else:
            sights.append(Sight(operand, failure="a folder (use -r)"))
    elif stat.S_ISREG(info.st_mode):
        sights.append(Sight(operand, identity=(info.st_dev, info.st_ino)))
    else:
        sights.append(Sight(operand, failure="not a regular file"))


# --- what is printed --------------------------------------------------------------------------------------

def row(prefix, offset, face, *charsets):
    """[PATH<TAB>]OFFSET<TAB>FACE<TAB>CHARSET, or with --changed ...<TAB>OLD<TAB>NEW."""
    names = b"\t".join(charset_name(byte).encode() for byte in charsets)
    return prefix + b"%d\t%s\t%s\n" % (offset, FACES.shown(face, charsets[-1]), names)


def shown_path(path, opts, windows, ending):
    """A path as rows, counts and lists print it, with what follows it: raw and a NUL with -Z."""
    if opts.null_paths:
        return path + b"\0"
    return escape_path(path, windows) + ending


def json_string(data):
    """As ripgrep's --json: {"text"} for bytes that are UTF-8, else {"bytes"} in base64."""
    try:
        return {"text": data.decode("utf-8")}
    except UnicodeDecodeError:
        return {"bytes": base64.b64encode(data).decode("ascii")}


def json_record(path, offset, face, byte, old=None, rewrite=False):
    record = {"type": "record", "path": json_string(path), "offset": offset, "face": json_string(face),
              "charset": CHARSET_NAMES.get(byte), "byte": byte}
    record.update(FACES.json_fields(face, byte))
    if rewrite:
        record.update({"old": byte if old is None else old, "new": byte, "changed": old is not None})
    return record


# How the run shows and matches faces (-E), set by run().
FACES = code_pages.Faces()


# --- a whole run ------------------------------------------------------------------------------------------

class Step:
    """One sight as the run takes it, in order: what it prints and what it leaves."""

    def __init__(self, path):
        self.path = path
        self.failed = False
        self.rows = b""  # its rows as text
        self.objects = []  # its records with --json
        self.identity = self.after = None  # the file and its bytes afterwards, when the sight stored bytes
        self.figures = (0, 0, 0, 0)  # rewrite's summary figures once it is done
        self.files_read = self.records = 0  # scan's JSON figures once it is done


class Expected:
    def __init__(self):
        self.stdout = b""
        self.json = None  # with --json: the objects stdout must hold, one a line
        self.exit_code = EXIT_DONE
        self.counts = None  # the summary's figures for rewrite
        self.summary_on_stderr = False
        self.failures = []  # paths reported on stderr
        self.contents = {}  # identity -> bytes afterwards, for every file the run reads
        self.steps = []  # one Step a sight, in order: what a run cut short after any of them must show
        self.dry_run = False
        self.windows = False


def default_with_path(opts, cwd, windows):
    if opts.with_filename is not None:
        return opts.with_filename
    walked = opts.recursive and (not opts.operands and opts.files_from is None or any(
        os.path.isdir(host_path(cwd, o, windows)) for o in opts.operands if o != b"-"))
    return len(opts.operands) > 1 or opts.files_from is not None or walked


def scan_output(opts, sight, data, with_path, windows, selection, out, objects):
    """What scan prints of one sight; returns the records it shows and whether it answers yes (a record
    selected, or with -L the file listed)."""
    rows = [r for r in scan_rows(data) if selection.chooses(r[2], r[1])]
    if opts.quiet:
        return 0, bool(rows)
    if opts.with_records or opts.without_records:
        listed = bool(rows) == opts.with_records
        if listed:
            out += shown_path(sight.path, opts, windows, b"\n")
        return 0, listed
    if opts.count:
        if rows or opts.include_zero:
            prefix = shown_path(sight.path, opts, windows, b"\t") if with_path else b""
            out += prefix + b"%d\n" % len(rows)
        return 0, bool(rows)
    if objects is not None:
        objects += [json_record(sight.path, offset, face, byte) for offset, face, byte in rows]
        return len(rows), bool(rows)
    prefix = shown_path(sight.path, opts, windows, b"\t") if with_path else b""
    for offset, face, byte in rows:
        out += row(prefix, offset, face, byte)
    return len(rows), bool(rows)


def run(argv, cwd, stdin=b"", windows=False):
    """What `glyphwright-cli ARGV` must do in folder CWD, the files as they stand now."""
    expected = Expected()
    try:
        opts = parse_command_line(argv)
    except UsageError:
        expected.exit_code = EXIT_USAGE
        return expected
    if opts.command == "undo":
        raise ValueError("undo is checked against the bytes before the rewrite, not modelled here")
    separator = b"\\" if windows else b"/"
    sights = []
    for operand in opts.operands:
        operand_sights(operand, opts, cwd, separator, sights)
    if opts.recursive and not opts.operands and opts.files_from is None:
        walk(cwd, b"", opts, separator, sights)
    if opts.files_from is not None:
        if opts.files_from == b"-":
            listing = stdin
        else:
            with open(host_path(cwd, opts.files_from, windows), "rb") as list_file:
                listing = list_file.read()
        for entry in read_list(listing, opts.null_list, windows):
            operand_sights(entry, opts, cwd, separator, sights)

    global FACES
    FACES = code_pages.Faces(opts.encoding, windows)
    with_path = default_with_path(opts, cwd, windows)
    selection = selection_of(opts)
    counts = Counts() if opts.command == "rewrite" else None
    objects = [] if opts.json else None
    files_done = records_shown = 0
    answered = False  # scan: a record selected, or with -L a file listed
    now = {}  # identity -> bytes as the run has left them so far
    dry_view = {}  # identity -> bytes a dry run's later sight must see
    out = bytearray()
    marks = []  # as each sight begins, and at the end: rows and objects so far, the figures

    def mark():
        return (len(out), len(objects) if objects is not None else 0, counts.figures() if counts else None,
                files_done, records_shown)
    for sight in sights:
        marks.append(mark())
        step = Step(sight.path)
        expected.steps.append(step)
        if sight.failure:
            step.failed = True
            expected.failures.append(sight.path)
            if counts:
                counts.files_failed += 1
            continue
        if sight.stdin:
            data = stdin
        elif sight.identity in now:
            data = now[sight.identity]
        else:
            with open(host_path(cwd, sight.path, windows), "rb") as data_file:
                data = data_file.read()
            now[sight.identity] = data
        files_done += 1
        if counts is None:
            shown, yes = scan_output(opts, sight, data, with_path, windows, selection, out, objects)
            records_shown += shown
            answered = answered or yes
            if opts.quiet and yes:
                break  # the first selected record ends the run
            continue
        seen = dry_view.get(sight.identity, data) if opts.dry_run else data
        if opts.dry_run and not CHOICES["dry_run_replays_earlier_sights"]:
            seen = data
        after, rows = rewrite_sight(seen, selection, counts)
        if opts.dry_run:
            dry_view[sight.identity] = after
        else:
            if after != seen:
                step.identity, step.after = sight.identity, after
            now[sight.identity] = after
        prefix = shown_path(sight.path, opts, windows, b"\t") if with_path else b""
        for offset, face, byte, old in rows:
            if opts.changed and old is None:
                continue
            if objects is not None:
                objects.append(json_record(sight.path, offset, face, byte, old, rewrite=True))
            elif not opts.changed:
                out += row(prefix, offset, face, byte)
            else:
                out += row(prefix, offset, face, old, byte)
    marks.append(mark())
    for step, begun, done in zip(expected.steps, marks, marks[1:]):
        step.rows = bytes(out[begun[0]:done[0]])
        step.objects = objects[begun[1]:done[1]] if objects is not None else []
        step.figures = done[2]
        step.files_read, step.records = done[3], done[4]
    if objects is not None:
        if counts is None:
            objects.append({"type": "summary", "files": files_done, "files_failed": len(expected.failures),
                            "files_not_done": 0, "records": records_shown})
        else:
            objects.append({"type": "summary", "dry_run": opts.dry_run, "rewritten": counts.rewritten,
                            "already_set": counts.already_set, "skipped": counts.skipped,
                            "files_failed": counts.files_failed, "files_not_done": 0})
        expected.json = objects
    expected.stdout = bytes(out)
    expected.counts = counts
    expected.summary_on_stderr = counts is not None and not opts.json
    expected.contents = now
    expected.dry_run = opts.dry_run
    expected.windows = windows
    if counts is not None:
        expected.exit_code = EXIT_FAILED if expected.failures else EXIT_DONE
    elif opts.quiet and answered:
        expected.exit_code = EXIT_SELECTED
    elif expected.failures:
        expected.exit_code = EXIT_SCAN_TROUBLE
    else:
        expected.exit_code = EXIT_SELECTED if answered else EXIT_NONE_SELECTED
    return expected


SUMMARY = re.compile(rb"glyphwright-cli: (?:dry run[^:]*: )?(\d+) (records?) (?:would be )?rewritten, (\d+) already "
                     rb"set, (\d+) skipped, (\d+) (files?) failed")


# --- a run cut short: an interrupt, a failed output ------------------------------------------------------

INTERRUPTS = {signal.SIGINT: b"SIGINT", signal.SIGTERM: b"SIGTERM", signal.SIGHUP: b"SIGHUP"}


def interrupted_status(signum):
    """128 + the signal's number: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP."""
    return 128 + signum


def message(text):
    return PROGRAM + b": " + text


def interrupted_line(signum):
    return message(b"interrupted (%s): the files begun were finished, no other was begun" % INTERRUPTS[signum])


OUTPUT_FAILED = message(b"cannot write the output: ")  # then the reason
ROWS_NOT_WRITTEN = b": rewritten, but its rows were not written"
ROWS_PART_WRITTEN = b": rewritten, but only part of its rows were written"


class CutShort:
    """What a run must show that took its first k sights whole and began no other: rewrite finishes the
    files begun and begins none after an interrupt or a failed output."""

    def __init__(self, expected, k):
        steps = expected.steps[:k]
        last = steps[-1] if steps else Step(b"")
        self.k = k
        self.left = len(expected.steps) - k  # its "files not done" counts the files listed by then, no more
        self.stdout = b"".join(step.rows for step in steps)
        self.records = [o for step in steps for o in step.objects]
        self.figures = last.figures or (0, 0, 0, 0)
        self.files_read, self.records_shown = last.files_read, last.records
        self.failures = [step.path for step in steps if step.failed]
        self.contents = {step.identity: step.after for step in steps if step.identity is not None}

    def summary_object(self, dry_run, not_done):
        rewritten, already_set, skipped, failed = self.figures
        return {"type": "summary", "dry_run": dry_run, "rewritten": rewritten, "already_set": already_set,
                "skipped": skipped, "files_failed": failed, "files_not_done": not_done}


def untold(expected, k, delivered, partial=False):
    """The lines a rewrite whose output failed must write after the failure: one for each file of its first k
    sights it changed whose rows did not all reach the reader. delivered counts what the reader read: bytes
    of rows, or with --json whole lines (partial: and some bytes of the next). Bytes a pipe took in but its
    reader never read are not counted in it."""
    lines = []
    at = 0
    for step in expected.steps[:k]:
        start = at
        at += len(step.objects) if expected.json is not None else len(step.rows)
        if step.identity is None or at <= delivered:
            continue
        some = start < delivered or (start == delivered and partial)
        shown = escape_path(step.path, expected.windows)
        lines.append(message(shown + (ROWS_PART_WRITTEN if some else ROWS_NOT_WRITTEN)))
    return lines


def summary_words(counts):
    """The documented summary line's figures and plural words."""
    return figures_words(counts.figures())


def figures_words(figures):
    def plural(n, word):
        return word if n == 1 else word + "s"
    r, a, s, f = figures
    return (r, plural(r, "record"), a, s, f, plural(f, "file"))


ENDED_SUMMARY = re.compile(SUMMARY.pattern + rb"(?:, (\d+) (files?) not done)?")


def parse_ended_summary(line):
    """A summary line of a run cut short as (the figures and words of summary_words, N files not done or None
    when left out), or None if the line is no such summary."""
    m = ENDED_SUMMARY.fullmatch(line)
    if not m:
        return None
    not_done = None if m.group(7) is None else int(m.group(7))
    if not_done is not None and m.group(8).decode() != ("file" if not_done == 1 else "files"):
        return None
    return (int(m.group(1)), m.group(2).decode(), int(m.group(3)), int(m.group(4)), int(m.group(5)),
            m.group(6).decode()), not_done


def parse_summary(stderr):
    """The figures and plural words of the last summary line on stderr, or None."""
    found = None
    for line in stderr.split(b"\n"):
        m = SUMMARY.search(line)
        if m:
            found = (int(m.group(1)), m.group(2).decode(), int(m.group(3)), int(m.group(4)),
                     int(m.group(5)), m.group(6).decode())
    return found


def read_json_lines(stdout):
    """Every line of stdout parsed with a real JSON parser; a string field's {"text"} or {"bytes"} kept as
    the kind and the bytes it stands for, so that the bytes compare exactly. Raises ValueError."""
    def strict(value):
        if isinstance(value, dict) and set(value) in ({"text"}, {"bytes"}):
            if "text" in value:
                return ("text", value["text"].encode("utf-8"))  # a lone surrogate raises
            return ("bytes", base64.b64decode(value["bytes"], validate=True))
        if isinstance(value, dict):
            return {key: strict(v) for key, v in value.items()}
        return (type(value).__name__, value)  # so that true and 1 differ
    if stdout and not stdout.endswith(b"\n"):
        raise ValueError("the last line has no line feed")
    return [strict(json.loads(line.decode("utf-8"))) for line in stdout.split(b"\n")[:-1]]


def strict_objects(objects):
    """The model's objects in the form read_json_lines gives them."""
    return read_json_lines(b"".join(json.dumps(o).encode() + b"\n" for o in objects))
