#!/usr/bin/env python3
"""Floods of out-of-dialog requests at sipdrive on 127.0.0.1: OPTIONS, then MESSAGEs, each from one
source as fast as sipdrive answers. Prints sipdrive's memory (RSS) at the start, at the end of each
flood and after the settling time, the requests answered (by status) and how an OPTIONS from another
source is answered right after the floods.

  ood_flood.py PATH/TO/sipdrive [--count N] [--settle SECONDS] [--check [--no-memory-check]]

With --check it is a test: every request is answered, the other source's OPTIONS is answered 200,
and the memory after the settling time is within 20 MB of the start; the exit status tells.
"""

import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

HOST = "127.0.0.1"


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((HOST, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def request(method, port, me, n, tag):
    body = "" if method == "OPTIONS" else f"flood message {n}"
    extra = "" if method == "OPTIONS" else "Content-Type: text/plain\r\n"
    return (f"{method} sip:alice@{HOST}:{port} SIP/2.0\r\n"
            f"Via: SIP/2.0/UDP {HOST}:{me};branch=z9hG4bK{tag}{n}\r\n"
            f"From: <sip:flood@{HOST}>;tag={tag}{n}\r\nTo: <sip:alice@{HOST}>\r\n"
            f"Call-ID: {tag}{n}@{HOST}\r\nCSeq: 1 {method}\r\nMax-Forwards: 70\r\n{extra}"
            f"Content-Length: {len(body)}\r\n\r\n{body}").encode()


def flood(sock, method, port, count, tag, window=64):
    """Sends count requests, at most window unanswered at a time (a request whose answer was lost is
    sent again, as a client transaction does); returns {status: n} of the final answers."""
    me = sock.getsockname()[1]
    statuses = {}
    outstanding = {}
    sent = 0
    last_answer = time.monotonic()
    sock.settimeout(0.5)
    while sent < count or outstanding:
        while sent < count and len(outstanding) < window:
            outstanding[sent] = request(method, port, me, sent, tag)
            sock.sendto(outstanding[sent], (HOST, port))
            sent += 1
        try:
            data = sock.recv(65535).decode(errors="replace")
        except socket.timeout:
            if time.monotonic() - last_answer > 5:
                break  # what is left unanswered stays so
            for req in outstanding.values():
                sock.sendto(req, (HOST, port))
            continue
        match = re.search(rf"Call-ID: {tag}(\d+)@", data)
        if not data.startswith("SIP/2.0 ") or not match or int(data[8:11]) < 200:
            continue
        n = int(match.group(1))
        if outstanding.pop(n, None) is None:
            continue  # the answer to a request sent again
        code = int(data[8:11])
        statuses[code] = statuses.get(code, 0) + 1
        last_answer = time.monotonic()
    return statuses


PROBES = iter(range(10**6))


def probe(sock, port):
    me = sock.getsockname()[1]
    n = next(PROBES)
    sock.settimeout(2)
    sock.sendto(request("OPTIONS", port, me, n, "probe"), (HOST, port))
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            data = sock.recv(65535).decode(errors="replace")
        except socket.timeout:
            break
        if f"probe{n}@" in data and data.startswith("SIP/2.0 "):
            return int(data[8:11])
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("sipdrive")
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--settle", type=float, default=60)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--no-memory-check", action="store_true", help="check the answers only")
    args = ap.parse_args()

    port = free_udp_port()
    work = tempfile.mkdtemp(prefix="ood-flood-")
    env = dict(os.environ, VELORIN_VOICE_DEVICE="null")
    drive = subprocess.Popen([args.sipdrive, "--aor", f"alice@{HOST}", "--local-ip", HOST, "--local-port", str(port)],
                             stdin=subprocess.PIPE, stdout=open(os.path.join(work, "out"), "w"),
                             stderr=subprocess.STDOUT, env=env)
    ok = True
    try:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((HOST, 0))
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # another source
        other.bind((HOST, 0))
        # the engine is up once it answers
        for _ in range(50):
            if probe(sock, port):
                break
            time.sleep(0.1)
        start = rss_kb(drive.pid)
        print(f"memory at the start: {start} kB")
        for method, tag in (("OPTIONS", "fo"), ("MESSAGE", "fm")):
            t = time.monotonic()
            statuses = flood(sock, method, port, args.count, tag)
            seconds = time.monotonic() - t
            answered = sum(statuses.values())
            print(f"{args.count} {method}: {answered} answered in {seconds:.1f} s "
                  f"({', '.join(f'{n} x {c}' for c, n in sorted(statuses.items()))}); "
                  f"memory after: {rss_kb(drive.pid)} kB")
            ok &= answered == args.count
        status = probe(other, port)
        print(f"OPTIONS from another source right after the floods: {status}")
        ok &= status == 200
        time.sleep(args.settle)
        end = rss_kb(drive.pid)
        print(f"memory {args.settle:.0f} s later: {end} kB ({(end - start) / 1024:+.1f} MB)")
        ok &= args.no_memory_check or end - start <= 20 * 1024
        status = probe(sock, port)
        print(f"OPTIONS after that: {status}")
        ok &= status == 200
        ok &= drive.poll() is None
    finally:
        try:
            drive.stdin.write(b"terminate\nquit\n")
            drive.stdin.close()
            drive.wait(timeout=15)
        except Exception:
            drive.kill()
            drive.wait()
    ok &= drive.returncode == 0
    if args.check:
        print("passed" if ok else "FAILED")
        return 0 if ok else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
