#!/usr/bin/env bash
# The library's dynamic symbol table holds exactly the host's entry points and
# the hooks the SOAP runtime resolves in its host module: nothing else of ours.
set -euo pipefail
lib=$1
dir=$2
expected=$(sort "$dir/expected_exports.txt" "$dir/runtime_hooks.txt")
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "dynamic symbol table differs from the expected list (< expected, > actual):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) symbols, as expected"
