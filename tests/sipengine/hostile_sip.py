#!/usr/bin/env python3
"""Hostile SIP against sipdrive on 127.0.0.1.

Broken SDP (in offers and in answers to its own calls), huge headers, bad Content-Length, requests
for dialogs that do not exist, odd REFERs, garbage message-summary NOTIFYs and random datagrams,
each sent as raw UDP. sipdrive must stay up, answer each as RFC 3261, 3264 and 3515 say, and end
cleanly with no sanitizer report.

usage: hostile_sip.py PATH/TO/sipdrive
"""

import os
import queue
import random
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

HOST = "127.0.0.1"


def free_udp_port(even=False):
    while True:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((HOST, 0))
        port = s.getsockname()[1]
        s.close()
        if not even or port % 2 == 0 and port < 65000:
            return port


class Drive:
    """sipdrive with its stdout read line by line and its stderr kept in a file."""

    def __init__(self, exe, port, rtp_port, workdir, extra_args=()):
        self.stderr_path = os.path.join(workdir, "sipdrive.err")
        self.stderr = open(self.stderr_path, "wb")
        env = dict(os.environ)
        env.pop("PULSE_SERVER", None)
        env["PULSE_SERVER"] = "unix:" + os.path.join(workdir, "no-sound-server")
        self.proc = subprocess.Popen(
            [exe, "--aor", "alice@127.0.0.1", "--local-ip", HOST, "--local-port", str(port),
             "--rtp-port", str(rtp_port)] + list(extra_args),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr, env=env)
        self.lines = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def mark(self):
        with self.cond:
            return len(self.lines)

    def wait_for(self, pattern, start=0, timeout=10.0):
        """The match of the first output line from `start` on that matches, or None."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines[start:]:
                    m = rx.search(line)
                    if m:
                        return m
                left = end - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self.cond.wait(min(left, 0.2))

    def output_since(self, start):
        with self.cond:
            return self.lines[start:]

    def quit(self, timeout=60):
        try:
            self.send("quit")
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def stderr_text(self):
        self.stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


class Peer:
    """A UDP peer that writes requests by hand and reads what comes back."""

    def __init__(self, drive_port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((HOST, 0))
        self.port = self.sock.getsockname()[1]
        self.target = (HOST, drive_port)
        self.inbox = []
        self.counter = 0

    def token(self, prefix):
        self.counter += 1
        return "%s%d%x" % (prefix, self.counter, random.getrandbits(32))

    def send_raw(self, data):
        self.sock.sendto(data, self.target)

    def request(self, method, call_id=None, from_tag=None, to_tag=None, cseq=1, headers=(), body=b"",
                content_type=None, content_length=None, uri=None, branch=None, cseq_method=None):
        """Sends a request; returns (call_id, from_tag, branch)."""
        call_id = call_id or self.token("cid")
        from_tag = from_tag or self.token("ft")
        branch = branch or "z9hG4bK" + self.token("b")
        uri = uri or "sip:alice@%s:%d" % self.target
        lines = ["%s %s SIP/2.0" % (method, uri),
                 "Via: SIP/2.0/UDP %s:%d;branch=%s;rport" % (HOST, self.port, branch),
                 "From: <sip:mallory@%s:%d>;tag=%s" % (HOST, self.port, from_tag),
                 "To: <sip:alice@%s:%d>%s" % (self.target[0], self.target[1], ";tag=" + to_tag if to_tag else ""),
                 "Call-ID: %s" % call_id,
                 "CSeq: %d %s" % (cseq, cseq_method or method),
                 "Contact: <sip:mallory@%s:%d>" % (HOST, self.port),
                 "Max-Forwards: 70"]
        lines += list(headers)
        if content_type:
            lines.append("Content-Type: " + content_type)
        lines.append("Content-Length: %s" % (len(body) if content_length is None else content_length))
        self.send_raw(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)
        return call_id, from_tag, branch

    def _pump(self, timeout):
        self.sock.settimeout(max(timeout, 0.001))
        try:
            data, _ = self.sock.recvfrom(70000)
        except socket.timeout:
            return False
        self.inbox.append(Message(data))
        return True

    def wait(self, predicate, timeout=5.0):
        end = time.monotonic() + timeout
        while True:
            for i, msg in enumerate(self.inbox):
                if predicate(msg):
                    return self.inbox.pop(i)
            left = end - time.monotonic()
            if left <= 0:
                return None
            self._pump(left)

    def response(self, call_id, method, final=True, timeout=10.0):
        def match(m):
            return (m.status is not None and m.header("call-id") == call_id and
                    m.cseq_method() == method and (m.status >= 200 or not final))
        return self.wait(match, timeout)

    def request_in(self, method, call_id=None, timeout=5.0):
        return self.wait(lambda m: m.method == method and (call_id is None or m.header("call-id") == call_id),
                         timeout)

    def quiet(self, seconds):
        """Everything that arrives within the time."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self._pump(end - time.monotonic())
        got, self.inbox = self.inbox, []
        return got

    def reply(self, req, status, phrase, to_tag=None, headers=(), body=b""):
        lines = ["SIP/2.0 %d %s" % (status, phrase)]
        for name in ("via", "from", "to", "call-id", "cseq"):
            for value in req.headers_all(name):
                if name == "to" and to_tag and ";tag=" not in value:
                    value += ";tag=" + to_tag
                lines.append("%s: %s" % (name.title(), value))
        lines.append("Contact: <sip:mallory@%s:%d>" % (HOST, self.port))
        lines += list(headers)
        lines.append("Content-Length: %d" % len(body))
        self.send_raw(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)


