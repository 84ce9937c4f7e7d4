#!/usr/bin/python3
"""An SMTP sink on 127.0.0.1 for the tests (aiosmtpd).

Writes one line per event to --out: "mail N FROM PEER RCPT,RCPT" for every message accepted,
whose text (as received, dot-stuffing undone) goes to mail-N.eml beside --out, and "quit" for
every QUIT. --refuse-mail "550 text" answers every MAIL FROM with that reply. The port it took
goes to --port-file.
"""
import argparse
import asyncio
import os
import signal

from aiosmtpd.smtp import SMTP


class Handler:
    def __init__(self, out, refuse_mail):
        self.out = out
        self.refuse_mail = refuse_mail
        self.count = 0

    def record(self, line):
        with open(self.out, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.refuse_mail:
            return self.refuse_mail
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        name = os.path.join(os.path.dirname(self.out), "mail-%d.eml" % self.count)
        with open(name, "wb") as f:
            f.write(envelope.original_content)
        self.record("mail %d %s %s %s" % (self.count, envelope.mail_from, session.peer[0],
                                          ",".join(envelope.rcpt_tos)))
        return "250 Message accepted"

    async def handle_QUIT(self, server, session, envelope):
        self.record("quit")
        return "221 Bye"


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--refuse-mail", default="")
    args = parser.parse_args()
    handler = Handler(args.out, args.refuse_mail)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, hostname="sink.test"), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.replace(args.port_file + ".tmp", args.port_file)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
