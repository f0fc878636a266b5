#!/usr/bin/env python3
"""Builds an mbox file as mail clients leave it, carrying the kez texts given on the command line:
a plain message, a quoted reply and a message whose body was re-wrapped at 60 columns.

usage: make_mailbox.py MBOX KEZ_TEXT...
"""
import mailbox
import sys
import textwrap
from email.message import EmailMessage


def message(subject, body):
    m = EmailMessage()
    m["From"] = "Sender <sender@example.org>"
    m["To"] = "receiver@example.org"
    m["Subject"] = subject
    m.set_content(body, cte="8bit")
    return m


def main():
    box = mailbox.mbox(sys.argv[1], create=True)
    for i, path in enumerate(sys.argv[2:]):
        with open(path, "rb") as f:
            text = f.read().decode("latin-1").replace("\r\n", "\n")
        kind = i % 3
        if kind == 0:
            body = "Hello,\n\nhere is the file.\n\n" + text + "\n-- \nSender\n"
            subject = "file %d" % i
        elif kind == 1:
            quoted = "".join("> " + line + "\n" for line in text.splitlines())
            body = "Sender wrote:\n" + quoted + "\nThanks, got it.\n"
            subject = "Re: file %d" % i
        else:
            wrapped = "\n".join(
                "\n".join(textwrap.wrap(line, 60, break_long_words=True)) or ""
                for line in text.splitlines())
            body = "Forwarded:\n\n" + wrapped + "\n"
            subject = "Fwd: file %d" % i
        box.add(mailbox.mboxMessage(message(subject, body)))
    box.flush()
    box.close()


if __name__ == "__main__":
    main()
