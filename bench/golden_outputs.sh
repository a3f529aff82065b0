#!/usr/bin/env bash
# Writes the output of every table of the corpus (flavours included), and of a generated
# table, in every format and in the option combinations that change bytes, into one folder,
# with each run's exit status and messages. Two folders written by two builds compare with
# `diff -r`: an export change that must keep the bytes keeps every file the same.
# Usage: bench/golden_outputs.sh KORVELIN OUT_DIR [RECORDS] [EXTRA_OPTIONS...]
# RECORDS (default 1000000) is the size of the generated table; 0 leaves it out. Extra
# options (such as --threads 3) are added to every conversion. The corpus and the generator
# are taken from ../shared beside the checkout, or from $KORVELIN_SHARED.
set -uo pipefail
korvelin=$1
out=$2
records=${3:-1000000}
shift 3 2>/dev/null || shift $#
extra=("$@")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
shared_dir=${KORVELIN_SHARED:-$source_dir/../shared}
corpus=$shared_dir/dbf-corpus
shared=$shared_dir/bench
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tables=("$corpus"/*.dbf "$corpus"/flavours/*.dbf "$corpus"/flavours/*.DBF)
if [[ $records != 0 ]]; then
  python3 "$shared/gen_dbf.py" "$records" "$work/big.dbf"
  tables+=("$work/big.dbf")
fi

option_sets=(
  "default|"
  "keep|--deleted keep"
  "only|--deleted only"
  "trimnone|--trim none"
  "trimboth|--trim both"
  "raw|--encoding raw"
  "memoblank|--memo blank"
  "fields|--exclude NAME"
)
text_only=(
  "noheader|--no-header"
  "eollf|--eol lf --deleted keep"
)
prn_only=(
  "header|--header"
  "all|-x"
  "allheader|-x --header --deleted only"
)

# convert NAME TABLE FORMAT OPTIONS...: one conversion, its text and its status.
convert() {
  local name=$1 table=$2 format=$3
  shift 3
  local target=$out/$name.$format
  if [[ $format == sqlite ]]; then
    rm -f "$work/out.sqlite"
    "$korvelin" convert --quiet "${extra[@]}" -f sqlite "$@" -o "$work/out.sqlite" "$table" \
      >/dev/null 2>"$target.err"
    echo "status $?" >>"$target.err"
    [[ -f $work/out.sqlite ]] && sqlite3 "$work/out.sqlite" .dump >"$target"
  else
    "$korvelin" convert --quiet "${extra[@]}" -f "$format" "$@" -o - "$table" \
      >"$target" 2>"$target.err"
    echo "status $?" >>"$target.err"
  fi
  sed -i "s|$work|WORK|g; s|$corpus|CORPUS|g" "$target.err"
}

for table in "${tables[@]}"; do
  base=$(basename "$table")
  for set in "${option_sets[@]}"; do
    label=${set%%|*}
    read -ra options <<<"${set#*|}"
    for format in prn csv tsv jsonl sqlite; do
      convert "$base.$label" "$table" "$format" "${options[@]}"
    done
  done
  for set in "${text_only[@]}"; do
    label=${set%%|*}
    read -ra options <<<"${set#*|}"
    for format in csv tsv; do
      convert "$base.$label" "$table" "$format" "${options[@]}"
    done
  done
  for set in "${prn_only[@]}"; do
    label=${set%%|*}
    read -ra options <<<"${set#*|}"
    convert "$base.$label" "$table" prn "${options[@]}"
  done
  "$korvelin" info --json "$table" >"$out/$base.info.json" 2>&1
  "$korvelin" info --json --encoding raw "$table" >"$out/$base.inforaw.json" 2>&1
  sed -i "s|$work|WORK|g; s|$corpus|CORPUS|g" "$out/$base.info.json" "$out/$base.inforaw.json"
done