class Message:
    def __init__(self, data):
        self.raw = data
        head, _, self.body = data.partition(b"\r\n\r\n")
        text = head.decode("latin-1").split("\r\n")
        self.start = text[0]
        self.status = None
        self.method = None
        parts = self.start.split(" ", 2)
        if parts[0] == "SIP/2.0" and len(parts) > 1 and parts[1].isdigit():
            self.status = int(parts[1])
        else:
            self.method = parts[0]
        self.fields = []
        compact = {"i": "call-id", "v": "via", "f": "from", "t": "to", "m": "contact", "l": "content-length",
                   "c": "content-type", "o": "event", "r": "refer-to"}
        for line in text[1:]:
            name, _, value = line.partition(":")
            name = name.strip().lower()
            self.fields.append((compact.get(name, name), value.strip()))

    def header(self, name):
        for n, v in self.fields:
            if n == name:
                return v
        return None

    def headers_all(self, name):
        return [v for n, v in self.fields if n == name]

    def cseq_method(self):
        cseq = self.header("cseq") or ""
        return cseq.split()[-1] if cseq.split() else None

    def to_tag(self):
        m = re.search(r";\s*tag=([^;>\s]+)", self.header("to") or "")
        return m.group(1) if m else None

    def __repr__(self):
        return repr(self.raw[:300])


def sdp(lines):
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def plain_offer(port, extra=()):
    return sdp(["v=0", "o=mallory 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0",
                "m=audio %d RTP/AVP 0 8 101" % port, "a=rtpmap:101 telephone-event/8000"] + list(extra))


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        if not ok:
            self.items.append(what)
        return ok


