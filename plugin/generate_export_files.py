#!/usr/bin/env python3
"""Builds the files that follow from the plug-in's export list.

Reads plugin/exports.list (the host's entry points) and plugin/runtime_hooks.list
(the SOAP runtime's hooks), checks the export list against the declarations of
the public header, and writes:
  - the linker's version script: the exports and the hooks global, all else local;
  - an X-macro header, HALVEX_EXPORT_LIST(X), with one X(name) per export.
A file whose text would not change is left alone, so its users are not rebuilt.
Exits with status 1 and a message naming each fault when the lists are wrong.
"""
import argparse
import os
import re
import sys

IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
CXX_HOOK = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)\(([^()]*)\)$")
# One declaration per exported function: "HALVEX_API <result> HALVEX_CDECL <name>(".
DECLARATION = re.compile(r"^HALVEX_API\s[^;(]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\(", re.M)


class ListError(Exception):
    pass


def read_list(path):
    """The entries of a list file in order: blank lines and '#' comments dropped."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if text:
                entries.append((number, text))
    return entries


def check_exports(entries, path):
    names, seen, faults = [], {}, []
    for number, name in entries:
        if not IDENTIFIER.match(name):
            faults.append(f"{path}:{number}: not a function name: {name!r}")
        elif name in seen:
            faults.append(f"{path}:{number}: {name} listed twice (first on line {seen[name]})")
        else:
            seen[name] = number
            names.append(name)
    if faults:
        raise ListError("\n".join(faults))
    return names


def check_hooks(entries, path):
    plain, cxx, seen, faults = [], [], set(), []
    for number, hook in entries:
        if hook in seen:
            faults.append(f"{path}:{number}: {hook} listed twice")
            continue
        seen.add(hook)
        if IDENTIFIER.match(hook):
            plain.append(hook)
        elif CXX_HOOK.match(hook):
            cxx.append(hook)
        else:
            faults.append(f"{path}:{number}: neither a C name nor name(arguments): {hook!r}")
    if faults:
        raise ListError("\n".join(faults))
    return plain, cxx


def check_header(names, header_path):
    with open(header_path, encoding="utf-8") as f:
        declared = DECLARATION.findall(f.read())
    faults = []
    listed = set(names)
    for name in sorted(set(n for n in declared if declared.count(n) > 1)):
        faults.append(f"{header_path}: {name} declared more than once")
    for name in names:
        if name not in declared:
            faults.append(f"{header_path}: {name} is listed but not declared")
    for name in declared:
        if name not in listed:
            faults.append(f"{header_path}: {name} is declared but not in the export list")
    if faults:
        raise ListError("\n".join(faults))


def version_script(names, plain_hooks, cxx_hooks):
    lines = ["/* Generated from plugin/exports.list and plugin/runtime_hooks.list: do not edit. */",
             "{", "  global:"]
    lines += [f"    {n};" for n in names]
    lines.append("    /* looked up by libgsoapssl++ in its host module */")
    lines += [f"    {h};" for h in plain_hooks]
    if cxx_hooks:
        lines.append('    extern "C++" {')
        lines += [f'      "{h}";' for h in cxx_hooks]
        lines.append("    };")
    lines += ["  local: *;", "};"]
    return "\n".join(lines) + "\n"


def xmacro_header(names):
    lines = ["// Generated from plugin/exports.list: do not edit.",
             "// Every function the plug-in exports, in list order, as X(name).",
             "#pragma once", "", "#define HALVEX_EXPORT_COUNT " + str(len(names)), "",
             "#define HALVEX_EXPORT_LIST(X) \\"]
    lines += [f"    X({n}) \\" for n in names]
    lines.append("")
    return "\n".join(lines) + "\n"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--exports", required=True)
    p.add_argument("--hooks", required=True)
    p.add_argument("--header", required=True)
    p.add_argument("--version-script", required=True)
    p.add_argument("--xmacro", required=True)
    a = p.parse_args(argv)
    try:
        names = check_exports(read_list(a.exports), a.exports)
        plain, cxx = check_hooks(read_list(a.hooks), a.hooks)
        clash = sorted(set(names) & set(plain))
        if clash:
            raise ListError(f"{a.hooks}: also in the export list: {', '.join(clash)}")
        check_header(names, a.header)
    except (ListError, OSError) as e:
        print(f"export list: {e}", file=sys.stderr)
        return 1
    write_if_changed(a.version_script, version_script(names, plain, cxx))
    write_if_changed(a.xmacro, xmacro_header(names))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
