"""Targeted cases of -E: the program's code pages against the README's, read with Python's own codecs."""

import code_pages
import glyphwright_model as model
from targeted_cases import POSIX, WINE, case, each_command, write

record = model.font_records.record_bytes


def with_utf8_arguments(program):
    """Wine hands UTF-8 arguments over as they are only in a UTF-8 locale."""
    program.env["LC_ALL"] = "C.UTF-8"


@case("code_pages_every_byte", platforms=(POSIX, WINE))
def code_pages_every_byte(program, root):
    """Every byte of 0x80 and above of each single-byte code page, alone and all in one face, and every lead
    and trail pair of each double-byte one (but those the README leaves to the system), each in a record
    of the charset that implies its code page; read by -E auto, by JSON, and by one code page throughout."""
    charsets = {page: charset for charset, page in code_pages.CHARSET_CODE_PAGES.items()}
    data = bytearray(b"\x00")
    for page in code_pages.CODE_PAGES:
        charset = charsets[page]
        if page not in code_pages.DOUBLE_BYTE:
            high = bytes(range(0x80, 0x100))
            data += record(charset, high) + b"".join(record(charset, bytes([b])) for b in high)
            continue
        for lead in range(0x80, 0x100):
            pairs = (bytes([lead, trail]) for trail in range(0x100))
            data += b"".join(record(charset, p) for p in pairs if not code_pages.left_to_the_system(page, p))
        data += record(charset, b"A\x81")  # a lead byte cut off by the end of the face
    write(root, b"pages.bin", bytes(data))
    table = [([b"scan", b"-E", b"auto", b"pages.bin"], b"", None, None),
             ([b"scan", b"-E", b"auto", b"--json", b"pages.bin"], b"", None, None)]
    for page in (b"cp1251", b"windows-1252", b"932", b"CP936"):
        table.append(([b"scan", b"-E", page, b"pages.bin"], b"", None, None))
    return each_command(program, root, table)


@case("faces_given_as_text", platforms=(POSIX, WINE))
def faces_given_as_text(program, root):
    """--face and --skip-face as UTF-8 text and as bytes, with a named code page, with auto and without -E;
    a rewrite that matches in the old charset's code page and shows its rows in the new one's."""
    times = "Таймс".encode("cp1251")
    files = {
        b"f/a.res": b"..." + record(204, times) + record(0, times) + record(161, "Αθήνα".encode("cp1253")),
        b"f/b.res": record(128, "日本".encode("cp932")) + record(1, times + b"\\x41") + record(204, b"\xd2\x98"),
    }

    def prepare():
        for path, data in files.items():
            write(root, path, data)
    with_utf8_arguments(program)
    faces = [["--face", "Таймс"], ["--face", "Òàéìñ"], ["--skip-face", "Таймс"], ["--face", "\\xd2\\xe0\\xe9\\xec\\xf1"],
             ["--face", "Αθήνα", "--face", "日本"], ["--face", "Т\\x98"], ["--face", "Таймс\\\\x41"]]
    table = []
    for encoding in ([], ["-E", "cp1251"], ["-E", "auto"], ["--encoding", "1253"]):
        for given in faces:
            argv = ["scan", "-r"] + encoding + given + ["f"]
            table.append(([a.encode() for a in argv], b"", None, None))
    rewrites = [["-E", "auto", "--face", "Òàéìñ", "--from", "ANSI_CHARSET", "--to", "RUSSIAN_CHARSET"],
                ["-E", "auto", "--changed", "--skip-face", "Таймс", "--from", "ALL", "--to", "ANSI_CHARSET"],
                ["-E", "auto", "--json", "--face", "Таймс", "--from", "ALL", "--to", "GREEK_CHARSET"],
                ["-E", "cp1251", "--face", "Таймс", "--from", "ALL", "--to", "0", "--undo-log", "u.log"]]
    for options in rewrites:
        log = b"u.log" if "--undo-log" in options else None
        table.append(([a.encode() for a in ["rewrite", "-r"] + options + ["f"]], b"", None, log))
    return each_command(program, root, table, prepare)
