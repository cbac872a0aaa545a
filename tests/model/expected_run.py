#!/usr/bin/env python3
"""What the model says a run of glyphwright-cli must print and leave, for the shell tests:

    expected_run.py [--windows] [--after FILE WANT]... -- ARGUMENT...

run in the folder the program will run in, before it runs (a rewrite changes the files). Prints the rows
the program must print for its ARGUMENTs; --after writes into WANT the bytes FILE must hold afterwards.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import glyphwright_model as model  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--windows", action="store_true", help="as the Windows companion prints paths")
    parser.add_argument("--after", nargs=2, action="append", default=[], metavar=("FILE", "WANT"))
    parser.add_argument("arguments", nargs="+")
    args = parser.parse_args()
    cwd = os.getcwd().encode()
    expected = model.run([os.fsencode(a) for a in args.arguments], cwd, windows=args.windows)
    if expected.exit_code == model.EXIT_USAGE:
        sys.exit("expected_run.py: the model calls the command line a usage error")
    for path, want in args.after:
        info = os.stat(path)
        with open(path, "rb") as now, open(want, "wb") as out:
            out.write(expected.contents.get((info.st_dev, info.st_ino), now.read()))
    sys.stdout.buffer.write(expected.stdout)


if __name__ == "__main__":
    main()
