#!/usr/bin/env python3
"""An INVITE flood through the registrar: sipdrive registers as 1000 with kamailio on 127.0.0.1, a
flood of INVITEs for 1000 goes to kamailio (each with a Call-ID of its own, never acknowledged
beyond the final answers), so that every one reaches sipdrive from kamailio's one address. Then a
real caller calls 1000 through kamailio again and again until the call rings. Prints how long the
real call waited after the flood and how many of the flood's INVITEs got an answer from the phone.

  proxy_flood.py PATH/TO/sipdrive [--count N] [--rate PER_SECOND] [--check [--no-memory-check]]

With --check it is a test (the exit status tells): the real call rings within 40 s of the flood's
end, nearly every INVITE of the flood that kamailio took is answered by the phone (a final answer,
or ringing for the few that pass) instead of being retransmitted by kamailio until it gives up with
408, and sipdrive's memory stays within the bound of the flood straight at it.
"""

import argparse
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from hostile_sip import Drive, free_udp_port
from ood_flood import MAX_GROWTH_KB, SDP, rss_kb, udp_socket

HOST = "127.0.0.1"
HERE = os.path.dirname(os.path.abspath(__file__))
RING_WITHIN = 40.0       # seconds after the flood's end
ANSWERED_SHARE = 0.95    # of the flood's INVITEs that got an answer, answered by the phone
REACHED_SHARE = 0.25     # of the flood's INVITEs, taken by kamailio on a loaded machine
KAMAILIO_TIMEOUT = 35.0  # seconds after the flood by which kamailio has given up on every INVITE of it
GIVE_UP_AFTER = 120.0    # seconds of calling after the flood before the real call counts as kept out


def start_kamailio(port, work):
    log = open(os.path.join(work, "kamailio.log"), "wb")
    proc = subprocess.Popen(
        ["kamailio", "-f", os.path.join(HERE, "kamailio.cfg"), "-DD", "-E", "-l", f"udp:{HOST}:{port}",
         f"--alias={HOST}:{port}", "-Y", work, "-w", work, "-P", os.path.join(work, "kamailio.pid"),
         "-m", "512", "-M", "8"], stdout=log, stderr=log)
    probe = udp_socket()
    probe.settimeout(0.2)
    end = time.monotonic() + 10
    while time.monotonic() < end and proc.poll() is None:
        probe.sendto((f"OPTIONS sip:{HOST}:{port} SIP/2.0\r\nVia: SIP/2.0/UDP {HOST}:{probe.getsockname()[1]};"
                      f"branch=z9hG4bKprobe{time.monotonic_ns()}\r\nFrom: <sip:probe@{HOST}>;tag=1\r\n"
                      f"To: <sip:{HOST}:{port}>\r\nCall-ID: probe{os.getpid()}\r\nCSeq: 1 OPTIONS\r\n"
                      "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n").encode(), (HOST, port))
        try:
            if probe.recv(65535).startswith(b"SIP/2.0 200"):
                return proc
        except socket.timeout:
            pass
    proc.kill()
    raise RuntimeError("kamailio did not start")


def invite(kport, me, call_id, branch):
    return (f"INVITE sip:1000@{HOST}:{kport} SIP/2.0\r\n"
            f"Via: SIP/2.0/UDP {HOST}:{me};branch=z9hG4bK{branch};rport\r\n"
            f"From: <sip:caller@{HOST}>;tag=f{branch}\r\nTo: <sip:1000@{HOST}>\r\n"
            f"Call-ID: {call_id}\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\n"
            f"Contact: <sip:caller@{HOST}:{me}>\r\nContent-Type: application/sdp\r\n"
            f"Content-Length: {len(SDP)}\r\n\r\n{SDP}").encode()


def ack_for(answer, kport, me):
    """The ACK of a final answer other than 2xx (RFC 3261 17.1.1.3), or None."""
    head = answer.split("\r\n\r\n", 1)[0].split("\r\n")

    def header(name):
        return next((h.split(":", 1)[1].strip() for h in head if h.lower().startswith(name + ":")), None)

    via, frm, to, cid = header("via"), header("from"), header("to"), header("call-id")
    if not (via and frm and to and cid):
        return None
    return (f"ACK sip:1000@{HOST}:{kport} SIP/2.0\r\nVia: {via}\r\nFrom: {frm}\r\nTo: {to}\r\nCall-ID: {cid}\r\n"
            f"CSeq: 1 ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n").encode()


class Answers:
    """Reads what comes back to the sockets: the first answer above 100 to each Call-ID, with the
    time it came; final answers are acknowledged."""

    def __init__(self, socks, kport):
        self.socks = socks
        self.kport = kport
        self.first = {}
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for s in self.socks:
            s.setblocking(False)
        while not self.stop.is_set():
            ready, _, _ = select.select(self.socks, [], [], 0.1)
            for s in ready:
                while True:
                    try:
                        data = s.recv(65535).decode(errors="replace")
                    except BlockingIOError:
                        break
                    m = re.match(r"SIP/2\.0 (\d{3}) ", data)
                    cid = re.search(r"(?im)^Call-ID:\s*(\S+)", data)
                    if not m or not cid or "INVITE" not in (re.search(r"(?im)^CSeq:.*$", data) or [""])[0]:
                        continue
                    status = int(m.group(1))
                    if status >= 300:
                        ack = ack_for(data, self.kport, s.getsockname()[1])
                        if ack:
                            s.sendto(ack, (HOST, self.kport))
                    if status > 100:
                        with self.lock:
                            self.first.setdefault(cid.group(1), (status, time.monotonic()))

    def get(self, call_id):
        with self.lock:
            return self.first.get(call_id)

    def answered(self, prefix, kept=()):
        """Call-IDs with the prefix answered with a status not in kept."""
        with self.lock:
            return sum(1 for cid, (status, _) in self.first.items() if cid.startswith(prefix) and status not in kept)


