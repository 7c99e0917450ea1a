#!/bin/bash
# Builds the XDR benchmark with the routines of both dialects and runs it,
# with the hand-written encoder and decoder beside them, on one core.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
compiler=${1:-$here/../../build/compiler/stubwright}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags="-O2 $(pkg-config --cflags libtirpc)"
libs=$(pkg-config --libs libtirpc)
for dialect in kit modern; do
    mkdir "$work/$dialect"
    cp "$here/record.x" "$here/xdr_bench.c" "$work/$dialect/"
    (cd "$work/$dialect" && "$compiler" $([ $dialect = modern ] && echo --modern) -c -o record_xdr.c record.x &&
     "$compiler" $([ $dialect = modern ] && echo --modern) -h -o record.h record.x)
    cc $flags -std=gnu17 -w -o "$work/$dialect/bench" "$work/$dialect/xdr_bench.c" "$work/$dialect/record_xdr.c" $libs
done
taskset -c "${CORE:-2}" "$work/kit/bench" hand
taskset -c "${CORE:-2}" "$work/kit/bench" | sed 's/^generated/kit/'
taskset -c "${CORE:-2}" "$work/modern/bench" | sed 's/^generated/modern/'
