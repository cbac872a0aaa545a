"""Targeted cases, one per known fault of the companion, each in the model's terms.

A case builds its own small folder, runs the program and returns its problems (empty when it holds).
Where the documents fix no wording, only the exit status, the bytes, the rows and the counts are compared.
"""

import json
import os
import re
import resource
import socket
import subprocess
import tempfile
import time

import differential
import endings
import glyphwright_model as model

SIG = model.SIGNATURE
MIB = differential.MIB
CASES = {}  # name -> (function, the platforms it runs on)
POSIX, WINE = "posix", "wine"


def case(name, platforms=(POSIX,)):
    def register(function):
        CASES[name] = (function, platforms)
        return function
    return register


def names(wine):
    return [n for n, (_, platforms) in CASES.items() if (WINE if wine else POSIX) in platforms]


def write(root, path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full) or root, exist_ok=True)
    with open(full, "wb") as out:
        out.write(data)


def read(root, path):
    with open(os.path.join(root, path), "rb") as data:
        return data.read()


def run(name, program, keep=False):
    """True when the case holds, False when it fails (its problems printed), None when it cannot run here."""
    function, _ = CASES[name]
    root = tempfile.mkdtemp(prefix="gw-case-%s-" % name).encode()
    try:
        problems = function(program, root)
    finally:
        if not keep:
            subprocess.run(["rm", "-rf", root])
    if problems is None:
        print("SKIP case %s: it cannot run with this build" % name)
        return None
    if problems:
        print("FAIL case %s" % name)
        print("  rerun: %s --cli %s%s --case %s --keep" % (
            __file__.replace("targeted_cases.py", "differential.py"), program.cli,
            (" --wine=" + program.wine) if program.wine else "", name))
        for problem in problems[:6]:
            print("  " + problem)
        return False
    return True


def each_command(program, root, commands, prepare=None):
    """check_run for each (argv, stdin, slice) of a table, the files set up again before each."""
    problems = []
    for argv, stdin, slice_size, undo_log in commands:
        if prepare:
            prepare()
        if undo_log and os.path.exists(os.path.join(root, undo_log)):
            os.unlink(os.path.join(root, undo_log))
        for problem in differential.check_run(program, argv, root, stdin, slice_size, undo_log):
            problems.append("%s: %s" % (b" ".join(argv).decode("utf-8", "backslashreplace"), problem))
    return problems


DENSE_UNIT = b"\x00" + SIG + b"\x04Face"


def dense_after_few(program, root, separator):
    write(root, b"d/a.bin", b"x\x00" + SIG + b"\x01A")
    write(root, b"d/b.bin", b"\x00" + DENSE_UNIT * 30000)
    a, b = b"d" + separator + b"a.bin", b"d" + separator + b"b.bin"
    table = []
    for threads in (b"1", b"4", b"16"):
        table.append(([b"scan", b"-r", b"-j", threads, b"d"], b"", None, None))
        table.append(([b"scan", b"-j", threads, a, b], b"", None, None))
        table.append(([b"scan", b"-j", threads, b, a, b], b"", 4096, None))
    return each_command(program, root, table)


