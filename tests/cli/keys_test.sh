#!/usr/bin/env bash
# Where the key comes from: --key-file, then ORVANE_KEY, then the terminal;
# never from an argument.
#   keys_test.sh ORVANE-CLI
source "$(dirname "$0")/common.sh"

printf 'Ein Text, der mit verschiedenen Schlüsseln verschlüsselt wird.\n' >"$scratch/text"
encode_with_env() { ORVANE_KEY=$1 "$cli" encode <"$scratch/text"; }
ORVANE_KEY='Schlüssel' "$cli" encode <"$scratch/text" >"$scratch/want"

# The key file's first line without its line end, read as UTF-8; it wins
# over ORVANE_KEY.
printf 'Schlüssel\n' >"$scratch/lf"
printf 'Schlüssel\r\nzweite Zeile\n' >"$scratch/crlf"
printf 'Schlüssel' >"$scratch/no-line-end"
for file in lf crlf no-line-end; do
  ORVANE_KEY=anders "$cli" --key-file "$scratch/$file" encode <"$scratch/text" >"$scratch/got"
  cmp -s "$scratch/want" "$scratch/got" || fail "key file $file"
  ORVANE_KEY=anders "$cli" encode --key-file="$scratch/$file" <"$scratch/text" >"$scratch/got"
  cmp -s "$scratch/want" "$scratch/got" || fail "--key-file=$file"
done
# Only the line end goes: a blank or CR inside the line is part of the key.
printf 'Schlüssel \n' >"$scratch/trailing-blank"
"$cli" --key-file "$scratch/trailing-blank" encode <"$scratch/text" >"$scratch/got"
encode_with_env 'Schlüssel ' | cmp -s - "$scratch/got" || fail "a trailing blank belongs to the key"
printf 'Schl\rüssel\n' >"$scratch/inner-cr"
"$cli" --key-file "$scratch/inner-cr" encode <"$scratch/text" >"$scratch/got"
encode_with_env $'Schl\rüssel' | cmp -s - "$scratch/got" || fail "a CR inside the line belongs to the key"

# ORVANE_KEY, once set, is used without asking; set but empty is an empty
# key, refused rather than passed over for the prompt.
setsid -w env ORVANE_KEY='Schlüssel' "$cli" encode <"$scratch/text" >"$scratch/got"
cmp -s "$scratch/want" "$scratch/got" || fail "ORVANE_KEY without a terminal"
must_refuse 1 "ORVANE_KEY: Bitte zuerst einen Schlüssel eingeben" "$scratch/text" \
  setsid -w env ORVANE_KEY= "$cli" encode

# Nothing to read the key from: a usage error that names the ways.
must_refuse 2 "Kein Schlüssel: Weder --key-file noch ORVANE_KEY ist angegeben, und es gibt kein Terminal" \
  "$scratch/text" setsid -w "$cli" encode

# A key as an argument is refused before anything else happens, even next
# to --help or a valid key file, and the message never repeats it.
printf 'k\n' >"$scratch/k"
key_arguments=(
  "--key=geheim" "--key geheim" "-k geheim" "-kgeheim" "-K geheim" "--password=geheim" "--passphrase geheim"
  "--pass geheim" "-p geheim" "--secret=geheim" "--keystring=geheim" "--help --key=geheim"
  "--key-file $scratch/k --key=geheim"
)
for arguments in "${key_arguments[@]}"; do
  read -ra words <<<"$arguments"
  must_refuse 2 "andere Benutzer die Prozessliste" "$scratch/text" env ORVANE_KEY=k "$cli" "${words[@]}" encode
  for way in --key-file ORVANE_KEY Terminal; do
    grep -qF -- "$way" "$scratch/err" || fail "the refusal of $arguments does not name $way"
  done
  if grep -q geheim "$scratch/err"; then fail "the refusal of $arguments repeats the key"; fi
done

# The key file cannot be standard input, which carries the text; ./- can.
must_refuse 2 "Die Standardeingabe trägt schon den Text" "$scratch/text" "$cli" --key-file - encode
(cd "$scratch" && printf 'Schlüssel\n' >./- && "$cli" --key-file ./- encode <text >got) || fail "key file ./-"
cmp -s "$scratch/want" "$scratch/got" || fail "key file ./- gives another text"
(cd "$scratch" && printf 'Schlüssel\n' >./-k && "$cli" --key-file -k encode <text >got) || fail "key file -k"
cmp -s "$scratch/want" "$scratch/got" || fail "key file -k gives another text"
must_refuse 2 "mehrfach" "$scratch/text" "$cli" --key-file "$scratch/k" --key-file "$scratch/k" encode
must_refuse 2 "braucht einen Dateinamen" "$scratch/text" "$cli" encode --key-file
must_refuse 2 "braucht einen Dateinamen" "$scratch/text" "$cli" --key-file= encode

echo "keys: ok"