class Run:
    def __init__(self, drive, peer, failures):
        self.drive = drive
        self.peer = peer
        self.f = failures

    def expect_status(self, what, call_id, method, statuses, timeout=10.0):
        rsp = self.peer.response(call_id, method, timeout=timeout)
        got = rsp.status if rsp else None
        self.f.check(got in statuses, "%s: %s answered %s (expected %s)" % (what, method, got, "/".join(map(str, statuses))))
        return rsp

    def alive(self, what):
        cid, _, _ = self.peer.request("OPTIONS")
        self.expect_status("still up after " + what, cid, "OPTIONS", [200])

    def ack(self, invite_cid, from_tag, branch, rsp, cseq=1):
        """ACK for a non-2xx final answer: same branch, the answer's To."""
        self.peer.request("ACK", call_id=invite_cid, from_tag=from_tag, to_tag=rsp.to_tag(), cseq=cseq,
                          branch=branch)

    def incoming(self, body, content_type="application/sdp", headers=()):
        """An INVITE to sipdrive; returns (call_id, from_tag, branch, session id or None)."""
        mark = self.drive.mark()
        cid, ftag, branch = self.peer.request("INVITE", body=body, content_type=content_type if body else None,
                                              headers=headers)
        m = self.drive.wait_for(r"^OnNewCall (\d+) ", mark)
        return cid, ftag, branch, (int(m.group(1)) if m else None)

    def accept(self, session):
        mark = self.drive.mark()
        self.drive.send("accept %d 0" % session)
        return self.drive.wait_for(r"^GIPSSipVoice_Accept (-?\d+) %d$" % session, mark)

    def established_call(self):
        """A call from the peer that sipdrive answered; returns the dialog."""
        rtp = free_udp_port(even=True)
        cid, ftag, branch, session = self.incoming(plain_offer(rtp))
        if not self.f.check(session is not None, "a plain call rings"):
            return None
        self.accept(session)
        ok = self.peer.response(cid, "INVITE")
        if not self.f.check(ok is not None and ok.status == 200, "a plain call is answered 200"):
            return None
        self.peer.request("ACK", call_id=cid, from_tag=ftag, to_tag=ok.to_tag(), cseq=1)
        self.drive.wait_for(r"^OnNewParticipant %d " % session)
        return {"cid": cid, "ftag": ftag, "ttag": ok.to_tag(), "cseq": 1, "session": session, "answer": ok.body}

    def in_dialog(self, dialog, method, **kw):
        dialog["cseq"] += 1
        return self.peer.request(method, call_id=dialog["cid"], from_tag=dialog["ftag"], to_tag=dialog["ttag"],
                                 cseq=dialog["cseq"], **kw)

    def hang_up(self, dialog):
        cid, _, _ = self.in_dialog(dialog, "BYE")
        self.expect_status("the call ends", cid, "BYE", [200])


def broken_sdp(run):
    """Offers the engine cannot answer are refused with 488 when the user accepts them."""
    many = ["m=application 9 UDP/BFCP *"] * 64
    cases = [
        ("an RTP/SAVP offer with a=crypto",
         sdp(["v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0", "m=audio 5004 RTP/SAVP 0",
              "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"])),
        ("a DTLS-SRTP offer",
         sdp(["v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0",
              "m=audio 5004 UDP/TLS/RTP/SAVPF 0 8", "a=fingerprint:sha-256 AB:CD:EF"])),
        ("65 m-lines", plain_offer(5004, many)),
        ("an m-line holding a NUL", sdp(["v=0", "c=IN IP4 127.0.0.1", "m=audio 5004 RTP/AVP 0\x00 8"])),
        ("no audio codec the engine knows", sdp(["v=0", "c=IN IP4 127.0.0.1", "m=audio 5004 RTP/AVP 3 300"])),
        ("text that is no SDP", b"Hello, this is not a session description at all.\r\n"),
        ("random bytes as SDP", bytes(random.Random(7).getrandbits(8) for _ in range(700))),
    ]
    for what, body in cases:
        cid, ftag, branch, session = run.incoming(body)
        if not run.f.check(session is not None, what + ": the call rings"):
            continue
        run.accept(session)
        rsp = run.expect_status(what, cid, "INVITE", [488])
        if rsp:
            run.ack(cid, ftag, branch, rsp)
    # a body the engine cannot read is refused before anyone is called (RFC 3261 8.2.3)
    for what, ctype, headers in [("a text/plain body", "text/plain", []),
                                 ("a gzip-encoded SDP", "application/sdp", ["Content-Encoding: gzip"])]:
        mark = run.drive.mark()
        cid, ftag, branch = run.peer.request("INVITE", body=plain_offer(5004), content_type=ctype, headers=headers)
        rsp = run.expect_status("an INVITE with " + what, cid, "INVITE", [415])
        if rsp:
            run.ack(cid, ftag, branch, rsp)
        run.f.check(run.drive.wait_for(r"^OnNewCall ", mark, timeout=0.5) is None, "  ...and no call rings")
    # an extension the engine does not have (RFC 3261 8.2.2.3)
    cid, ftag, branch = run.peer.request("INVITE", body=plain_offer(5004), content_type="application/sdp",
                                         headers=["Require: x-no-such-extension"])
    rsp = run.expect_status("an INVITE requiring an unknown extension", cid, "INVITE", [420])
    if rsp:
        run.ack(cid, ftag, branch, rsp)
    run.alive("broken SDP")


