#!/usr/bin/env python3
"""Puts orvane.html together: the page, its style, its script, and the worker
with the WebAssembly module inline, so that one file is the whole program.
The Content-Security-Policy names the inline script and style by their hashes
and allows nothing from anywhere else: no request can leave the page."""
import argparse
import base64
import hashlib
import json
import pathlib


def sha256(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii") + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=pathlib.Path, help="the web/ directory")
    parser.add_argument("--wasm", required=True, type=pathlib.Path)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()

    def read(name):
        return (args.source / name).read_text(encoding="utf-8")

    wasm = base64.b64encode(args.wasm.read_bytes()).decode("ascii")
    worker = read("worker.js").replace("WASM_BASE64", json.dumps(wasm), 1)
    # "</" in the script's text would end the script element early.
    script = read("page.js").replace("WORKER_SOURCE", json.dumps(worker).replace("</", "<\\/"), 1)
    style = read("page.css")

    policy = "; ".join([
        "default-src 'none'",
        # The page's own script, and compiling the module inline: nothing else.
        "script-src " + sha256(script) + " 'wasm-unsafe-eval'",
        "style-src " + sha256(style),
        # The worker comes from a blob made from the page's own script.
        "worker-src blob:",
        "img-src data:",
        "base-uri 'none'",
        "form-action 'none'",
    ])

    page = read("page.html")
    for placeholder, value in (("@CSP@", policy), ("@STYLE@", style), ("@SCRIPT@", script)):
        assert page.count(placeholder) == 1, placeholder
        page = page.replace(placeholder, value)
    args.output.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