def flood(kport, socks, count, rate, tag):
    dest = (HOST, kport)
    sent = 0
    start = time.monotonic()
    while sent < count:
        due = min(count, int((time.monotonic() - start) * rate) + 1)
        while sent < due:
            s = socks[sent % len(socks)]
            try:
                s.sendto(invite(kport, s.getsockname()[1], f"{tag}{sent}@{HOST}", f"{tag}{sent}"), dest)
            except BlockingIOError:
                pass
            sent += 1
        time.sleep(0.001)
    return sent


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("sipdrive")
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--rate", type=int, default=2000)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--no-memory-check", action="store_true", help="check the calls only")
    args = ap.parse_args()
    if not shutil.which("kamailio"):
        print("kamailio is missing")
        return 1

    work = tempfile.mkdtemp(prefix="proxy-flood-")
    kport = free_udp_port()
    kamailio = start_kamailio(kport, work)
    drive = Drive(args.sipdrive, free_udp_port(), free_udp_port(even=True), work,
                  ["--aor", f"1000@{HOST}", "--proxy", f"{HOST}:{kport}", "--user", "1000", "--password", "secret"])
    flood_socks = [udp_socket() for _ in range(4)]
    caller = udp_socket()
    answers = Answers(flood_socks + [caller], kport)
    ok = True
    try:
        mark = drive.mark()
        drive.send("register")
        ok &= drive.wait_for(r"^OnRegistered 1", mark, timeout=15) is not None
        start = rss_kb(drive.proc.pid)
        print(f"registered as 1000 through kamailio: {ok}; memory before the flood: {start} kB")

        tag = f"fl{os.getpid()}n"
        result = {}
        flooder = threading.Thread(target=lambda: result.update(
            sent=flood(kport, flood_socks, args.count, args.rate, tag)))
        t0 = time.monotonic()
        flooder.start()
        peak = start
        while flooder.is_alive():
            peak = max(peak, rss_kb(drive.proc.pid))
            time.sleep(0.1)
        flooder.join()
        t_end = time.monotonic()
        sent = result.get("sent", 0)
        print(f"{sent} INVITEs through kamailio in {t_end - t0:.1f} s")

        # a real call through the registrar, again and again until it rings
        waited = None
        attempt = 0
        while time.monotonic() - t_end < GIVE_UP_AFTER and waited is None:
            attempt += 1
            cid = f"real{os.getpid()}n{attempt}@{HOST}"
            caller.sendto(invite(kport, caller.getsockname()[1], cid, f"real{os.getpid()}n{attempt}"), (HOST, kport))
            until = time.monotonic() + 4
            while time.monotonic() < until and not answers.get(cid):
                peak = max(peak, rss_kb(drive.proc.pid))
                time.sleep(0.05)
            status, t = answers.get(cid) or (None, None)
            if status in (180, 183):
                waited = t - t_end
                print(f"the real call rang {waited:.1f} s after the flood's end (attempt {attempt})")
            else:
                time.sleep(max(0.0, until - time.monotonic()))
        if waited is None:
            print(f"the real call did not ring within {GIVE_UP_AFTER:.0f} s of the flood's end ({attempt} attempts)")
        # kamailio answers an INVITE it got no answer for 408 after 30 s
        while time.monotonic() < t_end + KAMAILIO_TIMEOUT:
            peak = max(peak, rss_kb(drive.proc.pid))
            time.sleep(0.1)
        by_phone = answers.answered(tag, kept=(408,))
        at_all = answers.answered(tag)
        print(f"INVITEs of the flood answered: {at_all} of {sent}, {by_phone} of them by the phone, the others "
              f"by kamailio's timeout; memory at most {peak} kB ({(peak - start) / 1024:+.1f} MB)")
        ok &= waited is not None and waited <= RING_WITHIN
        ok &= at_all >= REACHED_SHARE * sent and by_phone >= ANSWERED_SHARE * at_all
        ok &= args.no_memory_check or peak - start <= MAX_GROWTH_KB
        ok &= drive.proc.poll() is None
    finally:
        answers.stop.set()
        code = drive.quit(30)
        kamailio.terminate()
        try:
            kamailio.wait(15)
        except subprocess.TimeoutExpired:
            kamailio.kill()
            kamailio.wait()
    ok &= code == 0
    if ok:
        shutil.rmtree(work, ignore_errors=True)  # kamailio's log of the flood is several MB
    else:
        print(f"logs in {work}")
    if args.check:
        print("passed" if ok else "FAILED")
        return 0 if ok else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
