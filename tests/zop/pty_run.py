#!/usr/bin/env python3
"""Runs a command with a pseudo-terminal as its terminal (standard input,
output and error), prints everything it wrote there and exits with its exit
status.

  pty_run.py [--eof-after TEXT] COMMAND [ARG...]

--eof-after TEXT: once TEXT has appeared in the output, ends the terminal's
input (Ctrl+D), as a user does at a prompt. Without it the input ends at
once. Gives up after 60 seconds without output (status 124)."""
import os
import pty
import select
import sys

args = sys.argv[1:]
eof_after = None
if args[:1] == ["--eof-after"]:
    eof_after = args[1].encode()
    args = args[2:]

pid, fd = pty.fork()
if pid == 0:
    os.execvp(args[0], args)

out = b""
sent = False
def send_eof():
    global sent
    # Ctrl+D at the start of a line ends the input of a canonical terminal.
    os.write(fd, b"\x04")
    sent = True

if eof_after is None:
    send_eof()
waited = 0.0
while True:
    # Once the input is to end, Ctrl+D is sent again at every pause: a
    # program may discard pending input as it turns echo off for a prompt.
    ready, _, _ = select.select([fd], [], [], 0.2)
    if not ready:
        waited += 0.2
        if waited > 60:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            sys.stdout.write(out.decode(errors="replace"))
            sys.exit(124)
        if sent:
            send_eof()
        continue
    waited = 0.0
    try:
        data = os.read(fd, 65536)
    except OSError:
        break
    if not data:
        break
    out += data
    if not sent and eof_after in out:
        send_eof()
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)
