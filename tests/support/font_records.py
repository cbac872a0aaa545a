"""Font records as their layout defines them (a charset byte, the signature 03 02 01 22, a length byte, that
many face bytes), written and found with nothing of the program: the Python tests' one planter and one
reference scan.
"""

SIGNATURE = b"\x03\x02\x01\x22"
# Counted from the charset byte.
LENGTH_AT = 1 + len(SIGNATURE)
FACE_AT = LENGTH_AT + 1


def record_offsets(data):
    """The offsets of the charset bytes of every record, ascending: every signature from offset 1 on, one
    inside another record's face too. A signature at offset 0 has no charset byte."""
    offsets = []
    at = data.find(SIGNATURE, 1)
    while at != -1:
        offsets.append(at - 1)
        at = data.find(SIGNATURE, at + 1)
    return offsets


def record_face(data, offset):
    """What the bytes hold of the face of the record at offset: shorter when they end first, empty when
    they end before the length byte."""
    if offset + LENGTH_AT >= len(data):
        return b""
    start = offset + FACE_AT
    return bytes(data[start:start + data[offset + LENGTH_AT]])


def record_stands(data, offset):
    """Whether the signature still follows the byte at offset."""
    return bytes(data[offset + 1:offset + 1 + len(SIGNATURE)]) == SIGNATURE


def scan(data):
    """(offset, charset byte, face) of every record."""
    return [(offset, data[offset], record_face(data, offset)) for offset in record_offsets(data)]


def record_bytes(charset, face, length=None):
    """One record; length, when given, is the length byte instead of the face's own."""
    return bytes([charset]) + SIGNATURE + bytes([len(face) if length is None else length]) + face


def plant(buf, at, piece, grow=False):
    """Writes piece (a record's bytes, or any) over buf from at; past buf's end it is cut off there (a
    record cut off by the end of its file), or with grow buf grows."""
    if not grow:
        piece = piece[:max(0, len(buf) - at)]
    buf[at:at + len(piece)] = piece

