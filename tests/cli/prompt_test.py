#!/usr/bin/env python3
"""The key prompt on the terminal, driven through a pseudo-terminal.

The program runs as the leader of a new session whose controlling terminal is
the pty, with standard input and output on files, as in a pipe. The test
keeps the pty's terminal side open, so it can see the terminal settings the
program leaves behind.

    prompt_test.py ORVANE-CLI
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

CLI = os.path.realpath(sys.argv[1])
PROMPT = "Schlüssel: ".encode()
TIMEOUT = 20


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


class Session:
    def __init__(self, scratch, text, *args):
        self.master, self.slave = os.openpty()
        self.echo_at_start = self.echo()
        self.paths = {name: os.path.join(scratch, name) for name in ("in", "out", "err")}
        with open(self.paths["in"], "wb") as f:
            f.write(text)
        env = {k: v for k, v in os.environ.items() if k != "ORVANE_KEY"}
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                os.close(os.open(os.ttyname(self.slave), os.O_RDWR))  # becomes the controlling terminal
                for fd, name, flags in ((0, "in", os.O_RDONLY), (1, "out", os.O_WRONLY | os.O_CREAT | os.O_TRUNC),
                                        (2, "err", os.O_WRONLY | os.O_CREAT | os.O_TRUNC)):
                    os.dup2(os.open(self.paths[name], flags, 0o600), fd)
                os.close(self.master)
                os.close(self.slave)
                os.execve(CLI, [CLI, *args], env)
            finally:
                os._exit(127)
        self.screen = b""
        self.status = None

    def echo(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def read_until(self, wanted):
        deadline = time.monotonic() + TIMEOUT
        while wanted not in self.screen:
            if time.monotonic() > deadline:
                fail("timed out waiting for %r; the terminal shows %r" % (wanted, self.screen))
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                self.screen += os.read(self.master, 4096)

    def type(self, keys):
        os.write(self.master, keys)

    def wait(self):
        deadline = time.monotonic() + TIMEOUT
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
            elif time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                fail("the program did not end")
            else:
                time.sleep(0.02)
        while select.select([self.master], [], [], 0)[0]:
            self.screen += os.read(self.master, 4096)
        return self.status

    def file(self, name):
        with open(self.paths[name], "rb") as f:
            return f.read()

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def encode_with_env(text, key):
    env = dict(os.environ, ORVANE_KEY=key)
    return subprocess.run([CLI, "encode"], input=text, env=env, stdout=subprocess.PIPE, check=True).stdout


def main():
    text = "Grüße, ein Text über die Abfrage.\n".encode()
    key = "geheimer Schlüssel"
    with tempfile.TemporaryDirectory() as scratch:
        # The key typed at the prompt: never echoed, echo back on afterwards,
        # and the text the same as with the key in ORVANE_KEY.
        s = Session(scratch, text, "encode")
        if not s.echo_at_start:
            fail("the pty starts without echo")
        s.read_until(PROMPT)
        if s.echo():
            fail("echo is on while the prompt waits for the key")
        s.type(key.encode() + b"\n")
        status = s.wait()
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            fail("status %d after the prompt: %r" % (status, s.file("err")))
        if key.encode() in s.screen or b"geheim" in s.screen:
            fail("the key shows on the terminal: %r" % s.screen)
        if not s.echo():
            fail("echo stays off after the prompt")
        if s.file("out") != encode_with_env(text, key):
            fail("the prompted key gives another text than ORVANE_KEY")
        if PROMPT in s.file("out") or s.file("err"):
            fail("the prompt went to stdout or stderr")
        s.close()

        # Ctrl+C at the prompt ends the program and gives the echo back.
        s = Session(scratch, text, "encode")
        s.read_until(PROMPT)
        s.type(b"geh\x03")
        status = s.wait()
        if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGINT:
            fail("Ctrl+C at the prompt gives status %d" % status)
        if not s.echo():
            fail("echo stays off after Ctrl+C at the prompt")
        if s.file("out"):
            fail("output after Ctrl+C")
        s.close()

        # Just Enter is an empty key, refused like the dialog's empty field.
        s = Session(scratch, text, "decode")
        s.read_until(PROMPT)
        s.type(b"\n")
        status = s.wait()
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 1:
            fail("an empty key at the prompt gives status %d" % status)
        if "orvane-cli: Schlüssel vom Terminal: Bitte zuerst einen Schlüssel eingeben.".encode() not in s.file("err") \
                or s.file("out"):
            fail("an empty key at the prompt: %r" % s.file("err"))
        s.close()
    print("prompt: ok")


if __name__ == "__main__":
    main()