@case("records_in_a_record_head_across_slices")
def records_in_a_record_head_across_slices(program, root):
    """A record whose charset byte is the last of the signature of one that begins in the slice before: each
    record is tested before the next one's store breaks its signature, as with one thread, whichever slice
    gets there first (here the later one, whose slice holds nothing else), and undo puts the later store back
    first. Also chains of such records, a record every 4 bytes, across borders of every slice size."""
    slice_size = 4096
    pair = DENSE_UNIT * (slice_size // len(DENSE_UNIT))  # many records, then one whose head crosses
    pair += b"." * (slice_size - 1 - len(pair)) + b"\xaa" + SIG + SIG + b"\x05Arial"
    pair += b"." * (2 * slice_size - len(pair))
    chain = b"\x00" + SIG + (b"\x03\x02\x01\x22") * 40

    def prepare():
        write(root, b"pairs/p.bin", pair * 40)
        write(root, b"chains/c.bin", (b"." * 13 + chain) * 60)
    table = []
    for folder, sizes in ((b"pairs", (64, slice_size)), (b"chains", (1, 3, 4, 5, 7, 64))):
        for size in sizes:
            for rewrite in ([b"rewrite", b"--from", b"ALL", b"--to", b"0x41"],
                            [b"rewrite", b"--changed", b"--from", b"0x22", b"--to", b"0"]):
                table.append((rewrite + [b"-j", b"16", b"--undo-log", b"u.log", b"-r", folder], b"", size, b"u.log"))
    return each_command(program, root, table, prepare=prepare)


@case("order_dense_after_few", platforms=(POSIX, WINE))
def order_dense_after_few(program, root):
    """A file's few rows, then a big block of another's: each file's rows together, in order."""
    return dense_after_few(program, root, b"/")


def met_twice_files(root):
    for name in (b"m/one.bin", b"m/two.bin"):
        if os.path.exists(os.path.join(root, name)):
            os.unlink(os.path.join(root, name))
    write(root, b"m/one.bin", b"..\x00" + SIG + b"\x05Arial\x00\xcc" + SIG + b"\x03Tms" + b"\x01" + SIG + b"\x00")
    os.link(os.path.join(root, b"m/one.bin"), os.path.join(root, b"m/two.bin"))
    write(root, b"list", b"m/one.bin\nm/one.bin\n")


@case("met_twice")
def met_twice(program, root):
    """Hard links in a walk, an operand twice, a list naming a file twice: one sight after the other."""
    table = []
    for threads in (b"1", b"16"):
        common = [b"rewrite", b"-j", threads, b"--from", b"ALL", b"--to", b"RUSSIAN_CHARSET"]
        table += [
            (common + [b"--undo-log", b"u.log", b"-r", b"m"], b"", None, b"u.log"),
            (common + [b"--undo-log", b"u.log", b"m/one.bin", b"m/one.bin"], b"", 7, b"u.log"),
            (common + [b"--changed", b"--undo-log", b"u.log", b"--files-from", b"list"], b"", None, b"u.log"),
            (common + [b"--dry-run", b"m/one.bin", b"m/one.bin"], b"", None, None),
            (common + [b"--dry-run", b"--changed", b"-r", b"m"], b"", None, None),
            ([b"scan", b"-j", threads, b"-r", b"m"], b"", None, None),
        ]
    return each_command(program, root, table, prepare=lambda: met_twice_files(root))


@case("operand_twice", platforms=(POSIX, WINE))
def operand_twice(program, root):
    """The same operand twice (on Windows the second open must not meet a sharing violation)."""
    def prepare():
        write(root, b"one.bin", b"..\x00" + SIG + b"\x05Arial\x00\xcc" + SIG + b"\x03Tms")
    rewrite = [b"rewrite", b"--from", b"ALL", b"--to", b"0xEE", b"--undo-log", b"u.log"]
    table = [(rewrite + [b"-j", j] + [b"one.bin"] * times, b"", None, b"u.log")
             for j in (b"1", b"8", b"16") for times in (2, 5)]
    return each_command(program, root, table, prepare)


ISSUE_FIXTURE = b"Q\x00" + SIG + b"\x01\xcc" + SIG + b"\x02ab"


@case("rows_as_they_stand_afterwards", platforms=(POSIX, WINE))
def rows_as_they_stand_afterwards(program, root):
    """One record's charset byte in another's face: the row shows the byte the file holds afterwards."""
    def prepare():
        write(root, b"f.bin", ISSUE_FIXTURE)
    table = [
        ([b"rewrite", b"--from", b"ALL", b"--to", b"0xEE", b"f.bin"], b"", None, None),
        ([b"rewrite", b"--from", b"ALL", b"--to", b"0xEE", b"--dry-run", b"f.bin"], b"", None, None),
        ([b"rewrite", b"--from", b"0xcc", b"--to", b"0xEE", b"--changed", b"f.bin"], b"", None, None),
    ]
    problems = each_command(program, root, table, prepare)
    # The row written out by hand, apart from the model too.
    prepare()
    code, out, _ = program.run([b"rewrite", b"--from", b"ALL", b"--to", b"0xEE", b"f.bin"], root)
    want = b"1\t\\xee\tEASTEUROPE_CHARSET\n7\tab\tEASTEUROPE_CHARSET\n"
    if out != want:
        problems.append("hand-written rows: expected %r, got %r" % (want, out))
    return problems


@case("paths_decode_to_one_name")
def paths_decode_to_one_name(program, root):
    """A tab in a name and a name holding a literal backslash-x-0-9 must not show alike."""
    record = b"\x00" + SIG + b"\x01A"
    for name in (b"p/a\tb", b"p/a\\x09b", b"p/back\\slash"):
        write(root, name, record)
    problems = each_command(program, root, [([b"scan", b"-r", b"p"], b"", None, None)])
    code, out, _ = program.run([b"scan", b"-r", b"p"], root)
    shown = [line.split(b"\t")[0] for line in out.split(b"\n") if line]
    if len(set(shown)) != 3:
        problems.append("three names shown as %r" % shown)
    return problems


@case("standard_input_twice")
def standard_input_twice(program, root):
    write(root, b"f.bin", ISSUE_FIXTURE)
    code, _, _ = program.run([b"scan", b"--files-from", b"-", b"-"], root, stdin=b"f.bin\n")
    return [] if code == model.EXIT_USAGE else ["scan --files-from - -: exit %s, expected 2" % code]


@case("usage_errors", platforms=(POSIX, WINE))
def usage_errors(program, root):
    """Usage errors: exit 2, nothing opened or written, at most 4 lines."""
    write(root, b"f.bin", ISSUE_FIXTURE)
    table = [
        [b"scan", b"--changed", b"f.bin"],
        [b"scan", b"--charset", b"ANSI", b"f.bin"],
        [b"scan", b"--json", b"-c", b"f.bin"],
        [b"scan", b"--json", b"-Z", b"f.bin"],
        [b"scan", b"-c", b"-l", b"f.bin"],
        [b"scan", b"-l", b"-L", b"f.bin"],
        [b"scan", b"--include-zero", b"f.bin"],
        [b"scan", b"--include", b"*.bin", b"f.bin"],
        [b"scan", b"--exclude-dir", b"d", b"f.bin"],
        [b"scan", b"-r", b"--max-depth", b"-1", b"f.bin"],
        [b"rewrite", b"--from", b"ALL", b"--to", b"0", b"--charset", b"0", b"f.bin"],
        [b"rewrite", b"--from", b"ALL", b"--to", b"0", b"-l", b"f.bin"],
        [b"rewrite", b"--from", b"ALL", b"--to", b"ALL", b"f.bin"],
        [b"rewrite", b"--from", b"NO_CHARSET", b"--to", b"0", b"f.bin"],
        [b"rewrite", b"--from", b"256", b"--to", b"0", b"f.bin"],
        [b"rewrite", b"--to", b"0", b"f.bin"],
        [b"rewrite", b"--from", b"ALL", b"--to", b"0", b"-"],
        [b"rewrite", b"--from", b"ALL", b"--to", b"0", b"--undo-log", b"-", b"f.bin"],
    ]
    problems = []
    for argv in table:
        if model.run(argv, root).exit_code != model.EXIT_USAGE:
            problems.append("the model takes %r for no usage error" % argv)
        code, out, err = program.run(argv, root)
        shown = b" ".join(argv).decode()
        if code != model.EXIT_USAGE:
            problems.append("%s: exit %s, expected 2" % (shown, code))
        if out or len(err.rstrip(b"\n").split(b"\n")) > 4:
            problems.append("%s: stdout %r, stderr %r" % (shown, out, err))
        if read(root, b"f.bin") != ISSUE_FIXTURE:
            problems.append("%s: f.bin written" % shown)
    return problems


def rewrite_with_log(program, root, path, to=b"RUSSIAN_CHARSET"):
    code, _, err = program.run([b"rewrite", b"--from", b"ALL", b"--to", to, b"--undo-log", b"u.log", path], root)
    return [] if code == 0 else ["rewrite before undo: exit %s: %r" % (code, err)]


@case("undo_empty_log", platforms=(POSIX, WINE))
def undo_empty_log(program, root):
    write(root, b"u.log", b"")
    code, _, err = program.run([b"undo", b"u.log"], root)
    if code != model.EXIT_FAILED or not err.strip():
        return ["undo of an empty log: exit %s, stderr %r; expected exit 1 and a reason" % (code, err)]
    return []


@case("undo_not_a_regular_file")
def undo_not_a_regular_file(program, root):
    """A log that is not a regular file is refused at once; a list without an end is bounded."""
    if program.sanitized:
        return None
    problems = []
    for argv in ([b"undo", b"/dev/null"], [b"undo", b"/dev/zero"], [b"scan", b"--files-from", b"/dev/zero"]):
        code, _, err = program.run(argv, root, limit_memory=True)
        if code not in (model.EXIT_FAILED, model.EXIT_USAGE) or not err.strip():
            problems.append("%s: exit %s, stderr %r; expected a refusal" % (b" ".join(argv).decode(), code, err[-200:]))
    return problems


@case("undo_twice", platforms=(POSIX, WINE))
def undo_twice(program, root):
    """A byte that already holds the old value counts as restored: the second undo exits 0 too."""
    original = b"...\x00" + SIG + b"\x05Arial..\xa1" + SIG + b"\x02ab"
    write(root, b"f.bin", original)
    problems = rewrite_with_log(program, root, b"f.bin")
    for attempt in (1, 2):
        code, _, err = program.run([b"undo", b"u.log"], root)
        if code != model.EXIT_DONE:
            problems.append("undo %d: exit %s: %r" % (attempt, code, err))
        if read(root, b"f.bin") != original:
            problems.append("undo %d: bytes not back" % attempt)
    return problems


@case("undo_file_replaced")
def undo_file_replaced(program, root):
    """After the file was replaced by another of the same name, undo writes nothing there, exit 1."""
    write(root, b"f.bin", b"...\x00" + SIG + b"\x05Arial")
    problems = rewrite_with_log(program, root, b"f.bin")
    # Another file, the new byte and a signature where the log points, other bytes elsewhere.
    replacement = b"abc\xcc" + SIG + b"\x05Other"
    write(root, b"f.new", replacement)
    os.rename(os.path.join(root, b"f.new"), os.path.join(root, b"f.bin"))
    code, _, err = program.run([b"undo", b"u.log"], root)
    if code != model.EXIT_FAILED:
        problems.append("undo: exit %s, expected 1: %r" % (code, err))
    if read(root, b"f.bin") != replacement:
        problems.append("undo wrote into the file that replaced the logged one")
    return problems


@case("undo_log_names_text_file")
def undo_log_names_text_file(program, root):
    """A log edited to name a plain text file: nothing written there, exit 1."""
    write(root, b"data.bin", b"...\x00" + SIG + b"\x05Arial")
    problems = rewrite_with_log(program, root, b"data.bin", to=b"0x20")
    text = b"abc hello, this is plain text.\n"
    write(root, b"note.txt", text)
    log = read(root, b"u.log")
    if b"data.bin" not in log:
        return problems + ["the log does not name data.bin: %r" % log]
    write(root, b"u.log", log.replace(b"data.bin", b"note.txt"))
    code, _, err = program.run([b"undo", b"u.log"], root)
    if code != model.EXIT_FAILED:
        problems.append("undo: exit %s, expected 1: %r" % (code, err))
    if read(root, b"note.txt") != text:
        problems.append("undo wrote into the text file: %r" % read(root, b"note.txt"))
    return problems


@case("undo_folder_swapped_for_link")
def undo_folder_swapped_for_link(program, root):
    """A folder of the tree swapped for a link before undo: nothing written through the link, exit 1."""
    write(root, b"home/sub/data.bin", b"xxxxxxxxxxP" + SIG + b"\x01A")
    victim = b"root-owned\x00" + SIG + b"\x01A"
    write(root, b"victim/data.bin", victim)
    code, _, err = program.run([b"rewrite", b"-r", b"--from", b"ALL", b"--to", b"0", b"--undo-log", b"u.log",
                                b"home"], root)
    problems = [] if code == 0 else ["rewrite: exit %s: %r" % (code, err)]
    os.rename(os.path.join(root, b"home/sub"), os.path.join(root, b"home/old"))
    os.symlink(os.path.join(root, b"victim"), os.path.join(root, b"home/sub"))
    code, _, err = program.run([b"undo", b"u.log"], root)
    if code != model.EXIT_FAILED:
        problems.append("undo: exit %s, expected 1: %r" % (code, err))
    if read(root, b"victim/data.bin") != victim:
        problems.append("undo wrote through the link into victim/data.bin")
    return problems


@case("windows_lists", platforms=(WINE,))
def windows_lists(program, root):
    """Lists as cmd and PowerShell write them: CRLF, a UTF-8 mark, UTF-16 LE with its mark."""
    write(root, b"a.bin", b"x\x00" + SIG + b"\x01A")
    write(root, b"b.bin", b"y\xcc" + SIG + b"\x02BB")
    lists = {b"crlf.txt": b"a.bin\r\nb.bin\r\n", b"bom8.txt": b"\xef\xbb\xbfb.bin\r\na.bin\r\n",
             b"utf16.txt": b"\xff\xfe" + "a.bin\r\nb.bin\r\n".encode("utf-16-le")}
    for name, data in lists.items():
        write(root, name, data)
    return each_command(program, root, [([b"scan", b"--files-from", name], b"", None, None) for name in lists])


@case("messages_point_the_right_way", platforms=(POSIX, WINE))
def messages_point_the_right_way(program, root):
    """Messages that point the right way: a folder without -r suggests -r, --to is named as the help names it."""
    write(root, b"d/f.bin", ISSUE_FIXTURE)
    table = [
        ([b"scan", b"d"], model.EXIT_SCAN_TROUBLE, b"-r"),
        ([b"rewrite", b"--from", b"ALL", b"d/f.bin"], model.EXIT_USAGE, b"needs --to CHARSET"),
    ]
    problems = []
    for argv, status, words in table:
        code, _, err = program.run(argv, root)
        if code != status or words not in err:
            problems.append("%s: exit %s (expected %s), stderr %r should hold %r" % (
                b" ".join(argv).decode(), code, status, err, words))
    return problems


@case("output_failure_names_every_changed_file")
def output_failure_names_every_changed_file(program, root):
    """With the output failing (/dev/full) and many threads, every file the rewrite changed is named on
    stderr, once, since its rows were never shown; a file in many slices too."""
    for i in range(60):
        write(root, b"t/f%02d.bin" % i, b"." * i + b"\x00" + SIG + b"\x05Arial")
    write(root, b"t/g.bin", b"." + (b"\x00" + SIG + b"\x04Face") * 300000)
    before = differential.snapshot(root)
    code, _, err = program.run([b"rewrite", b"-j", b"16", b"--from", b"ALL", b"--to", b"0xEE", b"-r", b"t"], root,
                               stdout_path="/dev/full")
    problems = [] if code == model.EXIT_FAILED else ["exit %s, expected 1" % code]
    after = differential.snapshot(root)
    for path, (_, data) in before.items():
        named = err.count(b"%s: rewritten, but its rows were not written" % path)
        if after[path][1] != data and named != 1:
            problems.append("%r was rewritten and named %d times on stderr, not once" % (path, named))
    return problems


@case("output_failure_counts_the_rows_before_a_files_changes")
def output_failure_counts_the_rows_before_a_files_changes(program, root):
    """A changed file whose first slices change nothing: its rows begin with theirs, so a reader that took a
    few bytes of them and went away got part of the file's rows, and the file is named so."""
    def prepare():
        unchanged, changed = b"\xcc" + SIG + b"\x05Arial", b"\x00" + SIG + b"\x05Arial"
        write(root, b"t/a.bin", b"." + unchanged * 25000 + changed * 25000)
    argv = [b"rewrite", b"-j", b"8", b"--from", b"ANSI_CHARSET", b"--to", b"0xA1", b"--undo-log", b"u.log", b"-r",
            b"t"]
    runs = [(argv, b"u.log", lambda argv, k=keep: endings.cut_reader(program, argv, root, k, slice_size=4096),
             prepare) for keep in (1, 40, 5000)]
    return judged(program, root, runs)


@case("threads_the_system_refuses")
def threads_the_system_refuses(program, root):
    """-j 1000 in a small address space: the rewrite runs with the threads it could make."""
    if program.sanitized:
        return None
    write(root, b"t/a.bin", b"x\x00" + SIG + b"\x01A")
    write(root, b"t/b.bin", b"\x00" + DENSE_UNIT * 3000)
    argv = [b"rewrite", b"-j", b"1000", b"--from", b"ALL", b"--to", b"RUSSIAN_CHARSET", b"-r", b"t"]
    return differential.check_run(program, argv, root, limit_memory=True)


@case("undo_log_cut_short", platforms=(POSIX, WINE))
def undo_log_cut_short(program, root):
    """A log without its last line: reported as incomplete, every whole line it holds restored (the exit
    status is not fixed: 0 or 1)."""
    original = b"...\x00" + SIG + b"\x05Arial..\xa1" + SIG + b"\x02ab"
    write(root, b"f.bin", original)
    problems = rewrite_with_log(program, root, b"f.bin")
    lines = read(root, b"u.log").rstrip(b"\n").split(b"\n")
    write(root, b"u.log", b"\n".join(lines[:-1]) + b"\n")
    code, _, err = program.run([b"undo", b"u.log"], root)
    if code not in (model.EXIT_DONE, model.EXIT_FAILED) or not err.strip():
        problems.append("undo of a log cut short: exit %s, stderr %r; expected a report" % (code, err))
    if read(root, b"f.bin") != original:
        problems.append("undo of a log cut short: the bytes of its whole lines not back")
    return problems


@case("undo_dry_run", platforms=(POSIX, WINE))
def undo_dry_run(program, root):
    """undo --dry-run says what it would do and writes nothing."""
    write(root, b"f.bin", b"...\x00" + SIG + b"\x05Arial")
    problems = rewrite_with_log(program, root, b"f.bin")
    rewritten = read(root, b"f.bin")
    code, _, err = program.run([b"undo", b"--dry-run", b"u.log"], root)
    if code != model.EXIT_DONE:
        problems.append("undo --dry-run: exit %s: %r" % (code, err))
    if read(root, b"f.bin") != rewritten:
        problems.append("undo --dry-run wrote")
    return problems


UNDO_SUMMARY = re.compile(rb"(\d+) bytes? restored, (\d+) skipped, (\d+) files? failed(?:, (\d+) log lines? unreadable)?$")


def undo_summary(err):
    """(restored, skipped, files failed, log lines unreadable) of undo's last stderr line, or None."""
    lines = err.rstrip(b"\n").split(b"\n")
    found = UNDO_SUMMARY.search(lines[-1]) if lines else None
    return tuple(int(n or 0) for n in found.groups()) if found else None


@case("undo_crlf_log", platforms=(POSIX, WINE))
def undo_crlf_log(program, root):
    """A log edited on Windows, every line ending in CR LF, undoes as the log it was."""
    original = b"...\x00" + SIG + b"\x05Arial..\xa1" + SIG + b"\x02ab"
    write(root, b"f.bin", original)
    problems = rewrite_with_log(program, root, b"f.bin")
    write(root, b"u.log", read(root, b"u.log").replace(b"\n", b"\r\n"))
    code, _, err = program.run([b"undo", b"u.log"], root)
    if code != model.EXIT_DONE or undo_summary(err) != (2, 0, 0, 0):
        problems.append("undo of a CR LF log: exit %s, stderr %r; expected 0 and 2 bytes restored" % (code, err))
    if read(root, b"f.bin") != original:
        problems.append("undo of a CR LF log: the bytes not back")
    return problems


@case("undo_counts_unreadable_lines", platforms=(POSIX, WINE))
def undo_counts_unreadable_lines(program, root):
    """Every log line undo cannot use is counted: a batch whose file or id line cannot be read is a failed
    file with its bytes skipped; a line that cannot be read leaves its file alone; a CR that ends no line
    is part of its line. The other files are restored, exit 1."""
    original = b"...\x00" + SIG + b"\x05Arial..\xa1" + SIG + b"\x02ab"

    def edit_file_line(lines):
        return [b"file f\\xZZ.bin" if line == b"file f.bin" else line for line in lines]

    def edit_id_line(lines):
        at = lines.index(b"file f.bin") + 1
        return lines[:at] + [b"id twelve"] + lines[at + 1:]

    def edit_byte_line(lines):
        at = lines.index(b"file f.bin") + 2
        return lines[:at] + [lines[at].replace(b" ", b"\r", 1)] + lines[at + 1:]

    # (how the log is edited, the summary expected: restored, skipped, files failed, lines unreadable)
    table = [(edit_file_line, (1, 2, 1, 1)), (edit_id_line, (1, 2, 1, 1)), (edit_byte_line, (1, 1, 1, 1))]
    problems = []
    for edit, summary in table:
        write(root, b"f.bin", original)
        write(root, b"g.bin", original[:20])
        if os.path.exists(os.path.join(root, b"u.log")):
            os.unlink(os.path.join(root, b"u.log"))
        code, _, err = program.run([b"rewrite", b"--from", b"ALL", b"--to", b"0x20", b"--undo-log", b"u.log",
                                    b"f.bin", b"g.bin"], root)
        if code != model.EXIT_DONE:
            return problems + ["rewrite before undo: exit %s: %r" % (code, err)]
        rewritten = read(root, b"f.bin")
        lines = read(root, b"u.log").split(b"\n")
        write(root, b"u.log", b"\n".join(edit(lines)))
        code, _, err = program.run([b"undo", b"u.log"], root)
        if code != model.EXIT_FAILED or undo_summary(err) != summary:
            problems.append("%s: exit %s, summary %r; expected 1 and %r: %r" % (
                edit.__name__, code, undo_summary(err), summary, err[-400:]))
        if read(root, b"f.bin") != rewritten or read(root, b"g.bin") != original[:20]:
            problems.append("%s: f.bin written, or g.bin not restored" % edit.__name__)
    return problems


@case("undo_one_file_under_many_names", platforms=(POSIX, WINE))
def undo_one_file_under_many_names(program, root):
    """A log naming one file under many spellings, each batch changing the byte the one before set, among
    many other files: the batches are undone one after the other, the last first, and every byte is back."""
    names = [b"g%03d.bin" % i for i in range(200)]
    for name in names:
        write(root, name, b".\x00" + SIG + b"\x01A")
    write(root, b"f.bin", b"\x00" + SIG + b"\x01A")
    code, _, err = program.run([b"rewrite", b"--from", b"ALL", b"--to", b"0x01", b"--undo-log", b"u.log",
                                b"f.bin"] + names, root)
    if code != model.EXIT_DONE:
        return ["rewrite before undo: exit %s: %r" % (code, err)]
    lines = read(root, b"u.log").split(b"\n")
    at = lines.index(b"file f.bin")
    identity = lines[at + 1]
    steps = 40
    chain = []
    for step in range(1, steps):
        chain += [b"file " + b"./" * step + b"f.bin", identity, b"0 %02X %02X" % (step, step + 1)]
    lines = lines[:at + 3] + chain + lines[at + 3:]
    write(root, b"u.log", b"\n".join(lines))
    write(root, b"f.bin", bytes([steps]) + SIG + b"\x01A")
    code, _, err = program.run([b"undo", b"u.log"], root)
    problems = []
    if code != model.EXIT_DONE or undo_summary(err) != (steps + len(names), 0, 0, 0):
        problems.append("undo: exit %s, stderr %r; expected 0 and every byte restored" % (code, err[-400:]))
    if read(root, b"f.bin") != b"\x00" + SIG + b"\x01A":
        problems.append("f.bin holds %r, not its first byte" % read(root, b"f.bin")[:1])
    if any(read(root, name) != b".\x00" + SIG + b"\x01A" for name in names):
        problems.append("another file not restored")
    return problems


@case("undo_names_the_link_it_met")
def undo_names_the_link_it_met(program, root):
    """A folder line that leads through a link: nothing written, and the message names the link."""
    write(root, b"real/f.bin", b"...\x00" + SIG + b"\x05Arial")
    code, _, err = program.run([b"rewrite", b"--from", b"ALL", b"--to", b"0x20", b"--undo-log", b"../u.log",
                                b"f.bin"], os.path.join(root, b"real"))
    if code != model.EXIT_DONE:
        return ["rewrite before undo: exit %s: %r" % (code, err)]
    rewritten = read(root, b"real/f.bin")
    link = os.path.join(root, b"link")
    os.symlink(b"real", link)
    log = read(root, b"u.log").split(b"\n")
    log[1] = b"folder " + link
    write(root, b"u.log", b"\n".join(log))
    code, _, err = program.run([b"undo", b"u.log"], root)
    problems = []
    if code != model.EXIT_FAILED:
        problems.append("undo through a link: exit %s, expected 1: %r" % (code, err))
    if read(root, b"real/f.bin") != rewritten:
        problems.append("undo wrote through the link")
    said = [line for line in err.split(b"\n") if b"f.bin" in line]
    if not said or link not in said[0]:
        problems.append("undo through a link: the message does not name %r: %r" % (link, err))
    return problems


@case("windows_wildcards", platforms=(WINE,))
def windows_wildcards(program, root):
    """Wildcards the companion expands on Windows: in a folder part too; a wildcard matching nothing is
    named; --include ignores letter case."""
    write(root, b"sub/a.bin", b"x\x00" + SIG + b"\x01A")
    write(root, b"t/X.BIN", b"y\xcc" + SIG + b"\x02BB")
    problems = each_command(program, root, [([b"scan", b"-r", b"--include", b"*.bin", b"t"], b"", None, None)])
    code, out, err = program.run([b"scan", b"s*\\*.bin"], root)
    if (code, out) != (0, b"1\tA\tANSI_CHARSET\n"):
        problems.append("scan s*\\*.bin: exit %s, rows %r; expected 0 and the row of sub\\a.bin" % (code, out))
    code, out, err = program.run([b"scan", b"nothing*.bin"], root)
    if code != model.EXIT_SCAN_TROUBLE or b"no file matches" not in err:
        problems.append("scan nothing*.bin: exit %s, stderr %r; expected 2, \"no file matches\"" % (code, err))
    # One order for wildcards and walks: the names' bytes, as on POSIX, whatever their letter case.
    names = [b"About Box.dfm", b"B2.dfm", b"Sub Three/x.dfm", b"a_very.dfm", b"b.dfm", b"main.dfm", b"sub1/y.dfm"]
    for name in names:
        write(root, b"o/" + name, b"\x00" + SIG + b"\x01A")
    walked = sorted(names)  # byte order, part by part: no name here holds a byte below "/"
    by_operand = sorted(n for n in names if b"/" not in n) + sorted(n for n in names if b"/" in n)
    for argv, want in (([b"scan", b"-H", b"o\\*.dfm", b"o\\*\\*.dfm"], by_operand),
                       ([b"scan", b"-r", b"o"], walked), ([b"scan", b"-r", b"-H", b"o\\*.dfm"], walked)):
        code, out, err = program.run(argv, root)
        got = [line.split(b"\t")[0] for line in out.splitlines()]
        expected = [b"o\\" + n.replace(b"/", b"\\") for n in want]
        if code != 0 or got != expected:
            problems.append("%s: exit %s, files in the order %r; expected %r" % (
                b" ".join(argv).decode(), code, got, expected))
    return problems


# The racing writer fills the file with a byte no record of the fixture holds, and the rewrite chooses the
# fixture's byte (00) alone: each other way, an interleaving leaves a record the store is right to change.
# Zeros: where a record's old byte is 00 and ends its aligned 8-byte word (offset 7 mod 8, one record in
# four), a writer past that word but not yet past the signature in the next leaves the record standing.
# --from ALL: a writer paused between pages leaves its fill byte before a signature still there, a record.
RACING_FILL = 0x55


@case("no_store_where_no_record_stands")
def no_store_where_no_record_stands(program, root):
    """Another program overwrites the whole file while the rewrite stores: no byte may land where that
    writer's change came first, so afterwards every byte is the writer's, whatever the interleaving."""
    count = 400000
    size = 1 + count * len(DENSE_UNIT)
    problems = []
    # Struck once the rewrite has stored the first record, or the one in the middle: mid-run however slow.
    for threads, record in ((b"1", 0), (b"1", count // 2), (b"4", 0), (b"16", count // 2)):
        write(root, b"z.bin", b"\x00" + DENSE_UNIT * count)
        running = subprocess.Popen(program.command([b"rewrite", b"-j", threads, b"--from", b"0", b"--to", b"0xCC",
                                                    b"z.bin"]), cwd=root, env=program.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        descriptor = os.open(os.path.join(root, b"z.bin"), os.O_RDWR)
        watched = 1 + record * len(DENSE_UNIT)
        deadline = time.monotonic() + differential.RUN_TIMEOUT_SECONDS
        while os.pread(descriptor, 1, watched) != b"\xcc" and running.poll() is None and time.monotonic() < deadline:
            pass
        os.pwrite(descriptor, bytes([RACING_FILL]) * size, 0)
        os.close(descriptor)
        _, err = running.communicate(timeout=differential.RUN_TIMEOUT_SECONDS)
        data = read(root, b"z.bin")
        stray = len(data) - data.count(RACING_FILL)
        if stray or len(data) != size:
            first = len(data) - len(data.lstrip(bytes([RACING_FILL])))
            problems.append("-j %s, overwritten once record %d was stored: %d bytes stored after the writer's "
                            "(first at %d: %r), length %d, exit %s, %r" % (
                                threads.decode(), record, stray, first, data[first:first + 5], len(data),
                                running.returncode, err[-200:]))
    return problems


@case("special_file_operands")
def special_file_operands(program, root):
    """A FIFO, a device or a socket given as an operand: reported "not a regular file", never waited for;
    the other files are still done."""
    write(root, b"f.bin", b"x\x00" + SIG + b"\x01A")
    os.mkfifo(os.path.join(root, b"fifo"))
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(os.path.join(root, b"sock"))
    problems = []
    try:
        for special in (b"fifo", b"sock", b"/dev/null"):
            for argv in ([b"scan", special, b"f.bin"],
                         [b"rewrite", b"--from", b"ALL", b"--to", b"1", b"f.bin", special]):
                shown = b" ".join(argv).decode()
                problems += ["%s: %s" % (shown, p) for p in differential.check_run(program, argv, root)]
                code, _, err = program.run(argv, root)
                if b"glyphwright-cli: %s: not a regular file" % special not in err:
                    problems.append("%s: stderr %r" % (b" ".join(argv).decode(), err))
    finally:
        listener.close()
    return problems


LONG_NAME = b"n" * 200
LONG_DEPTH = 30  # 30 folders of 200 bytes: a path twice PATH_MAX


def deep_file(root, data=None):
    """Writes (or with data None reads) deep/n.../n.../f.bin, a path longer than PATH_MAX, one folder at a time."""
    folder = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in [b"deep"] + [LONG_NAME] * LONG_DEPTH:
            if data is not None and not os.path.exists(os.path.join(b"/proc/self/fd/%d" % folder, name)):
                os.mkdir(name, dir_fd=folder)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
            os.close(folder)
            folder = inner
        if data is None:
            descriptor = os.open(b"f.bin", os.O_RDONLY, dir_fd=folder)
            with os.fdopen(descriptor, "rb") as inside:
                return inside.read()
        descriptor = os.open(b"f.bin", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=folder)
        with os.fdopen(descriptor, "wb") as inside:
            inside.write(data)
    finally:
        os.close(folder)


@case("undo_under_a_long_path")
def undo_under_a_long_path(program, root):
    """A rewrite under a path longer than PATH_MAX, then its undo: both succeed, every byte back."""
    original = b"x\x00" + SIG + b"\x01A"
    deep_file(root, original)
    code, out, err = program.run([b"rewrite", b"-r", b"--from", b"ALL", b"--to", b"0xEE", b"--undo-log", b"u.log",
                                  b"deep"], root)
    problems = []
    if code != model.EXIT_DONE or not out.endswith(b"\t1\tA\tEASTEUROPE_CHARSET\n"):
        problems.append("rewrite: exit %s, rows %r, stderr %r" % (code, out[-80:], err[-200:]))
    if deep_file(root) != b"x\xee" + SIG + b"\x01A":
        problems.append("rewrite: the deep file does not hold the new byte")
    code, _, err = program.run([b"undo", b"u.log"], root)
    if code != model.EXIT_DONE:
        problems.append("undo: exit %s, stderr %r" % (code, err[-300:]))
    if deep_file(root) != original:
        problems.append("undo: the deep file's bytes are not back")
    return problems


DENSE_FILE = b"\x00" + DENSE_UNIT * 30000 + b"\x05" + SIG + b"\x04Last"  # one unnamed record, at the end


@case("answers_over_a_dense_file", platforms=(POSIX, WINE))
def answers_over_a_dense_file(program, root):
    """-l, -L and -c over a file of many slices read on many threads: one line for the file, whichever slice
    holds its first selected record; -c adds up every slice."""
    write(root, b"d/a.bin", b"x\x00" + SIG + b"\x01A")
    write(root, b"d/b.bin", DENSE_FILE)
    write(root, b"d/c.bin", b"nothing here")
    table = []
    for threads in (b"16",) if program.wine else (b"1", b"16"):  # each run under Wine takes a while
        for answer in ([b"-l"], [b"-L"], [b"-c"], [b"-c", b"--include-zero"], [b"--json"]):
            for charset in ([b"--charset", b"5"], [b"--charset", b"0", b"--charset", b"0x05"]):
                argv = [b"scan", b"-j", threads] + answer + charset
                table.append((argv + [b"-r", b"d"], b"", 4096, None))
                table.append((argv + [b"d/b.bin", b"d/a.bin", b"d/b.bin"], b"", None, None))
    problems = each_command(program, root, table)
    # Written out by hand too: the file with one unnamed record, at its end.
    code, out, _ = program.run([b"scan", b"-j", b"16", b"-l", b"--charset", b"5", b"-r", b"d"], root, slice_size=4096)
    want = b"d\\b.bin\n" if program.wine else b"d/b.bin\n"
    if (code, out) != (0, want):
        problems.append("scan -l --charset 5 -r d: exit %s, stdout %r; expected 0 and %r alone" % (code, out, want))
    code, out, _ = program.run([b"scan", b"-c", b"d/b.bin"], root, slice_size=4096)
    if (code, out) != (0, b"30001\n"):
        problems.append("scan -c d/b.bin: exit %s, stdout %r; expected 0 and 30001" % (code, out))
    return problems


HUGE_SPARSE_SIZE = 4 << 40  # far more than a case's time could read


@case("files_with_records_stop_reading")
def files_with_records_stop_reading(program, root):
    """-l reads a file only up to its first selected record: a sparse file of 4 TiB with a record at its
    start is answered at once (read to its end, the run would outlast the case's time limit)."""
    path = os.path.join(root, b"huge.bin")
    with open(path, "wb") as out:
        out.write(b"x\x00" + SIG + b"\x01A")
    try:
        os.truncate(path, HUGE_SPARSE_SIZE)
    except OSError:
        return None  # a file system without sparse files of this size
    write(root, b"small.bin", b"\xcc" + SIG + b"\x00")
    problems = []
    for threads in (b"1", b"16"):
        argv = [b"scan", b"-l", b"-j", threads, b"small.bin", b"huge.bin", b"small.bin"]
        code, out, err = program.run(argv, root)
        if (code, out) != (0, b"small.bin\nhuge.bin\nsmall.bin\n"):
            problems.append("%s: exit %s, stdout %r, stderr %r" % (b" ".join(argv).decode(), code, out, err[-200:]))
    return problems


@case("counts_and_paths_of_one_operand", platforms=(POSIX, WINE))
def counts_and_paths_of_one_operand(program, root):
    """-c with one operand prints N alone, as rows would carry no path; -H, two operands or a walk put the
    path first; --include-zero adds the files with none; -Z ends the path with a NUL."""
    write(root, b"d/two.bin", b"..\x00" + SIG + b"\x05Arial\xcc" + SIG + b"\x00")
    write(root, b"d/none.bin", b"no record")
    # The exit status as grep's: 0 when a record is selected, 1 when none is.
    table = [
        ([b"scan", b"-c", b"d/two.bin"], b"2\n", 0),
        ([b"scan", b"--count", b"--charset", b"RUSSIAN_CHARSET", b"d/two.bin"], b"1\n", 0),
        ([b"scan", b"-c", b"-H", b"d/two.bin"], b"d/two.bin\t2\n", 0),
        ([b"scan", b"-c", b"d/none.bin"], b"", 1),
        ([b"scan", b"-c", b"--include-zero", b"d/none.bin"], b"0\n", 1),
        ([b"scan", b"-c", b"--include-zero", b"--no-filename", b"d/none.bin", b"d/two.bin"], b"0\n2\n", 0),
        ([b"scan", b"-c", b"-Z", b"d/two.bin"], b"2\n", 0),
        ([b"scan", b"-c", b"-Z", b"-H", b"d/two.bin"], b"d/two.bin\x002\n", 0),
        ([b"scan", b"-c", b"--face", b"Arial", b"d/none.bin", b"d/two.bin"], b"d/two.bin\t1\n", 0),
    ]
    if not program.wine:
        table.append(([b"scan", b"-c", b"-r", b"d"], b"d/two.bin\t2\n", 0))
    problems = []
    for argv, want, status in table:
        code, out, err = program.run(argv, root)
        if (code, out) != (status, want):
            problems.append("%s: exit %s, stdout %r; expected %s and %r" % (
                b" ".join(argv).decode(), code, out, status, want))
        problems += ["%s: %s" % (b" ".join(argv).decode(), p) for p in differential.check_run(program, argv, root)]
    return problems


@case("json_round_trips_every_byte", platforms=(POSIX, WINE))
def json_round_trips_every_byte(program, root):
    """JSON Lines parse with Python's json and give back each path and face byte for byte: UTF-8 as
    {"text"}, anything else as {"bytes"}; quotes, backslashes, control bytes, DEL and U+2028 survive."""
    faces = [b"Arial", b'q"uo\\te', b"\x00\x01\x1f\x7f", "\u00e9\u2028\U0001F600".encode(), b"\xc0\xf0\xe8",
             b"\xed\xa0\x80", b"\xc3", b""]
    data = b"\x00".join(bytes([byte]) + SIG + bytes([len(face)]) + face for byte, face in
                        zip((0, 161, 5, 1, 0xCC, 255, 2, 77), faces))
    names = [b"plain.bin", "\u00e9t\u00e9.bin".encode()]
    if not program.wine:
        names += [b"\xff\xfe.bin", b"new\nline\t\"q\".bin", b"back\\slash.bin"]
    for name in names:
        write(root, b"j/" + name, b"." + data)
    table = []
    for threads in (b"1", b"8"):
        table += [
            ([b"scan", b"--json", b"-j", threads, b"-r", b"j"], b"", None, None),
            ([b"scan", b"--json", b"--charset", b"0xCC", b"--face", b"\\xc3", b"-r", b"j"], b"", None, None),
            ([b"scan", b"--json", b"j/" + names[-1]], b"", None, None),
            ([b"scan", b"--json", b"j/" + names[0], b"missing.bin"], b"", None, None),
        ]
    problems = each_command(program, root, table)
    rewrites = [
        [b"rewrite", b"--json", b"--from", b"ALL", b"--to", b"0xEE", b"-r", b"j"],
        [b"rewrite", b"--json", b"--changed", b"--from", b"0xcc", b"--to", b"0", b"-r", b"j"],
        [b"rewrite", b"--json", b"--dry-run", b"--from", b"ALL", b"--to", b"0xEE", b"-r", b"j"],
    ]

    def prepare():
        for name in names:
            write(root, b"j/" + name, b"." + data)
    problems += each_command(program, root, [(argv, b"", None, None) for argv in rewrites], prepare)
    # One line written out by hand, apart from the model.
    prepare()
    code, out, _ = program.run([b"scan", b"--json", b"--charset", b"0xCC", b"j/plain.bin"], root)
    try:
        first = json.loads(out.split(b"\n")[0])
    except ValueError as error:
        return problems + ["scan --json: not JSON: %s: %r" % (error, out[:200])]
    want = {"type": "record", "path": {"text": "j/plain.bin"}, "offset": 54, "face": {"bytes": "wPDo"},
            "charset": "RUSSIAN_CHARSET", "byte": 204}
    if first != want:
        problems.append("scan --json j/plain.bin: first line %r, expected %r" % (first, want))
    return problems


@case("walks_steered", platforms=(POSIX, WINE))
def walks_steered(program, root):
    """--max-depth (0: file operands alone), --exclude-dir at any depth but never on an operand, and -r with
    no operand walking the current folder without a leading ./"""
    record = b"\x00" + SIG + b"\x01A"
    for path in (b"w/a.bin", b"w/sub/b.bin", b"w/sub/deep/c.bin", b"w/skip/d.bin", b"w/x/skip/e.bin", b"f.bin"):
        write(root, path, record)
    table = []
    for steer in ([b"--max-depth", b"0"], [b"--max-depth", b"1"], [b"--max-depth", b"2"],
                  [b"--exclude-dir", b"skip"], [b"--exclude-dir", b"s*", b"--exclude-dir", b"deep"],
                  [b"--exclude-dir", b"w"], [b"--max-depth", b"1", b"--exclude-dir", b"sub"]):
        for answer in ([], [b"-l"], [b"-L"], [b"-c", b"--include-zero"]):
            table.append(([b"scan", b"-r"] + steer + answer + [b"w", b"f.bin"], b"", None, None))
    problems = each_command(program, root, table)
    here = os.path.join(root, b"w")
    for argv, want in (
            ([b"scan", b"-r", b"-l"], b"a.bin\nskip/d.bin\nsub/b.bin\nsub/deep/c.bin\nx/skip/e.bin\n"),
            ([b"scan", b"-r", b"-l", b"--exclude-dir", b"skip", b"--max-depth", b"2"], b"a.bin\nsub/b.bin\n"),
            ([b"scan", b"-r", b"--max-depth", b"0"], b""),
            ([b"scan", b"-r", b"--max-depth", b"1"], b"a.bin\t0\tA\tANSI_CHARSET\n")):
        if program.wine:
            want = want.replace(b"/", b"\\")
        code, out, _ = program.run(argv, here)
        status = 0 if want else 1  # as grep: 1 when no record is selected
        if (code, out) != (status, want):
            problems.append("in w: %s: exit %s, stdout %r; expected %s and %r" % (
                b" ".join(argv).decode(), code, out, status, want))
        problems += ["in w: %s: %s" % (b" ".join(argv).decode(), p)
                     for p in differential.check_run(program, argv, root, cwd=here)]
    return problems


@case("globs_every_form", platforms=(POSIX, WINE))
def globs_every_form(program, root):
    """Each form of a GLOB alone, at the start of a name and at its end, as --include, --exclude and
    --exclude-dir, over names that tell the forms apart (on Windows letter case ignored, [[:lower:]] too)."""
    program.env["LC_ALL"] = "C.UTF-8"  # Wine hands UTF-8 arguments over as they are only in a UTF-8 locale
    names = differential.WINE_NAMES if program.wine else differential.POSIX_NAMES
    extra = [b"A", b"q", b"]", b"-", b"!x", b"^x", b"Zz", "\u00c9x".encode(), "\u00e9y".encode()]
    for name in names + extra:
        write(root, b"t/" + name, b"\x00" + SIG + b"\x01A")
    for folder in (differential.WINE_FOLDERS if program.wine else differential.POSIX_FOLDERS):
        write(root, b"t/" + folder + b"/f.bin", b"\x00" + SIG + b"\x01A")
    pieces = differential.GLOB_PIECES + ([] if program.wine else differential.POSIX_GLOB_PIECES)
    globs = differential.GLOBS + [p + b"*" for p in pieces] + [b"*" + p for p in pieces]
    table = [([b"scan", b"-r", b"-l", option, glob, b"t"], b"", None, None) for glob in globs
             for option in (b"--include", b"--exclude-dir")]
    return each_command(program, root, table)


@case("null_paths_feed_a_list")
def null_paths_feed_a_list(program, root):
    """scan -r -l -Z into rewrite --files-from - -0, and -Z rows: every name back raw, a newline, a tab, a
    backslash and bytes that are not UTF-8 in it."""
    names = [b"plain.bin", b"new\nline.bin", b"t\tab.bin", b"back\\x09slash.bin", b"\xff\xfe.bin", b"-dash.bin"]
    ansi, other = b"x\x00" + SIG + b"\x01A", b"x\x05" + SIG + b"\x01A"

    def prepare():
        for i, name in enumerate(names):
            write(root, b"z/" + name, ansi if i % 2 == 0 else other)
    prepare()
    listing_argv = [b"scan", b"-r", b"-l", b"-Z", b"--charset", b"ANSI_CHARSET", b"z"]
    code, listing, _ = program.run(listing_argv, root)
    want = b"".join(b"z/" + name + b"\0" for name in sorted(names[0::2]))
    problems = [] if (code, listing) == (0, want) else ["scan -r -l -Z: exit %s, %r; expected 0 and %r" % (
        code, listing, want)]
    rewrite = [b"rewrite", b"--files-from", b"-", b"-0", b"--from", b"ANSI_CHARSET", b"--to", b"RUSSIAN_CHARSET"]
    table = [(listing_argv, b"", None, None), ([b"scan", b"-r", b"-L", b"--null", b"z"], b"", None, None),
             ([b"scan", b"-r", b"-Z", b"z"], b"", None, None), ([b"scan", b"-r", b"-c", b"-Z", b"z"], b"", None, None),
             (rewrite + [b"-Z", b"--undo-log", b"u.log"], listing, None, b"u.log")]
    return problems + each_command(program, root, table, prepare)


@case("windows_walk_for_a_wildcard", platforms=(WINE,))
def windows_walk_for_a_wildcard(program, root):
    """With -r a wildcard in the last part walks the folder before it (the current one if none) for the
    names that match, at every depth, as dir /s does; letter case ignored."""
    record = b"\x00" + SIG + b"\x01A"
    for path in (b"a.bin", b"b.dat", b"sub/C.BIN", b"sub/deep/d.bin", b"sub/deep/e.dat", b"x.bin.txt"):
        write(root, path, record)
    table = [
        ([b"scan", b"-r", b"-l", b"*.bin"], b"a.bin\nsub\\C.BIN\nsub\\deep\\d.bin\n"),
        ([b"scan", b"-r", b"-l", b"sub\\*.bin"], b"sub\\C.BIN\nsub\\deep\\d.bin\n"),
        ([b"scan", b"-r", b"-c", b"sub\\*.dat"], b"sub\\deep\\e.dat\t1\n"),
    ]
    problems = []
    for argv, want in table:
        code, out, err = program.run(argv, root)
        if (code, out) != (0, want):
            problems.append("%s: exit %s, stdout %r, stderr %r; expected 0 and %r" % (
                b" ".join(argv).decode(), code, out, err[-200:], want))
    return problems


# --- runs cut short: whatever the moment, the outcome is one the model allows -------------------------------
SIGNALS = sorted(model.INTERRUPTS)


def small_files(root, count, records=50, face=b"Face", folder=b"t"):
    """count files of `records` records each, ANSI, under folder."""
    unit = b"\x00" + SIG + bytes([len(face)]) + face
    for i in range(count):
        write(root, folder + b"/f%04d.bin" % i, b"." + unit * records)


def judged(program, root, runs):
    """Each (argv, undo log, how to run it) of a table against a fresh tree, judged by the model."""
    problems = []
    for argv, undo_log, start, prepare in runs:
        prepare()
        case_ = endings.Case(program, argv, root, undo_log=undo_log)
        outcome = start(argv)
        for problem in endings.judge(case_, outcome):
            shown = b" ".join(argv).decode("utf-8", "backslashreplace")
            problems.append("%s (%s, exit %s): %s" % (shown, landing_of(outcome), outcome.code, problem))
    return problems


def landing_of(outcome):
    if outcome.how in ("interrupt", "ignored"):
        return model.INTERRUPTS[outcome.signum].decode() + (" twice" if outcome.second else "") + (
            " ignored" if outcome.how == "ignored" else "")
    return "reader kept %d of a %d-byte pipe" % (outcome.keep, outcome.capacity) if outcome.how == "reader" \
        else "/dev/full"


REWRITES = [
    [b"rewrite", b"--changed", b"--from", b"ALL", b"--to", b"0xEE"],
    [b"rewrite", b"--changed", b"--json", b"-j", b"16", b"--from", b"ANSI_CHARSET", b"--to", b"RUSSIAN_CHARSET"],
    [b"rewrite", b"-j", b"1", b"--from", b"0", b"--to", b"2"],
]


@case("interrupt_finishes_the_files_begun")
def interrupt_finishes_the_files_begun(program, root):
    """SIGINT, SIGTERM or SIGHUP at any moment (before the first file, amid them, after the last): the files
    begun are whole and their rows told, no later file touched, the summary's figures those of the files
    done, the exit status 128 + N; undo puts every byte back."""
    prepare = lambda: small_files(root, 300)  # noqa: E731
    runs = []
    landings = [("after", 0), ("after", 0.004), ("after", 0.02), ("after", 0.3), ("held", 1), ("held", 60000)]
    for i, landing in enumerate(landings):
        for j, rewrite in enumerate(REWRITES):
            signum = SIGNALS[(i + j) % len(SIGNALS)]
            argv = rewrite + [b"--undo-log", b"u.log", b"-r", b"t"]
            runs.append((argv, b"u.log", lambda argv, s=signum, at=landing: endings.interrupt(
                program, argv, root, s, at, pipe_size=endings.PIPE_SMALL), prepare))
    return judged(program, root, runs)


@case("interrupt_ignored_from_the_start")
def interrupt_ignored_from_the_start(program, root):
    """A signal ignored when the companion started (nohup) stays ignored: the run is whole, exit 0. The pipe
    held full keeps the run going while the signal comes."""
    prepare = lambda: small_files(root, 300)  # noqa: E731
    runs = [(rewrite + [b"--undo-log", b"u.log", b"-r", b"t"], b"u.log",
             lambda argv, s=signum: endings.interrupt(program, argv, root, s, ("held", 4096), ignored=s,
                                                       pipe_size=endings.PIPE_SMALL), prepare)
            for rewrite, signum in zip(REWRITES, SIGNALS)]
    return judged(program, root, runs)


@case("second_interrupt_ends_at_once")
def second_interrupt_ends_at_once(program, root):
    """A second interrupt ends the process at once; whatever it left, undo puts every byte back."""
    def prepare():
        small_files(root, 200)
        write(root, b"t/g.bin", b"." + DENSE_UNIT * 60000)  # a file of several slices, changed in part maybe
    runs = []
    for i, (landing, second) in enumerate(((("after", 0.01), 0), (("after", 0.004), 0.001), (("held", 1), 0),
                                           (("held", 30000), 0.002))):
        signum = SIGNALS[i % len(SIGNALS)]
        runs.append((REWRITES[i % 2] + [b"--undo-log", b"u.log", b"-r", b"t"], b"u.log",
                     lambda argv, s=signum, at=landing, again=second: endings.interrupt(
                         program, argv, root, s, at, second=again, pipe_size=endings.PIPE_SMALL), prepare))
    return judged(program, root, runs)


@case("scan_interrupted_stops_at_once")
def scan_interrupted_stops_at_once(program, root):
    """An interrupted scan stops and says nothing more: its stdout a start of the whole run's, exit 128 + N."""
    small_files(root, 300)
    runs = []
    for i, landing in enumerate((("after", 0.002), ("after", 0.006), ("after", 0.02), ("held", 1))):
        for j, answer in enumerate(([], [b"--json"], [b"-c"])):
            signum = SIGNALS[(i + j) % len(SIGNALS)]
            runs.append(([b"scan", b"-j", b"4"] + answer + [b"-r", b"t"], None,
                         lambda argv, s=signum, at=landing: endings.interrupt(program, argv, root, s, at),
                         lambda: None))
    return judged(program, root, runs)


@case("output_failure_tells_each_change")
def output_failure_tells_each_change(program, root):
    """A reader that keeps K bytes and goes away (K = 0, 1, amid a file's rows, at the end of a file's rows,
    past the pipe's size), or /dev/full: the cause first on stderr, then each changed file whose rows did
    not all reach the reader, with the words for none or part; the files begun whole, none after."""
    prepare = lambda: small_files(root, 120)  # noqa: E731
    runs = []
    rewrites = [[b"rewrite", b"--from", b"ANSI_CHARSET", b"--to", b"RUSSIAN_CHARSET"],
                [b"rewrite", b"--changed", b"--json", b"-j", b"8", b"--from", b"ALL", b"--to", b"0xCC"]]
    prepare()
    first_rows = len(model.run(rewrites[0] + [b"-r", b"t"], root).steps[0].rows)
    for j, rewrite in enumerate(rewrites):
        argv = rewrite + [b"--undo-log", b"u.log", b"-r", b"t"]
        for keep, size in ((0, None), (1, endings.PIPE_SMALL), (first_rows // 2, None),
                           (first_rows, endings.PIPE_SMALL), (3 * first_rows + 7, None), (100000, None)):
            runs.append((argv, b"u.log", lambda argv, k=keep, s=size: endings.cut_reader(program, argv, root, k, s),
                         prepare))
        runs.append((argv, b"u.log", lambda argv: endings.full_device(program, argv, root), prepare))
    return judged(program, root, runs)


WINDOW_SLICES = 1024  # the printer's window: slices begun and not yet printed


@case("output_failure_begins_no_more_files")
def output_failure_begins_no_more_files(program, root):
    """Its reader gone before the start, a rewrite of 2,000 files stops beginning files once its first write
    fails, after the first file: at most that file and the window's slices begun and not yet printed (1,024,
    one a small file), and those the workers hold, are changed; each is named, its rows unwritten."""
    face = b"F" * 250
    small_files(root, 2000, records=48, face=face)
    threads = 4
    argv = [b"rewrite", b"-j", b"%d" % threads, b"--from", b"ALL", b"--to", b"0xEE", b"-r", b"t"]
    case_ = endings.Case(program, argv, root)
    outcome = endings.cut_reader(program, argv, root, 0)
    problems = endings.judge(case_, outcome)
    bound = 1 + WINDOW_SLICES + 2 * threads + 2
    after = differential.snapshot(root)
    changed = sum(1 for path, (_, data) in case_.before.items() if after[path][1] != data)
    if changed > bound:
        problems.append("%d of 2000 files changed after the output failed at its first write; at most %d may be"
                        % (changed, bound))
    return problems


@case("scan_output_failure")
def scan_output_failure(program, root):
    """scan stops when its output fails: exit 2 (or death by SIGPIPE, as grep) and quiet when its reader went
    away; on /dev/full the reason, exit 2. Its stdout a start of the whole run's."""
    small_files(root, 100)
    runs = []
    for answer in ([], [b"--json"]):
        argv = [b"scan", b"-j", b"4"] + answer + [b"-r", b"t"]
        for keep, size in ((0, None), (1, endings.PIPE_SMALL), (5000, endings.PIPE_SMALL)):
            runs.append((argv, None, lambda argv, k=keep, s=size: endings.cut_reader(program, argv, root, k, s),
                         lambda: None))
        runs.append((argv, None, lambda argv: endings.full_device(program, argv, root), lambda: None))
    return judged(program, root, runs)


def limited_run(program, argv, root, limits):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        running = endings.launch(program, argv, root, out, err, limits=limits)
        running.wait(timeout=differential.RUN_TIMEOUT_SECONDS)
        out.seek(0)
        err.seek(0)
        return running.returncode, out.read(), err.read()


@case("descriptor_limit")
def descriptor_limit(program, root):
    """Under ulimit -n 64 a rewrite or a scan of 300 files begins no more at once than the limit leaves room
    for: every file done, none failed."""
    problems = []
    rewrite = [b"rewrite", b"--from", b"ALL", b"--undo-log", b"u.log", b"-r", b"t"]
    for argv, undo_log in ((rewrite + [b"-j", b"1", b"--to", b"0x01"], b"u.log"),
                           (rewrite + [b"-j", b"64", b"--to", b"0x40"], b"u.log"),
                           ([b"scan", b"-j", b"64", b"-r", b"t"], None)):
        small_files(root, 300, records=1)
        case_ = endings.Case(program, argv, root, undo_log=undo_log)
        code, out, err = limited_run(program, argv, root, [(resource.RLIMIT_NOFILE, 64)])
        problems += ["%s: %s" % (b" ".join(argv).decode(), p) for p in differential.compare_outcome(
            program, case_.expected, case_.before, root, code, out, err, undo_log)]
    return problems


@case("address_space_limit")
def address_space_limit(program, root):
    """-j 64 over a dense 16 MiB file (a record every 64 bytes) in 800 MiB of address space: the workers are
    as many as it leaves room for, the run whole, exit 0, no abort."""
    if program.sanitized:
        return None
    write(root, b"d.bin", (b"\x00" + SIG + b"\x04Face").ljust(64, b".") * (16 * MIB // 64))
    argv = [b"rewrite", b"-j", b"64", b"--from", b"ALL", b"--to", b"0xEE", b"d.bin"]
    case_ = endings.Case(program, argv, root)
    code, out, err = limited_run(program, argv, root, [(resource.RLIMIT_AS, 800 * MIB)])
    return differential.compare_outcome(program, case_.expected, case_.before, root, code, out, err)


import encoding_cases  # noqa: E402,F401  (the cases of -E, which register themselves here)
