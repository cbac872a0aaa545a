"""-E/--encoding in the model: faces read in a Windows code page, from the README's table and rules.

Each character is decoded with Python's own codecs, a reference written apart from iconv and from Windows;
where the README says the systems decode a code page otherwise than Python's codec, that is written here
as the README words it (SYSTEM_DIFFERENCES), and bytes it leaves to the system are never asked about.
"""

AUTO = "auto"

# The README's table: the code page each charset byte implies for -E auto.
CHARSET_CODE_PAGES = {
    204: 1251, 238: 1250, 161: 1253, 162: 1254, 177: 1255, 178: 1256, 186: 1257, 163: 1258, 222: 874,
    128: 932, 129: 949, 134: 936, 136: 950, 130: 1361, 0: 1252,
}
CODE_PAGES = sorted(set(CHARSET_CODE_PAGES.values()))
DOUBLE_BYTE = {932, 936, 949, 950, 1361}
PYTHON_CODECS = {1361: "johab"}  # the others are Python's cpN


def parse_encoding(text):
    """auto, or cpN, windows-N or N for a code page of the table, in any letter case; None otherwise."""
    lower = text.lower()
    if lower == AUTO:
        return AUTO
    for prefix in ("cp", "windows-"):
        if lower.startswith(prefix):
            lower = lower[len(prefix):]
            break
    if lower.isdigit() and int(lower) in CODE_PAGES:
        return int(lower)
    return None


def page_of(encoding, charset):
    if encoding is None:
        return None
    if encoding == AUTO:
        return CHARSET_CODE_PAGES.get(charset)
    return encoding


# Where the README says the systems read a code page otherwise than Python's codec does.
def _system_difference(page, data, windows):
    """The character the README gives, "" for bytes it says show as \\xHH, None where Python's codec holds."""
    if page == 936 and data == b"\x80":
        return "\u20ac"
    if page == 932 and len(data) == 2 and data[0] in (0xED, 0xEE):
        return ""  # the NEC-selected IBM extensions: the systems write them back as 0xFA to 0xFC
    if page == 950 and len(data) == 2 and (data[0] == 0xC6 and data[1] >= 0xA1 or data[0] == 0xC7):
        return ""
    if page == 950 and windows and data in (b"\xa2\xa4", b"\xa2\xa5", b"\xa2\xa6", b"\xa2\xa7"):
        return ""
    if page == 950 and windows:
        return {b"\xf9\xf9": "\u2550", b"\xf9\xe9": "\u255e", b"\xf9\xea": "\u256a", b"\xf9\xeb": "\u2561"}.get(data)
    if page == 1255 and data == b"\xca":
        return "\u05ba" if windows else ""
    return None


def left_to_the_system(page, data):
    """Bytes whose text the README leaves to the system: CP1361's lone jamo and 0xD9E8."""
    if page != 1361 or len(data) != 2:
        return False
    lead, trail = data
    word = lead << 8 | trail
    initial, medial, final = word >> 10 & 0x1F, word >> 5 & 0x1F, word & 0x1F
    fills = (initial == 1) + (medial == 2) + (final == 1)
    return fills >= 2 or lead == 0xDA and trail >= 0xD4 or word == 0xD9E8


def _shown_character(character):
    point = ord(character)
    return point >= 0xA0 and not 0xE000 <= point <= 0xF8FF


def unit(page, data, windows):
    """The character that one or two bytes of 0x80 and above show as, or None: a character that is no
    control and no private one, which the code page writes back as these very bytes."""
    given = _system_difference(page, data, windows)
    if given is not None:
        return given or None
    codec = PYTHON_CODECS.get(page, "cp%d" % page)
    try:
        character = data.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(character) != 1 or not _shown_character(character):
        return None
    try:
        back = character.encode(codec)
    except UnicodeEncodeError:
        return None
    if page == 932 and back[:1] in (b"\xed", b"\xee"):
        back = data  # the systems write the NEC-selected IBM extensions back as the IBM ones, 0xFA to 0xFC
    return character if back == data else None


def units(face, page, windows):
    """The face split as the README reads it: (bytes, character or None) from the left; a byte below
    0x80 is itself; a byte of a double-byte page's pair is taken with the next one when the two are one
    character, else it stands alone."""
    out = []
    i = 0
    while i < len(face):
        if face[i] < 0x80:
            out.append((face[i:i + 1], None))
            i += 1
            continue
        character = unit(page, face[i:i + 1], windows)
        if character is None and page in DOUBLE_BYTE and i + 1 < len(face):
            character = unit(page, face[i:i + 2], windows)
            if character is not None:
                out.append((face[i:i + 2], character))
                i += 2
                continue
        out.append((face[i:i + 1], character))
        i += 1
    return out


def _escaped_byte(byte):
    if byte == 0x5C:
        return b"\\\\"
    if 0x20 <= byte <= 0x7E:
        return bytes([byte])
    return b"\\x%02x" % byte


def shown_face(face, page, windows):
    """FACE of a row: each character as UTF-8, every other byte escaped as without -E."""
    if page is None:
        return b"".join(_escaped_byte(b) for b in face)
    return b"".join(character.encode() if character else b"".join(_escaped_byte(b) for b in data)
                    for data, character in units(face, page, windows))


def face_text(face, page, windows):
    """The face as a row shows it, its escapes read: what --face F names with -E."""
    if page is None:
        return face
    return b"".join(character.encode() if character else data for data, character in units(face, page, windows))


def decoded_text(face, page, windows):
    """"face_decoded": the face's text when every byte of it is read, else None."""
    if page is None:
        return None
    read = units(face, page, windows)
    if any(character is None and data[0] >= 0x80 for data, character in read):
        return None
    return b"".join(character.encode() if character else data for data, character in read).decode()


class Faces:
    """How one run shows and matches faces."""

    def __init__(self, encoding=None, windows=False):
        self.encoding, self.windows = encoding, windows

    def shown(self, face, charset):
        return shown_face(face, page_of(self.encoding, charset), self.windows)

    def names_any(self, givens, face, charset):
        """--face and --skip-face: a given face names a record by its bytes, or with -E by its text."""
        text = face_text(face, page_of(self.encoding, charset), self.windows)
        return any(given in (face, text) for given in givens)

    def json_fields(self, face, charset):
        if self.encoding is None:
            return {}
        page = page_of(self.encoding, charset)
        return {"code_page": page, "face_decoded": decoded_text(face, page, self.windows)}
