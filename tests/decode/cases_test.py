#!/usr/bin/env python3
"""Runs every case of cases.txt through the real orvane-cli and the real
programs that a block meets on its way.

For each case: encode the text with the key, put the block through the
case's shell pipeline (block on standard input, what Decode is given on
standard output), decode, and compare with what the case expects: the text
exactly, or the exact refusal. The format is described at the top of
cases.txt.

    cases_test.py ORVANE-CLI [CASES-FILE] [-k SUBSTRING]
"""
import ast
import os
import subprocess
import sys
import tempfile


def parse(path):
    cases = []
    case = None
    field = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("## "):
                case = {"title": line[3:].strip(), "line": number, "key": "geheim", "raw": False,
                        "mail": [], "needs": []}
                cases.append(case)
                field = None
                continue
            if case is None or line.startswith("#") or (not line.strip() and field != "mail"):
                continue
            if line.startswith("    ") and field == "mail":
                case["mail"].append(line[4:])
                continue
            name, _, value = line.partition(":")
            value = value.strip()
            field = name
            if name == "text":
                case["text"] = ast.literal_eval('"' + value.replace('"', '\\"') + '"')
            elif name == "key":
                case["key"] = value
            elif name == "raw":
                case["raw"] = value == "yes"
            elif name == "needs":
                case["needs"] = value.split()
            elif name == "mail":
                if value:
                    case["mail"].append(value)
            elif name == "expect":
                case["expect"] = value
            else:
                raise SystemExit(f"{path}:{number}: unknown field {name!r}")
    return cases


def run(cli, case, scratch):
    # The system's programs first: the mails are written as Debian's own
    # python3 and friends write them (and a python3 wrapper earlier on PATH
    # may take most of a second to start).
    env = dict(os.environ, ORVANE_KEY=case["key"], LC_ALL="C.UTF-8",
               PATH="/usr/bin:/bin:" + os.environ.get("PATH", ""))
    args = [cli] + (["--raw"] if case["raw"] else [])
    encoded = subprocess.run(args + ["encode"], input=case["text"].encode("utf-8"), capture_output=True, env=env)
    if encoded.returncode != 0:
        return f"encode failed: {encoded.stderr.decode()}"
    pipeline = "\n".join(case["mail"]) or "cat"
    mail = subprocess.run(["bash", "-euo", "pipefail", "-c", pipeline], input=encoded.stdout, capture_output=True,
                          cwd=scratch, env=env)
    if mail.returncode != 0:
        return f"the pipeline failed: {mail.stderr.decode()}"
    decoded = subprocess.run(args + ["decode"], input=mail.stdout, capture_output=True, env=env)
    expect = case["expect"]
    if expect == "text":
        if decoded.returncode != 0:
            return f"refused: {decoded.stderr.decode().strip()}\n--- mail:\n{mail.stdout.decode('utf-8', 'replace')}"
        if decoded.stdout != case["text"].encode("utf-8"):
            return f"another text: {decoded.stdout!r}"
        return None
    if decoded.returncode != 1 or decoded.stdout:
        return (f"must refuse, gave status {decoded.returncode} and {decoded.stdout!r}\n--- mail:\n"
                f"{mail.stdout.decode('utf-8', 'replace')}")
    said = decoded.stderr.decode().strip()
    if said != "orvane-cli: " + expect:
        return f"refused with {said!r}, want {expect!r}\n--- mail:\n{mail.stdout.decode('utf-8', 'replace')}"
    return None


def main():
    args = sys.argv[1:]
    only = None
    if "-k" in args:
        at = args.index("-k")
        only = args[at + 1]
        del args[at:at + 2]
    cli = os.path.realpath(args[0])
    path = args[1] if len(args) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases.txt")
    cases = parse(path)
    passed = failed = skipped = 0
    with tempfile.TemporaryDirectory() as scratch:
        for case in cases:
            if only and only not in case["title"]:
                continue
            missing = [tool for tool in case["needs"] if subprocess.run(["which", tool], capture_output=True).returncode]
            if missing:
                print(f"SKIP {case['title']} (line {case['line']}): needs {' '.join(missing)}")
                skipped += 1
                continue
            problem = run(cli, case, scratch)
            if problem:
                print(f"FAIL {case['title']} (line {case['line']}): {problem}")
                failed += 1
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