def injected_sdp(run):
    """An answerable offer with hostile values is answered with clean lines and the right codec."""
    rtp = free_udp_port(even=True)
    offer = ("v=0\ro=mallory 1 1 IN IP4 127.0.0.1\rs=Talk\ra=tool:injected\rc=IN IP4 127.0.0.1\rt=0 0\r"
             "m=audio %d RTP/AVP 300 8\ra=rtpmap:300 PCMU/8000\r" % rtp).encode()
    cid, ftag, branch, session = run.incoming(offer)
    if not run.f.check(session is not None, "an offer with bare CRs rings"):
        return
    run.accept(session)
    ok = run.expect_status("an offer with bare CRs and payload 300", cid, "INVITE", [200])
    if not ok:
        return
    body = ok.body
    run.f.check(re.search(rb"(^|\r\n)m=audio \d+ RTP/AVP 8\r\n", body) is not None,
                "payload 300 is ignored and PCMA answered: %r" % body)
    run.f.check(re.fullmatch(rb"([\x20-\x7e]*\r\n)+", body) is not None and b"injected" not in body,
                "the answer has only CRLF lines and nothing injected: %r" % body)
    run.peer.request("ACK", call_id=cid, from_tag=ftag, to_tag=ok.to_tag(), cseq=1)
    dialog = {"cid": cid, "ftag": ftag, "ttag": ok.to_tag(), "cseq": 1, "session": session}
    run.drive.wait_for(r"^OnNewParticipant %d " % session)

    # re-INVITEs the engine cannot answer leave the call as it was
    for what, body in [("a re-INVITE to RTP/SAVP", sdp(["v=0", "c=IN IP4 127.0.0.1", "m=audio %d RTP/SAVP 8" % rtp])),
                       ("a re-INVITE with 65 m-lines", plain_offer(rtp, ["m=text 9 RTP/AVP 98"] * 64))]:
        rcid, rftag, rbranch = run.in_dialog(dialog, "INVITE", body=body, content_type="application/sdp")
        rsp = run.expect_status(what, rcid, "INVITE", [488])
        if rsp:
            run.peer.request("ACK", call_id=rcid, from_tag=rftag, to_tag=dialog["ttag"], cseq=dialog["cseq"],
                             branch=rbranch)
    rcid, rftag, rbranch = run.in_dialog(dialog, "INVITE", body=b"hello\r\n", content_type="text/plain")
    rsp = run.expect_status("a re-INVITE with a text/plain body", rcid, "INVITE", [415])
    if rsp:
        run.peer.request("ACK", call_id=rcid, from_tag=rftag, to_tag=dialog["ttag"], cseq=dialog["cseq"],
                         branch=rbranch)
    rcid, rftag, _ = run.in_dialog(dialog, "INVITE", body=plain_offer(rtp), content_type="application/sdp")
    rsp = run.expect_status("a plain re-INVITE afterwards", rcid, "INVITE", [200])
    if rsp:
        run.peer.request("ACK", call_id=rcid, from_tag=rftag, to_tag=dialog["ttag"], cseq=dialog["cseq"])
    run.hang_up(dialog)


