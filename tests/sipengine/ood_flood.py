#!/usr/bin/env python3
"""A flood of out-of-dialog requests (OPTIONS, MESSAGEs and NOTIFYs, or with --invite INVITEs, each
with a Call-ID of its own) from many source ports at a high rate against sipdrive on 127.0.0.1, as a
SIP scanner sends them, with sipdrive's memory (RSS) sampled throughout. Meanwhile sipdrive
refreshes its registration with a registrar played here and rings for an INVITE from a source of
its own; once the flood has ended an OPTIONS (an INVITE) from a new source is answered (rings).
With --invite a call answered before the flood goes on through it: its BYE after the flood ends it.
Prints the figures.

  ood_flood.py PATH/TO/sipdrive [--invite] [--count N] [--rate PER_SECOND] [--sources N]
                                [--sip-log FILE] [--check [--no-memory-check]]

With --check it is a test (the exit status tells): the memory stays within 100 MB of where it was
before the flood, the registration is refreshed and the INVITE rings while the flood lasts, and the
new source is answered after it.
"""

import argparse
import os
import re
import socket
import sys
import tempfile
import threading
import time

from hostile_sip import Drive, free_udp_port

HOST = "127.0.0.1"
MAX_GROWTH_KB = 100 * 1024
GIVE_UP_KB = 600 * 1024  # a flood that has cost this much is stopped: the check has failed anyway


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def udp_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((HOST, 0))
    return s


def registrar(sock, stop):
    """Answers every REGISTER 200 with its Contact for 60 s."""
    sock.settimeout(0.2)
    while not stop.is_set():
        try:
            data, peer = sock.recvfrom(65535)
        except socket.timeout:
            continue
        text = data.decode(errors="replace")
        if not text.startswith("REGISTER "):
            continue
        head = text.split("\r\n\r\n", 1)[0].split("\r\n")
        keep = [h for h in head[1:] if re.match(r"(?i)(via|from|to|call-id|cseq|contact):", h)]
        keep = [h + ";tag=reg" if re.match(r"(?i)to:", h) and ";tag=" not in h else h for h in keep]
        answer = "SIP/2.0 200 OK\r\n" + "\r\n".join(keep) + "\r\nExpires: 60\r\nContent-Length: 0\r\n\r\n"
        sock.sendto(answer.encode(), peer)


def request(method, port, me, tag, extra="", body=None, to_tag="", cseq=1):
    if body is None:
        body = "" if method in ("OPTIONS", "ACK", "BYE") else "flood"
    ctype = "" if not body else "Content-Type: application/sdp\r\n" if method == "INVITE" else "Content-Type: text/plain\r\n"
    event = "Event: message-summary\r\n" if method == "NOTIFY" else ""
    to = f"<sip:alice@{HOST}>" + (f";tag={to_tag}" if to_tag else "")
    return (f"{method} sip:alice@{HOST}:{port} SIP/2.0\r\n"
            f"Via: SIP/2.0/UDP {HOST}:{me};branch=z9hG4bK{tag}c{cseq}{method};rport\r\n"
            f"From: <sip:scan@{HOST}>;tag={tag}\r\nTo: {to}\r\n"
            f"Call-ID: {tag}@{HOST}\r\nCSeq: {cseq} {method}\r\nMax-Forwards: 70\r\n{event}{ctype}{extra}"
            f"Content-Length: {len(body)}\r\n\r\n{body}")


def flood(port, count, rate, sources, stop, invite):
    """Sends count requests at rate per second, round robin from the sources, never reading an
    answer; returns the number sent."""
    socks = [udp_socket() for _ in range(sources)]
    methods = ("INVITE",) if invite else ("OPTIONS", "MESSAGE", "NOTIFY")
    templates = []
    for i, s in enumerate(socks):
        s.setblocking(False)
        me = s.getsockname()[1]
        method = methods[i % len(methods)]
        body = SDP if invite else None
        templates.append(request(method, port, me, f"f{os.getpid()}s{i}n%d", body=body).encode())  # tag 3 times
    dest = (HOST, port)
    sent = 0
    start = time.monotonic()
    while sent < count and not stop.is_set():
        due = min(count, int((time.monotonic() - start) * rate) + sources)
        while sent < due:
            i = sent % sources
            try:
                socks[i].sendto(templates[i] % ((sent,) * 3), dest)
            except BlockingIOError:
                pass
            sent += 1
        time.sleep(0.001)
    for s in socks:
        s.close()
    return sent


