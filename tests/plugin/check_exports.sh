#!/usr/bin/env bash
# The library's dynamic symbol table holds exactly the host's entry points
# (plugin/exports.list) and the hooks the SOAP runtime resolves in its host
# module (plugin/runtime_hooks.list, C++ hooks demangled): nothing else of ours; and
# the library's own references to them bind inside it.
set -euo pipefail
lib=$1
dir=$2
entries() { sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$@" | grep -v '^$'; }
expected=$(entries "$dir/exports.list" "$dir/runtime_hooks.list" | LC_ALL=C sort)
actual=$(nm -D -C --defined-only "$lib" | cut -d' ' -f3- | sed 's/@.*//' | LC_ALL=C sort)
if [ "$expected" != "$actual" ]; then
  echo "dynamic symbol table differs from the expected list (< expected, > actual):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
# Exported, but bound inside the library: its own uses of the table, the hooks and its
# entry points never go to another module's definitions (-Bsymbolic).
if ! readelf -d "$lib" | grep -q '(SYMBOLIC)'; then
  echo "the library is not linked with -Bsymbolic: its own references could bind to another module"
  exit 1
fi
echo "$(echo "$actual" | wc -l) symbols, as expected, bound inside the library"
