# Sourced by the command-line tests: strict mode, a scratch directory that
# goes away on exit, and checks that look at exit status, message and
# standard output together. The first argument of every test is the binary.
set -euo pipefail

cli=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A key in the caller's environment would hide the prompt and mask mistakes.
unset ORVANE_KEY

fail() {
  echo "FAIL: $*" >&2
  [ ! -s "$scratch/err" ] || { echo "--- stderr:" >&2; cat "$scratch/err" >&2; }
  exit 1
}

# must_refuse STATUS FRAGMENT INPUT COMMAND...
# COMMAND, reading INPUT, must fail with STATUS, say FRAGMENT on standard
# error after the program's prefix, and write nothing on standard output.
must_refuse() {
  local want=$1 fragment=$2 input=$3 status
  shift 3
  if "$@" <"$input" >"$scratch/out" 2>"$scratch/err"; then
    fail "succeeded, must fail: $*"
  else
    status=$?
  fi
  [ "$status" -eq "$want" ] || fail "status $status, want $want: $*"
  [ ! -s "$scratch/out" ] || fail "wrote on stdout although refused: $*"
  head -n 1 "$scratch/err" | grep -q '^orvane-cli: ' || fail "message without prefix: $*"
  grep -qF -- "$fragment" "$scratch/err" || fail "message lacks \"$fragment\": $*"
}