def huge_headers(run):
    """Large but well-formed requests are answered; the answer copies only what it must."""
    big = "X-Filler: " + "a" * 40000
    cid, _, _ = run.peer.request("OPTIONS", headers=[big])
    run.expect_status("an OPTIONS with a 40 KB header", cid, "OPTIONS", [200, 513])
    many = ["X-Many-%d: %d" % (i, i) for i in range(3000)]
    cid, _, _ = run.peer.request("OPTIONS", headers=many)
    run.expect_status("an OPTIONS with 3000 headers", cid, "OPTIONS", [200, 513])
    cid, _, _ = run.peer.request("OPTIONS", uri="sip:" + "u" * 20000 + "@127.0.0.1")
    run.expect_status("an OPTIONS with a 20 KB request URI", cid, "OPTIONS", [200, 404, 414, 513])
    # a 50 KB Via list: the answer must carry it back, or the request is refused
    vias = ["Via: SIP/2.0/UDP 192.0.2.%d:5060;branch=z9hG4bK%s" % (i % 250 + 1, "v" * 40) for i in range(700)]
    cid, _, _ = run.peer.request("OPTIONS", headers=vias)
    rsp = run.peer.response(cid, "OPTIONS", timeout=2)
    run.f.check(rsp is None or rsp.status in (200, 513), "an OPTIONS with 700 Vias: %s" % (rsp.status if rsp else None))
    # a 40 KB Record-Route list, each route on a line of its own in the ringing: too large for a
    # datagram, so refused with 513 before anyone is called (no ring is left behind)
    routes = "Record-Route: " + ",".join("<sip:p%d.example;lr>" % i for i in range(2300))
    mark = run.drive.mark()
    cid, ftag, branch = run.peer.request("INVITE", body=plain_offer(5004), content_type="application/sdp",
                                         headers=[routes])
    rsp = run.expect_status("an INVITE whose ringing cannot fit in a datagram", cid, "INVITE", [513])
    if rsp:
        run.ack(cid, ftag, branch, rsp)
    run.f.check(run.drive.wait_for(r"^OnNewCall ", mark, timeout=0.5) is None, "  ...and no call rings")
    # the next caller is rung, not turned away busy
    cid, ftag, branch, session = run.incoming(plain_offer(5004))
    ringing = run.peer.wait(lambda m: m.header("call-id") == cid and m.status is not None and m.status > 100, 5)
    run.f.check(session is not None and ringing is not None and ringing.status == 180,
                "the next caller rings: %s" % (ringing.status if ringing else None))
    run.peer.request("CANCEL", call_id=cid, from_tag=ftag, branch=branch)
    rsp = run.expect_status("the next caller cancels", cid, "INVITE", [487])
    if rsp:
        run.ack(cid, ftag, branch, rsp)
    run.alive("huge headers")


def bad_content_length(run):
    body = b"Messages-Waiting: no\r\n"
    notify = dict(headers=["Event: message-summary", "Subscription-State: active"],
                  content_type="application/simple-message-summary")
    for what, length, statuses in [("a Content-Length beyond the datagram", len(body) + 500, [400]),
                                   ("a Content-Length that is no number", "ten", [400]),
                                   ("a negative Content-Length", "-5", [400]),
                                   ("a Content-Length of 2^64", "18446744073709551616", [400]),
                                   ("a Content-Length shorter than the body", 4, [200])]:
        cid, _, _ = run.peer.request("NOTIFY", body=body, content_length=length, **notify)
        run.expect_status(what, cid, "NOTIFY", statuses)
    # an INVITE whose SDP is cut by its Content-Length
    rtp = free_udp_port(even=True)
    mark = run.drive.mark()
    cid, ftag, branch = run.peer.request("INVITE", body=plain_offer(rtp), content_type="application/sdp",
                                         content_length=len(plain_offer(rtp)) + 100)
    rsp = run.expect_status("an INVITE with a Content-Length beyond its SDP", cid, "INVITE", [400])
    if rsp:
        run.ack(cid, ftag, branch, rsp)
    run.f.check(run.drive.wait_for(r"^OnNewCall ", mark, timeout=0.5) is None, "  ...and no call rings")
    run.alive("bad Content-Length")


