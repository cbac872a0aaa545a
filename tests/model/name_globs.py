"""The GLOB of --include, --exclude and --exclude-dir, from the documents: "a shell pattern on the name
alone (*, ?, [...], \\ quoting); on Windows it ignores letter case, as the names there do". A shell pattern
is the one POSIX defines (XCU 2.13), written here from that definition:

- `*` stands for any string of characters, the empty one too; `?` for any one character. A leading dot of
  a name is a character like any other (the rule of a leading period is one of pathname expansion, and the
  pattern meets the name alone, as find -name does).
- `\\` quotes the character after it, which then stands for itself, inside brackets too. A `\\` that ends
  the pattern quotes nothing and stands for itself (CHOICES).
- `[...]` is a bracket expression: one character that is (or, after a leading `!` or `^`, is not) among its
  members: characters, ranges `a-c` (by code point), and the classes [:alpha:] and so on. A `]` right
  after the `[` (or the `!`/`^`) is a member; a `-` first or last is a member. A `[` that no `]` closes is
  a character that stands for itself.
- The name is matched alone: it holds no `/`, so a pattern with a `/` outside brackets matches no name.

A character is what the name holds in UTF-8, one character for each sequence of valid UTF-8 and one for
each byte outside it, in the name and in the pattern alike.

On Windows letter case is ignored as two names are the same there: when their characters are the same once
upcased. A literal matches a character that upcases as it does; a bracket expression holds a character when
it holds a member that upcases as that character does (so [a-c] holds B, and [!a-c] does not).
"""

import functools
import string
import sys

CHOICES = {
    # A backslash that ends a pattern stands for itself.
    "trailing_backslash_literal": True,
    # The classes hold ASCII characters only, as in the POSIX locale: the documents name no locale.
    "classes_ascii_only": True,
}

CLASSES = {
    "alnum": string.ascii_letters + string.digits,
    "alpha": string.ascii_letters,
    "blank": " \t",
    "cntrl": "".join(map(chr, range(0x20))) + "\x7f",
    "digit": string.digits,
    "graph": "".join(map(chr, range(0x21, 0x7f))),
    "lower": string.ascii_lowercase,
    "print": "".join(map(chr, range(0x20, 0x7f))),
    "punct": string.punctuation,
    "space": " \t\n\v\f\r",
    "upper": string.ascii_uppercase,
    "xdigit": string.hexdigits,
}


def characters(data):
    """Bytes as characters: valid UTF-8 decoded, each other byte one character of its own (a lone
    surrogate, which no valid UTF-8 gives)."""
    return data.decode("utf-8", "surrogateescape")


def upcased(c):
    """The simple uppercase mapping, one character to one."""
    upper = c.upper()
    return upper if len(upper) == 1 else c


@functools.lru_cache(maxsize=None)
def same_upcased():
    """Upcased character -> every character that upcases to it."""
    groups = {}
    for code in range(sys.maxunicode + 1):
        c = chr(code)
        groups.setdefault(upcased(c), []).append(c)
    return groups


def class_holds(name, c):
    if c in CLASSES[name]:
        return True
    if CHOICES["classes_ascii_only"] or ord(c) < 0x80 or 0xDC80 <= ord(c) <= 0xDCFF:
        return False
    return {"alnum": c.isalnum(), "alpha": c.isalpha(), "lower": c.islower(), "upper": c.isupper(),
            "space": c.isspace(), "print": c.isprintable(), "graph": c.isprintable() and not c.isspace(),
            "punct": c.isprintable() and not c.isalnum() and not c.isspace()}.get(name, False)


class Bracket:
    def __init__(self, negated, members):
        self.negated = negated
        self.members = members  # ("char", c), ("range", low, high), ("class", name)

    def holds_as_is(self, c):
        for member in self.members:
            kind = member[0]
            if kind == "char" and member[1] == c:
                return True
            if kind == "range" and member[1] <= c <= member[2]:
                return True
            if kind == "class" and class_holds(member[1], c):
                return True
        return False

    def matches(self, c, fold):
        if fold:
            held = any(self.holds_as_is(m) for m in same_upcased().get(upcased(c), [c]))
        else:
            held = self.holds_as_is(c)
        return held != self.negated


def parse_bracket(pattern, at):
    """The bracket expression that starts with the '[' at pattern[at]: (Bracket, index after its ']'), or
    None when no ']' closes it."""
    i = at + 1
    negated = i < len(pattern) and pattern[i] in "!^"
    if negated:
        i += 1
    members = []
    first = True
    while i < len(pattern):
        c = pattern[i]
        if c == "]" and not first:
            return Bracket(negated, members), i + 1
        first = False
        if c == "[" and pattern.startswith("[:", i):
            end = pattern.find(":]", i + 2)
            name = pattern[i + 2:end] if end != -1 else None
            if name in CLASSES:
                members.append(("class", name))
                i = end + 2
                continue
        if c == "\\" and i + 1 < len(pattern):
            i += 1
            c = pattern[i]
        i += 1
        # A range, unless the '-' is the last member.
        if i + 1 < len(pattern) and pattern[i] == "-" and pattern[i + 1] != "]":
            high_at = i + 1
            if pattern[high_at] == "\\" and high_at + 1 < len(pattern):
                high_at += 1
            members.append(("range", c, pattern[high_at]))
            i = high_at + 1
            continue
        members.append(("char", c))
    return None


def compile_pattern(pattern):
    """The items of a pattern: ("star",), ("any",), ("char", c), ("bracket", Bracket)."""
    items = []
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == "*":
            items.append(("star",))
            i += 1
        elif c == "?":
            items.append(("any",))
            i += 1
        elif c == "[":
            bracket = parse_bracket(pattern, i)
            if bracket is None:
                items.append(("char", "["))
                i += 1
            else:
                items.append(("bracket", bracket[0]))
                i = bracket[1]
        elif c == "\\" and i + 1 < len(pattern):
            items.append(("char", pattern[i + 1]))
            i += 2
        elif c == "\\" and not CHOICES["trailing_backslash_literal"]:
            return None  # matches nothing
        else:
            items.append(("char", c))
            i += 1
    return items


def item_matches(item, c, fold):
    kind = item[0]
    if kind == "any":
        return True
    if kind == "char":
        return item[1] == c or fold and upcased(item[1]) == upcased(c)
    return item[1].matches(c, fold)


def matches(glob, name, windows=False):
    """Whether the name (bytes) matches the glob (bytes)."""
    items = compile_pattern(characters(glob))
    if items is None:
        return False
    text = characters(name)
    # Each star takes as few characters as it can, and one more each time what follows fails.
    n, p = 0, 0
    star, star_n = -1, 0
    while n < len(text):
        if p < len(items) and items[p][0] == "star":
            star, star_n = p, n
            p += 1
        elif p < len(items) and item_matches(items[p], text[n], windows):
            n += 1
            p += 1
        elif star != -1:
            star_n += 1
            n, p = star_n, star + 1
        else:
            return False
    while p < len(items) and items[p][0] == "star":
        p += 1
    return p == len(items)


def any_matches(name, globs, windows=False):
    return any(matches(glob, name, windows) for glob in globs)
