#!/usr/bin/env python3
"""Writes a C++ source that embeds resource files byte for byte.

usage: embed_resources.py OUTPUT TYPE:ID:FILE [TYPE:ID:FILE ...]
"""
import os
import sys


def main():
    out_path, specs = sys.argv[1], sys.argv[2:]
    lines = ['// Generated at build time: the library\'s embedded resources.',
             '#include "platform/module_resources.h"', '',
             'namespace halvex::platform {', 'namespace {']
    entries = []
    for n, spec in enumerate(specs):
        rtype, rid, path = spec.split(':', 2)
        with open(path, 'rb') as f:
            data = f.read()
        body = ','.join(str(b) for b in data)
        lines.append(f'const unsigned char kResource{n}[] = {{{body}}};')
        entries.append(f'    {{L"{rtype}", {int(rid)}, kResource{n}, {len(data)}}},')
    lines.append('const ResourceEntry kEntries[] = {')
    lines.extend(entries)
    lines.append('};')
    lines.append('const ResourceTable kTable = {kEntries, sizeof kEntries / sizeof kEntries[0]};')
    lines.append('}  // namespace')
    lines.append('HMODULE EmbeddedResources() { return &kTable; }')
    lines.append('}  // namespace halvex::platform')
    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    with open(out_path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