def unknown_dialogs(run):
    # every request for a dialog that does not exist gets 481 (RFC 3261 12.2.2), the methods that
    # exist only in a dialog too, whether the engine takes them in one or not
    cid, _, _ = run.peer.request("OPTIONS")
    rsp = run.peer.response(cid, "OPTIONS")
    allowed = {m.strip().upper() for v in (rsp.headers_all("allow") if rsp else []) for m in v.split(",")}
    run.f.check("INVITE" in allowed, "OPTIONS lists what is allowed: %s" % sorted(allowed))
    for method, extra in [("BYE", {}), ("INVITE", {"body": plain_offer(5004), "content_type": "application/sdp"}),
                          ("REFER", {"headers": ["Refer-To: <sip:carol@127.0.0.1>"]}),
                          ("NOTIFY", {"headers": ["Event: refer", "Subscription-State: active"],
                                      "body": b"SIP/2.0 200 OK\r\n", "content_type": "message/sipfrag;version=2.0"}),
                          ("INFO", {}), ("UPDATE", {}), ("MESSAGE", {"body": b"hi", "content_type": "text/plain"}),
                          ("PRACK", {"headers": ["RAck: 1 1 INVITE"]})]:
        cid, ftag, branch = run.peer.request(method, to_tag=run.peer.token("gone"), cseq=7, **extra)
        rsp = run.expect_status("%s in a dialog that does not exist" % method, cid, method, [481])
        if method == "INVITE" and rsp:
            run.ack(cid, ftag, branch, rsp, cseq=7)
    cid, _, _ = run.peer.request("CANCEL", cseq=1)
    run.expect_status("CANCEL of no transaction", cid, "CANCEL", [481])
    # an ACK for nothing is dropped without an answer
    cid, _, _ = run.peer.request("ACK", to_tag=run.peer.token("gone"))
    run.f.check(run.peer.response(cid, "ACK", final=False, timeout=0.5) is None, "ACK for nothing: no answer")
    run.alive("unknown dialogs")


def odd_refers(run):
    # outside any dialog
    mark = run.drive.mark()
    cid, _, _ = run.peer.request("REFER", headers=["Refer-To: <sip:carol@127.0.0.1>"])
    run.expect_status("a REFER outside any dialog", cid, "REFER", [403, 405, 481, 501, 603])
    run.f.check(run.drive.wait_for(r"^OnRefer ", mark, timeout=0.5) is None, "  ...reaches no call")

    dialog = run.established_call()
    if not dialog:
        return
    for what, headers, statuses in [
            ("a REFER without Refer-To", [], [400]),
            ("a REFER with two Refer-To", ["Refer-To: <sip:carol@127.0.0.1>", "Refer-To: <sip:dave@127.0.0.1>"],
             [400]),
            ("a REFER whose Refer-To is no URI", ["Refer-To: <<<%00>>>"], [400]),
            ("a REFER with an empty Refer-To", ["Refer-To:"], [400])]:
        mark = run.drive.mark()
        cid, _, _ = run.in_dialog(dialog, "REFER", headers=headers)
        run.expect_status(what, cid, "REFER", statuses)
        run.f.check(run.drive.wait_for(r"^OnRefer ", mark, timeout=0.3) is None, "  ...is not handed on")
    # a REFER with a CSeq below the dialog's: 500 (RFC 3261 12.2.2)
    cid, _, _ = run.peer.request("REFER", call_id=dialog["cid"], from_tag=dialog["ftag"], to_tag=dialog["ttag"],
                                 cseq=1, headers=["Refer-To: <sip:carol@127.0.0.1>"])
    run.expect_status("a REFER with an old CSeq", cid, "REFER", [500])
    # a REFER that is not taken before the next one comes is turned down
    mark = run.drive.mark()
    first, _, _ = run.in_dialog(dialog, "REFER", headers=["Refer-To: <sip:first@%s:%d>" % (HOST, run.peer.port)])
    run.drive.wait_for(r"^OnRefer %d " % dialog["session"], mark)
    # a REFER with a long but valid target is handed on, and 202 follows when the user takes it;
    # the new call goes to the peer, which turns it down
    mark = run.drive.mark()
    user = "c" * 2000
    cid, _, _ = run.in_dialog(dialog, "REFER", headers=["Refer-To: <sip:%s@%s:%d>" % (user, HOST, run.peer.port)])
    got = run.drive.wait_for(r"^OnRefer %d \S+ \S+ (\S+)$" % dialog["session"], mark)
    run.f.check(got is not None and got.group(1) == "%s@%s:%d" % (user, HOST, run.peer.port),
                "a REFER to a 2 KB target is handed on")
    run.expect_status("a REFER superseded by another", first, "REFER", [603])
    run.drive.send("acceptrefer %d" % dialog["session"])
    run.expect_status("a REFER to a 2 KB target, taken", cid, "REFER", [202])
    invite = run.peer.request_in("INVITE")
    if run.f.check(invite is not None and user in (invite.start or ""), "  ...the new call goes to the target"):
        run.peer.reply(invite, 486, "Busy Here", to_tag="busy")
        run.peer.request_in("ACK", invite.header("call-id"))
    run.hang_up(dialog)
    run.alive("odd REFERs")


