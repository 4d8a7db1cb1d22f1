#!/usr/bin/env python3
"""Puts orvane.html together: the page, its style, its script, and the worker
with the WebAssembly module inline, so that one file is the whole program.
The Content-Security-Policy names the inline script and style by their hashes
and allows nothing from anywhere else: no request can leave the page.

Beside it, for a web server that serves the page, the files that make it
installable and keep it offline: the web app manifest, its icons and the
service worker (orvane-sw.js), which carries the page's version."""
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
    parser.add_argument("--icons", required=True, type=pathlib.Path, help="the res/ directory")
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()

    def read(name):
        return (args.source / name).read_text(encoding="utf-8")

    wasm = base64.b64encode(args.wasm.read_bytes()).decode("ascii")
    worker = read("worker.js").replace("WASM_BASE64", json.dumps(wasm), 1)
    # "</" in the script's text would end the script element early.
    script = read("page.js").replace("WORKER_SOURCE", json.dumps(worker).replace("</", "<\\/"), 1)
    style = read("page.css")
    svg = (args.icons / "orvane.svg").read_bytes()

    policy = "; ".join([
        "default-src 'none'",
        # The page's own script, and compiling the module inline: nothing else.
        "script-src " + sha256(script) + " 'wasm-unsafe-eval'",
        "style-src " + sha256(style),
        # The worker comes from a blob made from the page's own script; served
        # from a web server, the service worker and the manifest come from
        # there too (the page asks for them only then).
        "worker-src blob: 'self'",
        "manifest-src 'self'",
        "img-src data: 'self'",
        "base-uri 'none'",
        "form-action 'none'",
    ])

    page = read("page.html")
    icon = "data:image/svg+xml;base64," + base64.b64encode(svg).decode("ascii")
    for placeholder, value in (("@CSP@", policy), ("@ICON@", icon), ("@STYLE@", style), ("@SCRIPT@", script)):
        assert page.count(placeholder) == 1, placeholder
        page = page.replace(placeholder, value)
    args.output.write_text(page, encoding="utf-8")

    folder = args.output.parent
    version = hashlib.sha256(page.encode("utf-8")).hexdigest()[:16]
    (folder / "orvane-sw.js").write_text(read("sw.js").replace("VERSION", json.dumps(version), 1), encoding="utf-8")
    (folder / "orvane.webmanifest").write_text(read("manifest.webmanifest"), encoding="utf-8")
    (folder / "orvane.svg").write_bytes(svg)
    (folder / "orvane-256.png").write_bytes((args.icons / "icons/256x256/orvane.png").read_bytes())


if __name__ == "__main__":
    main()
