#!/usr/bin/env python3
"""Builds an mbox file as mail clients leave it, one message per kez text, each text delivered
as KIND says: plain, quoted once ("> "), quoted twice ("> > ") or re-wrapped at 72 columns.

usage: make_mail.py MBOX KIND=KEZ_TEXT...
"""
import mailbox
import sys
import textwrap
from email.message import EmailMessage


def deliver(kind, text):
    lines = text.splitlines()
    if kind == "plain":
        return "Hello,\n\nhere is the file.\n\n" + text + "\n-- \nSender\n"
    if kind == "quoted":
        return "Sender wrote:\n" + "".join("> " + l + "\n" for l in lines) + "\nThanks.\n"
    if kind == "quoted2":
        return ("Receiver wrote:\n> Sender wrote:\n" + "".join("> > " + l + "\n" for l in lines)
                + ">\n> Thanks.\n\nYou're welcome.\n")
    if kind == "wrapped72":
        wrapped = [p for l in lines
                   for p in (textwrap.wrap(l, 72, break_long_words=True, break_on_hyphens=False,
                                           replace_whitespace=False) or [""])]
        return "Forwarded:\n\n" + "\n".join(wrapped) + "\n"
    raise SystemExit("unknown kind " + kind)


def main():
    box = mailbox.mbox(sys.argv[1], create=True)
    for i, arg in enumerate(sys.argv[2:]):
        kind, path = arg.split("=", 1)
        with open(path, "rb") as f:
            text = f.read().decode("ascii").replace("\r\n", "\n")
        m = EmailMessage()
        m["From"] = "Sender <sender@example.org>"
        m["To"] = "receiver@example.org"
        m["Subject"] = "file %d (%s)" % (i, kind)
        m.set_content(deliver(kind, text), cte="8bit")
        box.add(mailbox.mboxMessage(m))
    box.flush()
    box.close()


if __name__ == "__main__":
    main()