def garbage_notifies(run):
    head = dict(headers=["Event: message-summary", "Subscription-State: active"],
                content_type="application/simple-message-summary")
    rnd = random.Random(11)
    cases = [
        ("an empty body", b"", None),
        ("a body shorter than the status line", b"Messages-Waiting:", None),
        ("a status of maybe", b"Messages-Waiting: maybe\r\n", None),
        ("YES in capitals", b"Messages-Waiting: YES\r\n", None),
        ("random bytes", bytes(rnd.getrandbits(8) for _ in range(2000)), None),
        ("NULs before the status", b"\x00\x00\x00Messages-Waiting: yes\r\n", 1),
        ("a 30 KB body", b"Messages-Waiting: " + b"x" * 30000, None),
        ("a plain yes", b"Messages-Waiting: yes\r\nVoice-Message: 1/0\r\n", 1),
        ("a plain no", b"Messages-Waiting: no\r\n", 0),
    ]
    for what, body, expected in cases:
        mark = run.drive.mark()
        cid, _, _ = run.peer.request("NOTIFY", body=body, **head)
        run.expect_status("a message-summary NOTIFY with " + what, cid, "NOTIFY", [200])
        got = run.drive.wait_for(r"^OnMessagesWaiting (\d)", mark, timeout=1.0 if expected is not None else 0.3)
        run.f.check((int(got.group(1)) if got else None) == expected,
                    "  ...raises %s" % ("nothing" if expected is None else "OnMessagesWaiting %d" % expected))
    # a NOTIFY without an Event header is answered like every NOTIFY outside a dialog, and is no
    # message summary
    mark = run.drive.mark()
    cid, _, _ = run.peer.request("NOTIFY", headers=["Subscription-State: active"], body=b"Messages-Waiting: yes\r\n",
                                 content_type="application/simple-message-summary")
    run.expect_status("a NOTIFY without Event", cid, "NOTIFY", [200, 400, 489])
    run.f.check(run.drive.wait_for(r"^OnMessagesWaiting", mark, timeout=0.3) is None, "  ...raises nothing")
    run.alive("garbage NOTIFYs")


