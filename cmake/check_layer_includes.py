#!/usr/bin/env python3
"""Refuses includes that get past a layer's include roots.

usage: check_layer_includes.py --layer DIR FILE [FILE ...]

A layer includes its own files and those of the layers below as
"<layer>/<file>.h", found through include roots that hold only what it may see.
A quoted include is first looked up beside the including file, and any include
is resolved by the file system, so a path that climbs with ".." (for example
"../driver/x.h", or "common/../driver/x.h" through a root's link) or an
absolute path reaches any directory of the tree. Each such include is reported
as FILE:LINE and the check exits with status 1.
"""
import argparse
import re
import sys

# "#include", "#include_next" and "#import", with either delimiter.
INCLUDE = re.compile(r'^\s*#\s*(?:include(?:_next)?|import)\s*([<"])([^">]*)[">]')


def faults_in(text):
    """(line number, include text) of every include that leaves the include roots."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        path = m.group(2).strip()
        parts = re.split(r"[/\\]", path)
        if path.startswith(("/", "\\")) or ".." in parts:
            closing = '"' if m.group(1) == '"' else ">"
            found.append((number, f"{m.group(1)}{path}{closing}"))
    return found


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--layer", required=True, help="the layer's directory name, for the message")
    p.add_argument("files", nargs="*")
    a = p.parse_args(argv)
    faults = []
    for path in a.files:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError as e:
            faults.append(f"{path}: cannot read: {e.strerror}")
            continue
        for number, include in faults_in(text):
            faults.append(f"{path}:{number}: #include {include} leaves the include roots; "
                          f"include a file as \"<layer>/<file>.h\" of {a.layer}/ or a layer below it")
    if faults:
        print("\n".join(faults), file=sys.stderr)
        print(f"{a.layer}/: {len(faults)} include(s) reach past the layer rule", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