def ask(sock, port, method, tag, timeout=5.0, extra="", body=None, to_tag="", cseq=1, final=False, answer=None):
    """Sends one request and returns the status of its first answer above 100 (with final, of its
    final answer, kept in answer["text"]), or None."""
    me = sock.getsockname()[1]
    msg = request(method, port, me, tag, extra, body, to_tag, cseq).encode()
    sock.settimeout(0.5)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        sock.sendto(msg, (HOST, port))
        try:
            while True:
                data = sock.recv(65535).decode(errors="replace")
                if (f"Call-ID: {tag}@" in data and f"CSeq: {cseq} {method}" in data and data.startswith("SIP/2.0 ")
                        and int(data[8:11]) > (199 if final else 100)):
                    if answer is not None:
                        answer["text"] = data
                    return int(data[8:11])
        except socket.timeout:
            continue
    return None


def answered_call(drive, port, sock, tag):
    """A call from the socket that sipdrive answers and the socket acknowledges: the To tag of the
    answer and sipdrive's session id, or None."""
    mark = drive.mark()
    extra = f"Contact: <sip:scan@{HOST}:{sock.getsockname()[1]}>\r\n"
    found = {}
    caller = threading.Thread(target=lambda: found.update(
        status=ask(sock, port, "INVITE", tag, timeout=10, extra=extra, body=SDP, final=True, answer=found)))
    caller.start()
    new_call = drive.wait_for(r"^OnNewCall ([0-9]+) ", mark)
    if new_call:
        drive.send(f"accept {new_call.group(1)} {free_udp_port(even=True)}")
    caller.join()
    to_tag = re.search(r"(?im)^To:.*;tag=([^;\s]+)", found.get("text", ""))
    if not new_call or found.get("status") != 200 or not to_tag:
        return None
    sock.sendto(request("ACK", port, sock.getsockname()[1], tag, to_tag=to_tag.group(1)).encode(), (HOST, port))
    if not drive.wait_for(rf"^OnNewParticipant {new_call.group(1)} ", mark):
        return None
    return to_tag.group(1), new_call.group(1)


def cancel_invite(sock, port, tag):
    me = sock.getsockname()[1]
    cancel = (f"CANCEL sip:alice@{HOST}:{port} SIP/2.0\r\nVia: SIP/2.0/UDP {HOST}:{me};branch=z9hG4bK{tag}c1INVITE;rport\r\n"
              f"From: <sip:scan@{HOST}>;tag={tag}\r\nTo: <sip:alice@{HOST}>\r\nCall-ID: {tag}@{HOST}\r\n"
              f"CSeq: 1 CANCEL\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n")
    sock.sendto(cancel.encode(), (HOST, port))


SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("sipdrive")
    ap.add_argument("--invite", action="store_true", help="flood with INVITEs")
    ap.add_argument("--count", type=int, default=300000)
    ap.add_argument("--rate", type=int, default=20000)
    ap.add_argument("--sources", type=int, default=20)
    ap.add_argument("--sip-log", help="have sipdrive write the library's log there")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--no-memory-check", action="store_true", help="check the answers only")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="ood-flood-")
    port = free_udp_port()
    reg_sock = udp_socket()
    stop = threading.Event()
    threading.Thread(target=registrar, args=(reg_sock, stop), daemon=True).start()
    extra = ["--proxy", f"{HOST}:{reg_sock.getsockname()[1]}"] + (["--sip-log", args.sip_log] if args.sip_log else [])
    drive = Drive(args.sipdrive, port, free_udp_port(even=True), work, extra)
    ok = True
    try:
        mark = drive.mark()
        drive.send("register")
        ok &= drive.wait_for(r"^OnRegistered 1", mark) is not None
        probe = udp_socket()
        ok &= ask(probe, port, "OPTIONS", "p0") == 200
        talker = udp_socket()
        call = answered_call(drive, port, talker, "t1") if args.invite else None
        if args.invite:
            print(f"a call answered before the flood: {call is not None}")
            ok &= call is not None
        start = rss_kb(drive.proc.pid)
        print(f"memory before the flood: {start} kB; registered: {ok}")

        flood_stop = threading.Event()
        result = {}
        flooder = threading.Thread(
            target=lambda: result.update(sent=flood(port, args.count, args.rate, args.sources, flood_stop, args.invite)))
        t0 = time.monotonic()
        flooder.start()
        peak = start
        refreshed = rang = None
        caller = udp_socket()
        while flooder.is_alive():
            peak = max(peak, rss_kb(drive.proc.pid))
            if peak - start > GIVE_UP_KB:
                flood_stop.set()
            elapsed = time.monotonic() - t0
            if refreshed is None and elapsed > 2:
                # the registration refreshed, and an incoming call, while the flood goes on
                mark = drive.mark()
                drive.send("register")
                refreshed = drive.wait_for(r"^OnRegistered 1", mark, timeout=8) is not None
                mark = drive.mark()
                status = ask(caller, port, "INVITE", "c1", timeout=8,
                             extra=f"Contact: <sip:scan@{HOST}:{caller.getsockname()[1]}>\r\n", body=SDP)
                rang = status in (180, 183) and drive.wait_for(r"^OnNewCall", 0, timeout=2)
                cancel_invite(caller, port, "c1")
                print(f"during the flood: registration refreshed: {refreshed}; INVITE answered {status}, "
                      f"rang: {bool(rang)}")
            time.sleep(0.1)
        flooder.join()
        seconds = time.monotonic() - t0
        end = rss_kb(drive.proc.pid)
        print(f"{result.get('sent', 0)} requests from {args.sources} sources in {seconds:.1f} s "
              f"({result.get('sent', 0) / max(seconds, 0.001):.0f}/s); memory at most {peak} kB "
              f"({(peak - start) / 1024:+.1f} MB), after it {end} kB")
        ok &= bool(refreshed) and bool(rang)
        ok &= args.no_memory_check or peak - start <= MAX_GROWTH_KB
        if args.invite:
            mark = drive.mark()
            newcomer = udp_socket()
            status = ask(newcomer, port, "INVITE", "c2", timeout=8,
                         extra=f"Contact: <sip:scan@{HOST}:{newcomer.getsockname()[1]}>\r\n", body=SDP)
            rang = status in (180, 183) and drive.wait_for(r"^OnNewCall [0-9]+ scan@", mark, timeout=2)
            cancel_invite(newcomer, port, "c2")
            print(f"INVITE from a new source after the flood answered {status}, rang: {bool(rang)}")
            ok &= bool(rang)
            # the call answered before the flood went on through it: its BYE ends it now
            mark = drive.mark()
            status = ask(talker, port, "BYE", "t1", to_tag=call[0] if call else "", cseq=2, final=True) if call else None
            ended = call and drive.wait_for(rf"^OnHangUp {call[1]} ", mark, timeout=5)
            print(f"BYE of the call answered before the flood: {status}, ended: {bool(ended)}")
            ok &= status == 200 and bool(ended)
        else:
            status = ask(udp_socket(), port, "OPTIONS", "p1")
            print(f"OPTIONS from a new source after the flood: {status}")
            ok &= status is not None and status >= 200
        ok &= drive.proc.poll() is None
    finally:
        stop.set()
        code = drive.quit(15)
    ok &= code == 0
    if args.check:
        print("passed" if ok else "FAILED")
        return 0 if ok else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