def hostile_answers(run):
    """Calls from sipdrive answered with SDP it cannot use: the call is acknowledged and ended with
    BYE, since a 2xx cannot be turned down."""
    savp = sdp(["v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0", "m=audio 5004 RTP/SAVP 0",
                "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"])
    for what, early, answer in [("an RTP/SAVP answer", None, savp),
                                ("garbage early media, then 65 m-lines", b"\x00\xff garbage\r\n",
                                 plain_offer(5004, ["m=text 9 RTP/AVP 98"] * 64))]:
        mark = run.drive.mark()
        run.drive.send("call sip:bob@%s:%d" % (HOST, run.peer.port))
        invite = run.peer.request_in("INVITE")
        if not run.f.check(invite is not None, what + ": sipdrive calls"):
            continue
        if early is not None:
            run.peer.reply(invite, 183, "Session Progress", to_tag="hostile",
                           headers=["Content-Type: application/sdp"], body=early)
        run.peer.reply(invite, 200, "OK", to_tag="hostile", headers=["Content-Type: application/sdp"], body=answer)
        ack = run.peer.request_in("ACK", invite.header("call-id"))
        run.f.check(ack is not None, what + ": the 200 is acknowledged")
        bye = run.peer.request_in("BYE", invite.header("call-id"))
        if run.f.check(bye is not None, what + ": the call is ended with BYE"):
            run.peer.reply(bye, 200, "OK")
        # unusable early media is reported at once (the call is given up); otherwise the answer is
        told = r" during early media" if early is not None else ""
        run.f.check(run.drive.wait_for(r"^OnLog 5 Your call could not be completed\. No matching codec found%s\.$" % told,
                                       mark) is not None, "  ...and the user is told")
    run.alive("hostile answers")


def random_datagrams(run):
    rnd = random.Random(1234)
    datagrams = [b"", b"\r\n\r\n", b"\r\n", b"SIP/2.0", b"INVITE\r\n\r\n", b"SIP/2.0 200 OK\r\n\r\n",
                 b"OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP\r\n\r\n",
                 b"SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bKnothing\r\nCall-ID: x\r\n"
                 b"CSeq: 1 INVITE\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>;tag=2\r\nContent-Length: 0\r\n\r\n",
                 b"\xff" * 65000]
    datagrams += [bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 1500))) for _ in range(200)]
    # requests with one byte flipped
    base = (b"OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bKflip\r\n"
            b"From: <sip:m@127.0.0.1>;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: flip\r\nCSeq: 1 OPTIONS\r\n"
            b"Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n") % run.peer.port
    for _ in range(300):
        b = bytearray(base)
        b[rnd.randrange(len(b))] = rnd.getrandbits(8)
        datagrams.append(bytes(b))
    for d in datagrams:
        run.peer.send_raw(d)
    run.peer.quiet(1.0)
    run.alive("%d random datagrams" % len(datagrams))


def main():
    exe = sys.argv[1]
    random.seed(20261212)
    failures = Failures()
    with tempfile.TemporaryDirectory() as workdir:
        port = free_udp_port()
        drive = Drive(exe, port, free_udp_port(even=True), workdir)
        peer = Peer(port)
        run = Run(drive, peer, failures)
        try:
            # the engine answers once it is up
            for _ in range(100):
                cid, _, _ = peer.request("OPTIONS")
                if peer.response(cid, "OPTIONS", timeout=0.2):
                    break
            else:
                failures.check(False, "sipdrive answers OPTIONS")
            groups = [broken_sdp, injected_sdp, hostile_answers, huge_headers, bad_content_length, unknown_dialogs,
                      odd_refers, garbage_notifies, random_datagrams]
            only = os.environ.get("HOSTILE_ONLY")
            for group in groups:
                if only and group.__name__ not in only.split(","):
                    continue
                print("--", group.__name__, flush=True)
                try:
                    group(run)
                except (OSError, ValueError) as e:  # sipdrive gone: its input closed
                    failures.check(False, "%s: %r" % (group.__name__, e))
                    break
        finally:
            code = drive.quit()
        failures.check(code == 0, "sipdrive ends with 0 (got %s)" % code)
        err = drive.stderr_text()
        failures.check(not re.search(r"AddressSanitizer|LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer", err),
                       "no sanitizer report")
        if failures.items:
            print("\nsipdrive stderr:\n" + err[-6000:])
            print("\nsipdrive output (last 60 lines):\n" + "\n".join(drive.lines[-60:]))
            print("\n%d failed:\n  " % len(failures.items) + "\n  ".join(failures.items))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
