#!/usr/bin/env python3
"""Prints the speed and memory figures of the SIP call engine (driven by sipdrive) beside baresip's,
measured in the same run, the two agents taking turns (interleaved pairs). Not a test: it only prints
numbers.

  tools/bench/bench.py [--build DIR] [--pairs N] [--call-seconds N] [--idle-seconds N] [--program-runs N]
                       [--program-idle-seconds N] [--program-settle N] [--no-netns] [--program-only]
                       [--soak-calls N] [--soak-only]

Everything runs on 127.0.0.1, inside a network namespace of its own (loopback only) when one can be
made. Times are taken from a packet capture on the loopback interface (kernel time stamps), and
from the moment a command is written to the agent. The microphone is a WAVE file: a short one that
sipdrive plays in a loop, a call's length for baresip, whose file source ends with its file; both
read it piece by piece. Both play the call out to the null sink of a private PulseAudio server (baresip
through ALSA's PulseAudio plug-in), so that each pays for a real speaker. Echo cancellation is off on
both sides; sipdrive's CPU with it on is given too. --agents-only leaves the whole program out.

Figures (median, min-max over the pairs, and the median of the per-pair ratios ours/baresip):
  register        exec -> the registrar's 200 OK to the REGISTER (digest included), on the wire
  invite1/invite2 dial command -> the first INVITE on the wire, first and second call of a process
  auth->200       the authenticated INVITE -> its 200 OK (the callee answers at once)
  200->rtp        callee: its 200 OK -> its first RTP packet
  cpu/call        share of one core during a PCMU call with audio both ways (caller), each agent in its turn
  cpu/call side   the same with both agents in a call at once over one window, so that both pay for the
                  same load on a shared machine: its per-pair ratio is the steady one (printed with its
                  quartiles and range, pair by pair)
  rss, anon, pss  memory registered and idle, and in a call
  idle cpu, wakes CPU and wake-ups (context switches of all threads) per second, registered and idle
  threads         idle and in a call
  rtp sigma       spread of the intervals between the caller's RTP packets, and a bare C pacer's
  per thread      each thread's CPU (the scheduler's nanoseconds) and wake-ups, median (min-max) over the
                  pairs, idle, in a call and in a call beside the other agent
  program pss     the whole program (velorin and its web processes) signed in to the demo service
                  under Xvfb, registered and with the tool box open (opened through WebKitWebDriver),
                  then with the features panel shown, and hidden long enough for its page to be released

The whole program beside gnome-calls (both started --program-runs times, taking turns, on one display):
  exec->mapped    exec -> its first window viewable; exec->painted: the screen under it shows the page
  exec->REGISTER  exec -> the demo registrar's 200 OK to the program's REGISTER (beside baresip's register)
  uss idle        unique memory of the program and its web processes, registered and idle
  idle wakes      wake-ups per second of all their threads (threads that came and went included), over
                  --program-idle-seconds in three parts from --program-settle seconds after the REGISTER,
                  and per thread (process/thread); idle threads new: threads started meanwhile
  call web wakes  the web process's wake-ups per second in a call to baresip (the once-a-second update
                  runs), and the threads it started
Each of these is printed beside its goal (PROGRAM_GOALS); --program-only measures only these.

The program through a day of calls (--soak-calls each way, 0 leaves it out; --soak-only measures only this):
  uss soak        the program's own unique memory (velorin without its web processes) signed in, after a few
                  calls each way, then after --soak-calls calls to baresip (answered there, ended by baresip) and
                  after as many calls from baresip (rung in the ring dialog, answered with Enter, ended by the
                  caller); its growth over the soak is given per 500 calls beside its goal
  dirty soak      its private dirty memory at the same moments: unlike the USS, it does not move with the
                  library pages that other programs on the machine stop or start sharing
  threads, fds    the program's threads, descriptors and eventfds at the same moments: they should not grow
"""
import argparse
import ctypes
import ctypes.util
import hashlib
import json
import os
import random
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))
CLK_TCK = os.sysconf('SC_CLK_TCK')
NETNS_ENV = 'VELORIN_BENCH_NETNS'
RELEASE_AFTER = 5  # seconds a hidden window keeps its page (the HTML view's own constant)
SOAK_WARM_UP = 30  # calls each way before the soak's figures: the allocator's arenas fill in the first few dozen

PACER_C = r'''
#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
int main(int argc, char **argv) {
  int port = atoi(argv[1]), n = atoi(argv[2]);
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in to; memset(&to, 0, sizeof to);
  to.sin_family = AF_INET; to.sin_port = htons(port); to.sin_addr.s_addr = htonl(0x7f000001);
  unsigned char pkt[172]; memset(pkt, 0xff, sizeof pkt); pkt[0] = 0x80;
  struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t);
  for (int i = 0; i < n; ++i) {
    pkt[2] = i >> 8; pkt[3] = i;
    sendto(fd, pkt, sizeof pkt, 0, (struct sockaddr *)&to, sizeof to);
    t.tv_nsec += 20000000; if (t.tv_nsec >= 1000000000) { t.tv_nsec -= 1000000000; t.tv_sec++; }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, 0);
  }
  return 0;
}
'''


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


# ---- the process as /proc shows it ----

def proc_status(pid):
    out = {}
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            k, _, v = line.partition(':')
            out[k] = v.strip()
    return out


def kb(v):
    return int(v.split()[0]) if v else 0


def memory(pid):
    st = proc_status(pid)
    pss = 0
    try:
        with open(f'/proc/{pid}/smaps_rollup') as f:
            for line in f:
                if line.startswith('Pss:'):
                    pss = kb(line.split(':', 1)[1])
    except OSError:
        pass
    return {'rss': kb(st.get('VmRSS')) / 1024, 'anon': kb(st.get('RssAnon')) / 1024, 'pss': pss / 1024,
            'threads': int(st.get('Threads', '0'))}


def cpu_seconds(pid, tid, fields):
    """A thread's CPU time: the scheduler's nanoseconds where it keeps them, else the clock ticks."""
    try:
        with open(f'/proc/{pid}/task/{tid}/schedstat') as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        return (int(fields[11]) + int(fields[12])) / CLK_TCK


def threads(pid):
    """Per thread: name, CPU seconds, context switches."""
    out = {}
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{tid}/stat') as f:
                raw = f.read()
            name = raw[raw.index('(') + 1:raw.rindex(')')]
            fields = raw.rsplit(')', 1)[1].split()
            cpu = cpu_seconds(pid, tid, fields)
            st = proc_status(f'{pid}/task/{tid}')
            switches = int(st['voluntary_ctxt_switches']) + int(st['nonvoluntary_ctxt_switches'])
            out[tid] = (name, cpu, switches)
        except (OSError, ValueError, KeyError):
            pass
    return out


class Window:
    """CPU and wake-ups of a process and of each of its threads over a stretch of time."""

    def __init__(self, pid):
        self.pid = pid
        self.t0 = time.monotonic()
        self.before = threads(pid)

    def close(self):
        after = threads(self.pid)
        secs = time.monotonic() - self.t0
        per = []
        for tid, (name, cpu, sw) in after.items():
            b = self.before.get(tid, (name, 0, 0))
            per.append((name, tid, (cpu - b[1]) / secs * 100, (sw - b[2]) / secs))
        gone = [v for k, v in self.before.items() if k not in after]
        cpu = sum(p[2] for p in per)
        wakes = sum(p[3] for p in per)
        return {'cpu': cpu, 'wakes': wakes, 'per': sorted(per, key=lambda p: -p[2] - p[3] / 1000),
                'gone': len(gone)}


# ---- packet capture on the loopback interface ----

class Capture:
    """Every UDP packet on lo: (kernel time stamp as it arrives, source port, destination port, payload)."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
        self.sock.bind(('lo', 0))
        self.sock.setsockopt(socket.SOL_SOCKET, 35, 1)  # SO_TIMESTAMPNS
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, 33, 8 << 20)  # SO_RCVBUFFORCE
        except OSError:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        self.packets = []
        self.lock = threading.Lock()
        self.running = True
        threading.Thread(target=self._loop, daemon=True).start()

    def _loop(self):
        while self.running:
            try:
                data, anc, _, addr = self.sock.recvmsg(70000, 64)
            except OSError:
                return
            if addr[2] != socket.PACKET_HOST:
                continue  # each packet on lo is seen going out and coming in: the way in has the stamp
            ts = None
            for level, kind, raw in anc:
                if level == socket.SOL_SOCKET and kind == 35:
                    sec, nsec = struct.unpack('qq', raw[:16])
                    ts = sec + nsec / 1e9
            if ts is None or len(data) < 14 + 20 + 8 or data[12:14] != b'\x08\x00':
                continue
            ip = data[14:]
            if ip[9] != 17:
                continue
            ihl = (ip[0] & 0x0F) * 4
            sport, dport = struct.unpack('!HH', ip[ihl:ihl + 4])
            with self.lock:
                self.packets.append((ts, sport, dport, bytes(ip[ihl + 8:ihl + 8 + 2000])))

    def find(self, pred, after=0.0, timeout=5.0):
        end = time.monotonic() + timeout
        seen = 0
        while True:
            with self.lock:
                new = self.packets[seen:]
            seen += len(new)
            for p in new:
                if p[0] >= after and pred(p):
                    return p
            if time.monotonic() > end:
                return None
            time.sleep(0.005)

    def select(self, pred, after=0.0, before=1e30):
        with self.lock:
            return [p for p in self.packets if after <= p[0] <= before and pred(p)]

    def trim(self, before):
        with self.lock:
            self.packets = [p for p in self.packets if p[0] >= before]

    def close(self):
        self.running = False
        self.sock.close()


def sip_start(p):
    return p[3][:40].split(b'\r\n', 1)[0].decode(errors='replace')


def sip_cseq(p):
    m = re.search(rb'\r\nCSeq:\s*\d+\s+(\w+)', p[3], re.I)
    return m.group(1).decode() if m else ''


def is_rtp(p):
    return len(p[3]) >= 12 and p[3][0] & 0xC0 == 0x80 and (p[3][1] & 0x7F) in (0, 8, 18, 101)


def sigma_ms(stamps):
    gaps = [(b - a) * 1000 for a, b in zip(stamps, stamps[1:])][5:]
    return statistics.pstdev(gaps) if len(gaps) > 10 else None


# ---- agents ----

class Agent:
    """A user agent process whose output lines are time-stamped as they arrive."""

    def __init__(self, argv, env=None):
        self.t_exec = time.time()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env, start_new_session=True)
        self.lines = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            with self.lock:
                self.lines.append((time.time(), raw.decode(errors='replace').rstrip('\n')))
                self.lock.notify_all()

    def send(self, text):
        t = time.time()
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()
        return t

    def wait_for(self, pattern, timeout=10.0, after=0.0):
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        with self.lock:
            while True:
                for t, line in self.lines:
                    if t >= after and rx.search(line):
                        return t, line
                left = end - time.monotonic()
                if left <= 0:
                    return None, None
                self.lock.wait(left)

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(3)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


class Sipdrive:
    name = 'sipdrive'

    def __init__(self, build, kam_port, tone, echo, pulse):
        self.port = free_udp_port()
        argv = [os.path.join(build, 'tools/sipdrive/sipdrive'), '--aor', 'alice@127.0.0.1', '--proxy',
                f'127.0.0.1:{kam_port}', '--user', 'alice', '--password', 'secret', '--local-ip', '127.0.0.1',
                '--local-port', str(self.port), '--codecs', 'PCMU', '--mic-file', tone,
                '--rtp-port', str(20000 + random.randrange(0, 10000) * 2)]
        if not echo:
            argv.append('--no-echo-control')
        env = dict(os.environ, **pulse.env)
        env.pop('VELORIN_VOICE_DEVICE', None)
        self.a = Agent(argv, env)
        self.a.send('register\n')
        self.session = None

    def dial(self, uri):
        return self.a.send(f'call {uri}\n')

    def wait_established(self, after):
        t, _ = self.a.wait_for(r'^OnNewParticipant ', 10, after)
        _, line = self.a.wait_for(r'^GIPSSipVoice_Connect 0 ', 1, after)
        self.session = line.split()[2] if line else None
        return t

    def hangup(self):
        if self.session:
            self.a.send(f'hangup {self.session}\n')

    def answer_next(self, after):
        t, line = self.a.wait_for(r'^OnNewCall ', 5, after)
        if line:
            self.a.send(f'accept {line.split()[1]} 0\n')

    def stop(self):
        self.a.send('quit\n')
        try:
            self.a.proc.wait(5)
        except subprocess.TimeoutExpired:
            pass
        self.a.stop()


class Baresip:
    name = 'baresip'

    def __init__(self, work, kam_port, netns, tone, pulse):
        self.port = free_udp_port()
        cfg = tempfile.mkdtemp(dir=work, prefix='baresip-')
        with open(os.path.join(cfg, 'config'), 'w') as f:
            f.write(f'module_path /usr/lib/baresip/modules\nsip_listen 127.0.0.1:{self.port}\nnet_interface 127.0.0.1\n'
                    f'audio_player alsa,pulse\naudio_source aufile,{tone}\naudio_alert aufile,/dev/null\n'
                    'rtp_ports 30000-39998\nmodule g711.so\nmodule stdio.so\nmodule aufile.so\nmodule alsa.so\n'
                    'module account.so\nmodule menu.so\n')
        outbound = f';outbound="sip:127.0.0.1:{kam_port}"' if netns else ''
        with open(os.path.join(cfg, 'accounts'), 'w') as f:
            f.write(f'<sip:alice@127.0.0.1:{kam_port}>;auth_user=alice;auth_pass=secret;regint=60;'
                    f'audio_codecs=PCMU;answermode=auto{outbound}\n')
        # ALSA's PulseAudio plug-in: the call plays to the same server's speaker as sipdrive's.
        self.a = Agent(['baresip', '-f', cfg], dict(os.environ, **pulse.env))

    def dial(self, uri):
        return self.a.send(f'/dial {uri}\n')

    def wait_established(self, after):
        t, _ = self.a.wait_for(r'[Cc]all established', 10, after)
        return t

    def hangup(self):
        self.a.send('/hangup\n')

    def answer_next(self, after):
        pass  # answers by itself

    def stop(self):
        self.a.send('/quit\n')
        try:
            self.a.proc.wait(3)
        except subprocess.TimeoutExpired:
            pass
        self.a.stop()


# ---- the other side of the calls ----

class Callee:
    """A minimal SIP callee: challenges each first INVITE with 407, answers the second with PCMU at
    once and sends the RTP it gets back (under a source of its own); the caller ends the call."""

    def __init__(self):
        self.sip = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sip.bind(('127.0.0.1', 0))
        self.port = self.sip.getsockname()[1]
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind(('127.0.0.1', 0))
        self.rtp_port = self.rtp.getsockname()[1]
        self.running = True
        threading.Thread(target=self._sip_loop, daemon=True).start()
        threading.Thread(target=self._rtp_loop, daemon=True).start()

    def close(self):
        self.running = False
        self.sip.close()
        self.rtp.close()

    @staticmethod
    def headers(msg):
        head = msg.split('\r\n\r\n', 1)[0].split('\r\n')
        out = {}
        for line in head[1:]:
            if ':' in line:
                k, v = line.split(':', 1)
                out.setdefault(k.strip().lower(), []).append(v.strip())
        return head[0], out

    def _reply(self, addr, h, code, reason, extra='', body=''):
        lines = [f'SIP/2.0 {code} {reason}']
        for v in h.get('via', []) + h.get('v', []):
            lines.append(f'Via: {v}')
        to = (h.get('to') or h.get('t'))[0]
        if code != 100 and ';tag=' not in to:
            to += ';tag=bench' + str(random.randint(1, 1 << 30))
        lines += [f'From: {(h.get("from") or h.get("f"))[0]}', f'To: {to}',
                  f'Call-ID: {(h.get("call-id") or h.get("i"))[0]}', f'CSeq: {h["cseq"][0]}']
        if extra:
            lines.append(extra)
        lines.append(f'Content-Length: {len(body)}')
        self.sip.sendto(('\r\n'.join(lines) + '\r\n\r\n' + body).encode(), addr)

    def _sip_loop(self):
        while self.running:
            try:
                data, addr = self.sip.recvfrom(65535)
            except OSError:
                return
            start, h = self.headers(data.decode(errors='replace'))
            method = start.split(' ', 1)[0]
            if method == 'INVITE':
                if 'proxy-authorization' not in h:
                    nonce = hashlib.md5(os.urandom(8)).hexdigest()
                    self._reply(addr, h, 407, 'Proxy Authentication Required',
                                f'Proxy-Authenticate: Digest realm="bench", nonce="{nonce}", algorithm=MD5')
                    continue
                sdp = ('v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n'
                       f'm=audio {self.rtp_port} RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n'
                       'a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n')
                self._reply(addr, h, 200, 'OK',
                            f'Contact: <sip:bench@127.0.0.1:{self.port}>\r\nContent-Type: application/sdp', sdp)
            elif method in ('BYE', 'CANCEL', 'OPTIONS', 'NOTIFY'):
                self._reply(addr, h, 200, 'OK')

    def _rtp_loop(self):
        while self.running:
            try:
                data, addr = self.rtp.recvfrom(2048)
                if len(data) >= 12:  # audio back to the caller, as a stream of its own
                    data = data[:8] + bytes(b ^ 0x5A for b in data[8:12]) + data[12:]
                self.rtp.sendto(data, addr)
            except OSError:
                if not self.running:
                    return


class Caller:
    """A minimal SIP caller straight to an agent: INVITE, ACK to the 200, BYE when told."""

    def __init__(self):
        self.sip = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sip.bind(('127.0.0.1', 0))
        self.sip.settimeout(0.2)
        self.port = self.sip.getsockname()[1]
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind(('127.0.0.1', 0))
        self.rtp_port = self.rtp.getsockname()[1]

    def call(self, agent_port, timeout=8.0):
        """Returns the dialog's headers for the BYE, or None."""
        self.target = ('127.0.0.1', agent_port)
        self.callid = f'{random.getrandbits(64):x}@bench'
        self.tag = f'{random.getrandbits(32):x}'
        self.uri = f'sip:alice@127.0.0.1:{agent_port}'
        sdp = ('v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n'
               f'm=audio {self.rtp_port} RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n'
               'a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n')
        self._send('INVITE', 1, body=sdp, extra='Content-Type: application/sdp\r\n')
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                data, _ = self.sip.recvfrom(65535)
            except socket.timeout:
                continue
            start, h = Callee.headers(data.decode(errors='replace'))
            if not start.startswith('SIP/2.0 ') or 'INVITE' not in h.get('cseq', [''])[0]:
                continue
            code = int(start.split()[1])
            if code < 200:
                continue
            self.to = (h.get('to') or h.get('t'))[0]
            contact = (h.get('contact') or h.get('m') or [f'<{self.uri}>'])[0]
            m = re.search(r'<([^>]+)>', contact)
            self.remote = m.group(1) if m else self.uri
            self._send('ACK', 1, to=self.to, ruri=self.remote)
            return code == 200
        return False

    def bye(self):
        self._send('BYE', 2, to=self.to, ruri=self.remote)

    def _send(self, method, cseq, body='', extra='', to=None, ruri=None):
        branch = f'z9hG4bK{random.getrandbits(48):x}'
        msg = (f'{method} {ruri or self.uri} SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:{self.port};branch={branch}\r\n'
               f'Max-Forwards: 70\r\nFrom: <sip:bench@127.0.0.1>;tag={self.tag}\r\nTo: {to or "<" + self.uri + ">"}\r\n'
               f'Call-ID: {self.callid}\r\nCSeq: {cseq} {method}\r\n'
               f'Contact: <sip:bench@127.0.0.1:{self.port}>\r\n{extra}Content-Length: {len(body)}\r\n\r\n{body}')
        self.sip.sendto(msg.encode(), self.target)

    def close(self):
        self.sip.close()
        self.rtp.close()


def start_kamailio(work, port):
    cfg = os.path.join(SRC, 'tests/sipengine/kamailio.cfg')
    proc = subprocess.Popen(['kamailio', '-f', cfg, '-DD', '-E', '-l', f'udp:127.0.0.1:{port}',
                             f'--alias=127.0.0.1:{port}', '-Y', work, '-w', work, '-m', '16', '-M', '4'],
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, 'kamailio.log'), 'w'),
                            start_new_session=True)
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.settimeout(0.1)
    opt = (f'OPTIONS sip:127.0.0.1:{port} SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=z9hG4bKprobe\r\n'
           'From: <sip:p@127.0.0.1>;tag=1\r\nTo: <sip:127.0.0.1>\r\nCall-ID: probe\r\nCSeq: 1 OPTIONS\r\n'
           'Content-Length: 0\r\n\r\n')
    for _ in range(100):
        probe.sendto(opt.encode(), ('127.0.0.1', port))
        try:
            probe.recvfrom(2048)
            break
        except socket.timeout:
            pass
    probe.close()
    return proc


# ---- the sound server both agents play out to ----

class Pulse:
    """A private PulseAudio server with one null sink, the speaker of both agents: each plays its call
    out to a real sink (mixing, resampling and the server's wake-ups are its own), not to a discarding
    element."""

    def __init__(self, work):
        self.dir = os.path.join(work, 'pulse')
        os.makedirs(os.path.join(self.dir, 'runtime'), exist_ok=True)
        socket_path = os.path.join(self.dir, 'native')
        with open(os.path.join(self.dir, 'client.conf'), 'w') as f:
            f.write('autospawn = no\n')
        self.env = {'PULSE_SERVER': 'unix:' + socket_path, 'PULSE_CLIENTCONFIG': os.path.join(self.dir, 'client.conf')}
        server_env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=os.path.join(self.dir, 'runtime'),
                          PULSE_RUNTIME_PATH=os.path.join(self.dir, 'runtime'),
                          PULSE_STATE_PATH=os.path.join(self.dir, 'state'))
        self.proc = subprocess.Popen(
            ['pulseaudio', '--daemonize=no', '-n', '--use-pid-file=no', '--exit-idle-time=-1', '--disable-shm=yes',
             '--log-target=file:' + os.path.join(self.dir, 'pulse.log'),
             f'--load=module-native-protocol-unix socket={socket_path} auth-anonymous=1',
             '--load=module-null-sink sink_name=speaker sink_properties=device.description=Speaker',
             '--load=module-null-sink sink_name=mic sink_properties=device.description=Mic'],
            env=server_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        client = dict(os.environ, **self.env)
        for _ in range(100):
            if subprocess.run(['pactl', 'info'], env=client, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError('pulseaudio does not answer')
        subprocess.run(['pactl', 'set-default-sink', 'speaker'], env=client)
        subprocess.run(['pactl', 'set-default-source', 'mic.monitor'], env=client)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


# ---- the whole program, with its tool box open ----

def descendants(pid):
    """A process and all its descendants."""
    children = {}
    for d in os.listdir('/proc'):
        if d.isdigit():
            try:
                with open(f'/proc/{d}/stat') as f:
                    raw = f.read()
                children.setdefault(int(raw.rsplit(')', 1)[1].split()[1]), []).append(int(d))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def start_xvfb(log):
    """A display of its own (black, so that a window's paint shows) on a number no other server holds; its
    name and process once it takes connections."""
    for n in range(random.randrange(100, 200), 400):
        if os.path.exists(f'/tmp/.X{n}-lock') or os.path.exists(f'/tmp/.X11-unix/X{n}'):
            continue
        proc = subprocess.Popen(['Xvfb', f':{n}', '-screen', '0', '1024x768x24', '-br', '-nolisten', 'tcp'],
                                stdout=log, stderr=log, start_new_session=True)
        if wait(lambda: os.path.exists(f'/tmp/.X11-unix/X{n}') or proc.poll() is not None, 10) and proc.poll() is None:
            return f':{n}', proc
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait()
    raise RuntimeError('no display could be started')


def tree_pss(pid):
    """PSS in MB of a process and all its descendants, and how many processes that is."""
    total, count = 0.0, 0
    for p in descendants(pid):
        try:
            total += memory(p)['pss']
            count += 1
        except OSError:
            pass
    return total, count


class Driver:
    """A WebKitWebDriver session on the program (the W3C protocol over HTTP)."""

    def __init__(self, env, log):
        self.port = free_tcp_port()
        self.proc = subprocess.Popen(['WebKitWebDriver', f'--port={self.port}', '--host=127.0.0.1'], env=env,
                                     stdout=log, stderr=log, start_new_session=True)
        self.session = None
        deadline = time.time() + 15
        while time.time() < deadline:
            try:
                self._call('GET', '/status')
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError('WebKitWebDriver did not answer')

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f'http://127.0.0.1:{self.port}{path}', data=data, method=method,
                                     headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read() or b'{}').get('value')

    def start(self, binary):
        v = self._call('POST', '/session', {'capabilities': {'alwaysMatch': {
            'webkitgtk:browserOptions': {'binary': binary, 'args': ['--webdriver']}}}})
        self.session = v['sessionId']

    def run(self, script):
        return self._call('POST', f'/session/{self.session}/execute/sync', {'script': script, 'args': []})

    def click(self, css):
        e = self._call('POST', f'/session/{self.session}/element', {'using': 'css selector', 'value': css})
        self._call('POST', f'/session/{self.session}/element/{list(e.values())[0]}/click', {})

    def handles(self):
        return self._call('GET', f'/session/{self.session}/window/handles')

    def switch_to(self, page, skip):
        """Looks at the first window other than skip whose address holds page (the main page is not
        looked at while a modal window runs from its click)."""
        for h in self.handles():
            if h != skip:
                self._call('POST', f'/session/{self.session}/window', {'handle': h})
                if page in self._call('GET', f'/session/{self.session}/url'):
                    return True
        return False

    def close(self):
        try:
            if self.session:
                self._call('DELETE', f'/session/{self.session}')
        except OSError:
            pass
        os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait()


def free_tcp_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait(cond, timeout=30.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            if cond():
                return True
        except (OSError, KeyError, TypeError):
            pass
        time.sleep(0.2)
    return False


def program_pss(build, work, settle):
    """The program signed in to the demo service under Xvfb: its PSS registered, then with the tool box
    open. A dict of figures, or a text that says why there are none."""
    binary = os.path.join(build, 'shell/app/velorin')
    for tool in ('Xvfb', 'WebKitWebDriver'):
        if not shutil.which(tool):
            return f'{tool} is not installed'
    if not os.path.exists(binary):
        return f'no program at {binary}'
    d = os.path.join(work, 'program')
    home, config = os.path.join(d, 'home'), os.path.join(d, 'config')
    for p in (home, config):
        os.makedirs(p)
    log = open(os.path.join(d, 'log.txt'), 'w')
    procs = []
    driver = None
    try:
        # the display
        display, xvfb = start_xvfb(log)
        procs.append(xvfb)
        # the demo registrar and the provisioning service, with the registrar's port in the accounts
        sip_port = free_udp_port()
        procs.append(subprocess.Popen(
            ['kamailio', '-f', os.path.join(SRC, 'tools/demo/kamailio.cfg'), '-DD', '-E', '-l',
             f'udp:127.0.0.1:{sip_port}', f'--alias=127.0.0.1:{sip_port}', '-Y', d, '-w', d, '-m', '16', '-M', '4'],
            stdout=log, stderr=log, start_new_session=True))
        with open(os.path.join(SRC, 'tools/provisioning-service/demo-accounts.json'), encoding='utf-8') as f:
            accounts = json.load(f)
        for a in accounts['accounts']:
            a.pop('announcements', None)  # no box over the main window
            a['settings'].update({'sip-registrar-port-1': str(sip_port), 'sip-proxy-port-1': str(sip_port),
                                  'stun-server': ''})
        with open(os.path.join(d, 'accounts.json'), 'w', encoding='utf-8') as f:
            json.dump(accounts, f, ensure_ascii=False)
        port_file = os.path.join(d, 'provisioning.port')
        procs.append(subprocess.Popen(
            [sys.executable, os.path.join(SRC, 'tools/provisioning-service/provisioning_service.py'), '--accounts',
             os.path.join(d, 'accounts.json'), '--port', '0', '--port-file', port_file],
            stdout=log, stderr=log, start_new_session=True))
        if not wait(lambda: os.path.getsize(port_file) > 0, 20):
            return 'the provisioning service did not start'
        with open(port_file) as f:
            prov_port = int(f.read())
        env = dict(os.environ, DISPLAY=display, GDK_BACKEND='x11', NO_AT_BRIDGE='1',
                   DBUS_SESSION_BUS_ADDRESS='disabled:', VELORIN_HOME=home, VELORIN_CONFIG=config,
                   XDG_RUNTIME_DIR=home, VELORIN_SYSLOG_SOCKET=os.path.join(home, 'no-syslog'),
                   VELORIN_VOICE_DEVICE='null')
        reg = os.path.join(build, 'tools/velorin-reg/velorin-reg')
        for args in (['Provision URL', 'REG_SZ', f'http://127.0.0.1:{prov_port}/axis/provision/dialerOrvService.jws'],
                     ['Provision Flag', 'REG_DWORD', '1']):
            subprocess.run([reg, 'set', 'Config'] + args, env=env, check=True, stdout=log, stderr=log)
        subprocess.run([os.path.join(build, 'tools/demo/velorin-demo-account'), '1000', 'demo'], env=env, check=True,
                       stdout=log, stderr=log)

        driver = Driver(env, log)
        driver.start(binary)
        if not wait(lambda: 'active' in driver.run(
                "var e = document.getElementById('dialer_light'); return e ? e.className : '';"), 60):
            return 'the program did not register'
        program = [p for p in descendants(driver.proc.pid) if os.path.realpath(f'/proc/{p}/exe') == os.path.realpath(binary)]
        if len(program) != 1:
            return f'{len(program)} processes of the program'
        out = {}
        time.sleep(settle)
        out['registered'], out['processes registered'] = tree_pss(program[0])
        main = driver.handles()[0]
        driver.click('#tools')
        if not wait(lambda: driver.switch_to('300.html', main), 30):
            return 'the tool box did not open'
        time.sleep(settle)
        out['tool box'], out['processes tool box'] = tree_pss(program[0])
        driver.click('#exit')
        # the features panel shown, then hidden long enough for its page to be released
        if not wait(lambda: driver.switch_to('295.html', None), 30):
            return out
        driver.click('#expand')
        if not wait(lambda: driver.switch_to('552.html', None), 30):
            return out
        time.sleep(settle)
        out['panel shown'], out['processes panel shown'] = tree_pss(program[0])
        driver.switch_to('295.html', None)
        driver.click('#expand')
        time.sleep(RELEASE_AFTER + settle)
        out['panel hidden'], out['processes panel hidden'] = tree_pss(program[0])
        return out
    except (OSError, RuntimeError, subprocess.CalledProcessError, KeyError, TypeError, ValueError) as e:
        return f'failed: {e}'
    finally:
        if driver:
            driver.close()
        for p in reversed(procs):
            os.killpg(p.pid, signal.SIGTERM)
            p.wait()
        log.close()


# ---- the whole program beside gnome-calls: start-up, memory, wake-ups ----

class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int), ('height', ctypes.c_int),
                ('border_width', ctypes.c_int), ('depth', ctypes.c_int), ('visual', ctypes.c_void_p),
                ('root', ctypes.c_ulong), ('class_', ctypes.c_int), ('bit_gravity', ctypes.c_int),
                ('win_gravity', ctypes.c_int), ('backing_store', ctypes.c_int), ('backing_planes', ctypes.c_ulong),
                ('backing_pixel', ctypes.c_ulong), ('save_under', ctypes.c_int), ('colormap', ctypes.c_ulong),
                ('map_installed', ctypes.c_int), ('map_state', ctypes.c_int), ('all_event_masks', ctypes.c_long),
                ('your_event_mask', ctypes.c_long), ('do_not_propagate_mask', ctypes.c_long),
                ('override_redirect', ctypes.c_int), ('screen', ctypes.c_void_p)]


class Screen:
    """Watches a display for a program's first window: when it is mapped (viewable, of a real size) and
    when it is painted (the screen under it shows more than one colour), polled every 5 ms."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library('X11'))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # a window may go away between the listing and the look at it: errors are ignored
        self._ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self._ignore)
        for _ in range(50):
            self.dpy = self.x.XOpenDisplay(display.encode())
            if self.dpy:
                break
            time.sleep(0.1)
        if not self.dpy:
            raise RuntimeError(f'cannot open display {display}')
        self.root = self.x.XDefaultRootWindow(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def key(self, name):
        """Presses and releases a key ('Return') as the keyboard would, into the window that has the focus."""
        xtst = ctypes.CDLL(ctypes.util.find_library('Xtst'))
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(name.encode()))
        for down in (1, 0):
            xtst.XTestFakeKeyEvent(self.dpy, code, down, 0)
        self.x.XFlush(self.dpy)

    def windows(self):
        """The viewable top-level windows of a real size: (id, x, y, width, height)."""
        r, p, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
        kids = ctypes.POINTER(ctypes.c_ulong)()
        if not self.x.XQueryTree(self.dpy, self.root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids),
                                 ctypes.byref(n)):
            return []
        out = []
        for i in range(n.value):
            a = XWindowAttributes()
            if (self.x.XGetWindowAttributes(self.dpy, kids[i], ctypes.byref(a)) and a.map_state == 2
                    and a.width >= 50 and a.height >= 50 and a.x + a.width > 0 and a.y + a.height > 0):
                out.append((kids[i], a.x, a.y, a.width, a.height))
        if kids:
            self.x.XFree(kids)
        return out

    def colours(self, x, y, w, h):
        """How many colours the screen shows in a rectangle (sampled), 0 when it cannot be read."""
        x, y = max(x, 0), max(y, 0)
        w, h = min(w, 1024 - x), min(h, 768 - y)
        if w <= 0 or h <= 0:
            return 0
        img = self.x.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)
        if not img:
            return 0
        try:
            data = ctypes.string_at(img.contents.data, img.contents.bytes_per_line * h)
            return len(set(data[i:i + 4] for i in range(0, len(data) - 3, 4 * 7)))
        finally:
            self.x.XFree(img.contents.data)
            self.x.XFree(img)

    def watch(self, t_exec, before, timeout=10.0):
        """Seconds from t_exec to the first new window mapped and to it painted; None where not seen."""
        mapped = painted = None
        end = time.time() + timeout
        while time.time() < end and painted is None:
            for wid, x, y, w, h in self.windows():
                if wid in before:
                    continue
                now = time.time()
                if mapped is None:
                    mapped = now - t_exec
                if self.colours(x, y, w, h) > 2:
                    painted = time.time() - t_exec
                    break
            time.sleep(0.005)
        return mapped, painted


def uss(pid):
    """Unique memory of a process in MB (private clean and dirty pages)."""
    total = 0
    with open(f'/proc/{pid}/smaps_rollup') as f:
        for line in f:
            if line.startswith(('Private_Clean:', 'Private_Dirty:')):
                total += kb(line.split(':', 1)[1])
    return total / 1024


def comm(pid):
    with open(f'/proc/{pid}/comm') as f:
        return f.read().strip()


class TreeWatch:
    """Wake-ups (context switches) and threads started in a process and all its descendants over a stretch of
    time, sampled every 100 ms so that threads that come and go are counted too; per process name."""

    def __init__(self, pid):
        self.pid = pid
        self.first, self.last, self.names, self.thread_names = {}, {}, {}, {}
        self.per_thread = {}
        self.t0 = time.monotonic()
        self._sample(initial=True)
        self.running = True
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _sample(self, initial=False):
        for p in descendants(self.pid):
            try:
                name = comm(p)
                tids = os.listdir(f'/proc/{p}/task')
            except OSError:
                continue
            for tid in tids:
                try:
                    st = proc_status(f'{p}/task/{tid}')
                    sw = int(st['voluntary_ctxt_switches']) + int(st['nonvoluntary_ctxt_switches'])
                except (OSError, KeyError, ValueError):
                    continue
                key = (p, tid)
                if key not in self.first:
                    self.first[key] = sw if initial else 0
                    self.names[key] = (name, initial)
                    try:
                        self.thread_names[key] = f'{name}/{comm(f"{p}/task/{tid}")}'
                    except OSError:
                        self.thread_names[key] = f'{name}/?'
                self.last[key] = sw

    def _loop(self):
        while self.running:
            time.sleep(0.1)
            self._sample()

    def close(self):
        self.running = False
        self.thread.join()
        self._sample()
        secs = time.monotonic() - self.t0
        out = {}
        for key, sw in self.last.items():
            name, initial = self.names[key]
            w, n = out.get(name, (0.0, 0))
            out[name] = (w + (sw - self.first[key]) / secs, n + (0 if initial else 1))
            thread = self.thread_names[key]
            self.per_thread[thread] = self.per_thread.get(thread, 0.0) + (sw - self.first[key]) / secs
        return out  # name -> (wake-ups/s, threads started); per_thread: 'process/thread' -> wake-ups/s


class Demo:
    """The demo service on 127.0.0.1 (registrar and provisioning), a display, a session bus, and a foreign
    user agent (baresip as 1001, answering at once) to call."""

    def __init__(self, build, work):
        self.build = build
        self.d = os.path.join(work, 'demo')
        self.home, self.config = os.path.join(self.d, 'home'), os.path.join(self.d, 'config')
        for p in (self.home, self.config):
            os.makedirs(p)
        self.log = open(os.path.join(self.d, 'log.txt'), 'w')
        self.procs = []
        self.peer = self.screen = None
        try:
            self._start(build)
        except BaseException:
            self.close()  # what started already ends with the failed start
            raise

    def _start(self, build):
        self.display, xvfb = start_xvfb(self.log)
        self.procs.append(xvfb)
        bus = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address'], stdout=subprocess.PIPE,
                               stderr=self.log, start_new_session=True)
        self.procs.append(bus)
        self.bus = bus.stdout.readline().decode().strip()
        self.sip_port = free_udp_port()
        self.procs.append(subprocess.Popen(
            ['kamailio', '-f', os.path.join(SRC, 'tools/demo/kamailio.cfg'), '-DD', '-E', '-l',
             f'udp:127.0.0.1:{self.sip_port}', f'--alias=127.0.0.1:{self.sip_port}', '-Y', self.d, '-w', self.d,
             '-m', '16', '-M', '4'], stdout=self.log, stderr=self.log, start_new_session=True))
        with open(os.path.join(SRC, 'tools/provisioning-service/demo-accounts.json'), encoding='utf-8') as f:
            accounts = json.load(f)
        for a in accounts['accounts']:
            a.pop('announcements', None)  # no box over the main window
            a['settings'].update({'sip-registrar-port-1': str(self.sip_port), 'sip-proxy-port-1': str(self.sip_port),
                                  'stun-server': ''})
        with open(os.path.join(self.d, 'accounts.json'), 'w', encoding='utf-8') as f:
            json.dump(accounts, f, ensure_ascii=False)
        port_file = os.path.join(self.d, 'provisioning.port')
        self.procs.append(subprocess.Popen(
            [sys.executable, os.path.join(SRC, 'tools/provisioning-service/provisioning_service.py'), '--accounts',
             os.path.join(self.d, 'accounts.json'), '--port', '0', '--port-file', port_file],
            stdout=self.log, stderr=self.log, start_new_session=True))
        if not wait(lambda: os.path.getsize(port_file) > 0, 20):
            raise RuntimeError('the provisioning service did not start')
        with open(port_file) as f:
            self.prov_port = int(f.read())
        self.env = dict(os.environ, DISPLAY=self.display, GDK_BACKEND='x11', NO_AT_BRIDGE='1',
                        DBUS_SESSION_BUS_ADDRESS=self.bus, VELORIN_HOME=self.home, VELORIN_CONFIG=self.config,
                        XDG_RUNTIME_DIR=self.home, VELORIN_SYSLOG_SOCKET=os.path.join(self.home, 'no-syslog'),
                        VELORIN_VOICE_DEVICE='null')
        reg = os.path.join(build, 'tools/velorin-reg/velorin-reg')
        url = f'http://127.0.0.1:{self.prov_port}/axis/provision/dialerOrvService.jws'
        for args in (['Provision URL', 'REG_SZ', url], ['Provision Flag', 'REG_DWORD', '1']):
            subprocess.run([reg, 'set', 'Config'] + args, env=self.env, check=True, stdout=self.log, stderr=self.log)
        subprocess.run([os.path.join(build, 'tools/demo/velorin-demo-account'), '1000', 'demo'], env=self.env,
                       check=True, stdout=self.log, stderr=self.log)
        # the one who is called: baresip as 1001, whose microphone is a tone as long as the longest call
        cfg = tempfile.mkdtemp(dir=self.d, prefix='baresip-')
        mic = os.path.join(cfg, 'mic.wav')
        subprocess.run(['sox', '-n', '-r', '8000', '-c', '1', '-b', '16', mic, 'synth', '600', 'sine', '440'],
                       check=True)
        with open(os.path.join(cfg, 'config'), 'w') as f:
            f.write(f'module_path /usr/lib/baresip/modules\nsip_listen 127.0.0.1:{free_udp_port()}\n'
                    'net_interface 127.0.0.1\naudio_player aufile,/dev/null\naudio_alert aufile,/dev/null\n'
                    f'audio_source aufile,{mic}\nrtp_ports 40000-49998\nmodule g711.so\nmodule stdio.so\n'
                    'module aufile.so\nmodule account.so\nmodule menu.so\n')
        with open(os.path.join(cfg, 'accounts'), 'w') as f:
            f.write(f'<sip:1001@127.0.0.1:{self.sip_port}>;auth_user=1001;auth_pass=demo;regint=3600;'
                    f'audio_codecs=PCMU,PCMA;answermode=auto;outbound="sip:127.0.0.1:{self.sip_port}"\n')
        self.peer = Agent(['baresip', '-f', cfg])
        if self.peer.wait_for(r'200 OK|registered', 10)[0] is None:
            raise RuntimeError('baresip did not register as 1001')
        self.screen = Screen(self.display)

    def close(self):
        if self.screen:
            self.screen.close()
        if self.peer:
            self.peer.stop()
        for p in reversed(self.procs):
            os.killpg(p.pid, signal.SIGTERM)
            p.wait()
        self.log.close()

    def dbus(self, method, *args):
        return subprocess.run(['gdbus', 'call', '--session', '--dest', 'ZIZivezu.KXVoipObj', '--object-path',
                               '/KXVoipObj', '--method', f'ZIZivezu.IKXVoipObj.{method}', *args], env=self.env,
                              stdout=self.log, stderr=self.log, timeout=20).returncode == 0


def idle_windows(pid, seconds, parts=3, threads=None):
    """Wake-ups/s and threads started, per process name, over parts stretches of seconds/parts; the wake-ups/s
    per thread name ('process/thread') of each stretch are added to threads when given."""
    out = []
    for _ in range(parts):
        w = TreeWatch(pid)
        time.sleep(seconds / parts)
        out.append(w.close())
        if threads is not None:
            threads.append(w.per_thread)
    return out


def total(per_name):
    return sum(v[0] for v in per_name.values()), sum(v[1] for v in per_name.values())


def end_program(proc):
    """Ends a program started in a session of its own, with all its processes: asked first, killed after 5 s."""
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def program_run(demo, cap, binary, settle, idle_seconds, call_seconds, full):
    """One start of the program: exec -> mapped, painted, REGISTER 200; then, when full, its memory and
    wake-ups idle and in a call."""
    r = {}
    before = {w[0] for w in demo.screen.windows()}
    t_exec = time.time()
    proc = subprocess.Popen([binary], env=demo.env, stdout=demo.log, stderr=demo.log, start_new_session=True)
    try:
        r['mapped'], r['painted'] = [v * 1000 if v is not None else None
                                     for v in demo.screen.watch(t_exec, before)]
        ok = cap.find(lambda p: p[1] == demo.sip_port and sip_start(p).startswith('SIP/2.0 200')
                      and sip_cseq(p) == 'REGISTER' and b'1000@' in p[3], t_exec, 10)
        if ok:
            r['registered'] = (ok[0] - t_exec) * 1000
        if not full:
            return r
        time.sleep(settle)
        r['uss'] = sum(uss(p) for p in descendants(proc.pid))
        r['processes'] = len(descendants(proc.pid))
        r['_idle_threads'] = []
        r['_idle'] = idle_windows(proc.pid, idle_seconds, threads=r['_idle_threads'])
        t_call = time.time()
        if demo.dbus('Call', "'+1001'") and demo.peer.wait_for(r'[Cc]all established', 10, t_call)[0]:
            time.sleep(1.5)
            r['_call'] = idle_windows(proc.pid, call_seconds, 2)
            demo.dbus('Hangup')
        return r
    finally:
        end_program(proc)
        time.sleep(0.5)


def gnome_calls_run(demo, work, settle, idle_seconds, full):
    r = {}
    home = tempfile.mkdtemp(dir=work, prefix='gnome-calls-')
    env = dict(demo.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, 'config'),
               XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CACHE_HOME=os.path.join(home, 'cache'),
               GSETTINGS_BACKEND='memory')
    before = {w[0] for w in demo.screen.windows()}
    t_exec = time.time()
    proc = subprocess.Popen(['gnome-calls'], env=env, stdout=demo.log, stderr=demo.log, start_new_session=True)
    try:
        r['mapped'], r['painted'] = [v * 1000 if v is not None else None
                                     for v in demo.screen.watch(t_exec, before)]
        if not full:
            return r
        time.sleep(settle)
        r['uss'] = sum(uss(p) for p in descendants(proc.pid))
        r['processes'] = len(descendants(proc.pid))
        r['_idle'] = idle_windows(proc.pid, idle_seconds)
        return r
    finally:
        end_program(proc)
        time.sleep(0.5)


def demo_for_program(build, work, tools=()):
    """The demo service for the whole program, or a text that says why there is none: a tool (besides tools) or
    the program missing, or the service not starting."""
    binary = os.path.join(build, 'shell/app/velorin')
    for tool in ('Xvfb', 'dbus-daemon', 'gdbus') + tuple(tools):
        if not shutil.which(tool):
            return f'{tool} is not installed'
    if not os.path.exists(binary):
        return f'no program at {binary}'
    try:
        return Demo(build, work)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        return f'the demo service did not start: {e}'


def program_figures(build, work, cap, runs, settle, idle_seconds, call_seconds):
    """The program and gnome-calls started runs times each, taking turns; the last run of each is measured
    idle (and the program in a call) too. A dict of lists of figures, or a text that says why there are none."""
    binary = os.path.join(build, 'shell/app/velorin')
    demo = demo_for_program(build, work, ('gnome-calls',))
    if isinstance(demo, str):
        return demo
    ours, theirs = [], []
    try:
        program_run(demo, cap, binary, settle, idle_seconds, call_seconds, False)  # warms the caches
        for i in range(runs):
            full = i == runs - 1
            ours.append(program_run(demo, cap, binary, settle, idle_seconds, call_seconds, full))
            theirs.append(gnome_calls_run(demo, work, settle, idle_seconds, full))
            print(f'program start {i + 1}/{runs} done', file=sys.stderr)
    finally:
        demo.close()
    return {'ours': ours, 'theirs': theirs}


def private_dirty(pid):
    """Private dirty memory of a process in MB: what it wrote itself, whatever else maps the same files."""
    with open(f'/proc/{pid}/smaps_rollup') as f:
        return sum(kb(line.split(':', 1)[1]) for line in f if line.startswith('Private_Dirty:')) / 1024


def program_soak(build, work, calls):
    """The program's own USS (velorin alone; its web processes come and go with its windows) signed in to the
    demo service, after SOAK_WARM_UP calls each way, then after `calls` calls to baresip (answered there and ended
    by it) and after `calls` calls from baresip (rung in the ring dialog, answered with Enter, ended by the
    caller). A dict of figures, or a text that says why there are none."""
    binary = os.path.join(build, 'shell/app/velorin')
    demo = demo_for_program(build, work)
    if isinstance(demo, str):
        return demo
    log = os.path.join(demo.d, 'log.txt')

    def registered():
        with open(log, errors='replace') as f:
            return re.search(r'RPL 200 cseq=\S+ to=sip:1000@', f.read()) is not None

    def ring_dialog():
        return [w for w in demo.screen.windows() if w[3] == 280]  # its skin is 280 pixels wide

    def call(outgoing):
        t = time.time()
        if outgoing:
            if not demo.dbus('Call', "'+1001'"):
                return False
        else:
            demo.peer.send(f'/dial sip:1000@127.0.0.1:{demo.sip_port}\n')
            if not wait(ring_dialog, 10):
                demo.peer.send('/hangup\n')
                return False
            time.sleep(0.3)  # the page has taken the focus
            demo.screen.key('Return')
        ok = demo.peer.wait_for(r'[Cc]all established', 10, t)[0] is not None
        time.sleep(0.5)
        demo.peer.send('/hangup\n')
        demo.peer.wait_for(r'terminate', 5, t)
        time.sleep(0.7)  # the program back at rest
        return ok

    def settled(key):
        time.sleep(RELEASE_AFTER + 2)  # the pages of hidden windows released, the closed views gone
        out[key] = uss(proc.pid)
        out[f'dirty {key}'] = private_dirty(proc.pid)
        out[f'processes {key}'] = len(descendants(proc.pid))
        out[f'threads {key}'] = len(os.listdir(f'/proc/{proc.pid}/task'))
        fds = []
        for fd in os.listdir(f'/proc/{proc.pid}/fd'):
            try:
                fds.append(os.readlink(f'/proc/{proc.pid}/fd/{fd}'))
            except OSError:
                pass
        out[f'fds {key}'] = len(fds)
        out[f'eventfds {key}'] = sum(f == 'anon_inode:[eventfd]' for f in fds)

    proc = subprocess.Popen([binary], env=demo.env, stdout=demo.log, stderr=demo.log, start_new_session=True)
    out = {'calls': calls, 'warm-up': SOAK_WARM_UP}
    try:
        if not wait(registered, 60):
            return 'the program did not register'
        time.sleep(3)
        settled('registered')
        # the first calls each way load what every call needs (codecs, sounds, the ring dialog's page) and fill
        # the allocator's arenas of the threads that calls start
        out['failed warm-up'] = sum(not call(outgoing) for outgoing in (True, False) for _ in range(SOAK_WARM_UP))
        settled('warm')
        for key, outgoing in (('outgoing', True), ('incoming', False)):
            out[f'failed {key}'] = sum(not call(outgoing) for _ in range(calls))
            settled(key)
            print(f'{calls} {key} calls done', file=sys.stderr)
        return out
    finally:
        end_program(proc)
        demo.close()


def print_soak(soak):
    print('== the program through a day of calls: its own USS (velorin without its web processes)')
    if not isinstance(soak, dict):
        print(f'  none: {soak}')
        return
    n, w = soak['calls'], soak['warm-up']
    a, b, c = soak['warm'], soak['outgoing'], soak['incoming']
    print(f'{"uss soak":16} {"MB":4} registered {fmt(soak["registered"])}, after {w} calls each way {fmt(a)}, '
          f'then after {n} calls out {fmt(b)} ({b - a:+.2f}), after {n} calls in {fmt(c)} ({c - b:+.2f}); '
          f'per 500 calls {(c - a) * 500 / (2 * n):+.2f}  {goal("uss per 500 calls", [(c - a) * 500 / (2 * n)])}')
    a, b, c = soak['dirty warm'], soak['dirty outgoing'], soak['dirty incoming']
    print(f'{"dirty soak":16} {"MB":4} registered {fmt(soak["dirty registered"])}, after {w} calls each way {fmt(a)}, '
          f'then after {n} calls out {fmt(b)} ({b - a:+.2f}), after {n} calls in {fmt(c)} ({c - b:+.2f}); '
          f'per 500 calls {(c - a) * 500 / (2 * n):+.2f}  '
          f'{goal("dirty per 500 calls", [(c - a) * 500 / (2 * n)])}')
    print(f'  processes {soak["processes warm"]}, {soak["processes outgoing"]}, {soak["processes incoming"]}; '
          f'calls that failed: {soak["failed warm-up"]} warming up, {soak["failed outgoing"]} out, '
          f'{soak["failed incoming"]} in')
    keys = ('registered', 'warm', 'outgoing', 'incoming')
    for what in ('threads', 'fds', 'eventfds'):
        a, b, c = (soak[f'{what} {k}'] for k in keys[1:])
        print(f'  {what:9} registered {soak[f"{what} registered"]}, after the warm-up {a}, after the calls out {b}, '
              f'after the calls in {c} ({c - a:+d}; they should not grow)')


# ---- one agent's turn ----

def run_agent(make, cap, kam_port, callee, caller, args, full=True):
    """Starts an agent and measures it; returns a dict of figures and the thread tables."""
    r = {}
    ag = make()
    port = ag.port
    from_agent = lambda p: p[1] == port
    to_agent = lambda p: p[2] == port
    ok = cap.find(lambda p: to_agent(p) and p[1] == kam_port and sip_start(p).startswith('SIP/2.0 200')
                  and sip_cseq(p) == 'REGISTER', ag.a.t_exec, 10)
    if ok:
        r['register'] = (ok[0] - ag.a.t_exec) * 1000
    try:
        if full:
            time.sleep(1.5)
            mem = memory(ag.a.proc.pid)
            r.update({'rss idle': mem['rss'], 'anon idle': mem['anon'], 'pss idle': mem['pss'],
                      'threads idle': mem['threads']})
            w = Window(ag.a.proc.pid)
            time.sleep(args.idle_seconds)
            idle = w.close()
            r['idle cpu'] = idle['cpu']
            r['idle wakes'] = idle['wakes']
            r['_idle threads'] = idle['per']

        # The first call: dial -> INVITE, the call's CPU and memory, the RTP's spread.
        uri = f'sip:bench@127.0.0.1:{callee.port}'
        for n in (1, 2) if full else (1,):
            t_dial = ag.dial(uri)
            inv = cap.find(lambda p: from_agent(p) and sip_start(p).startswith('INVITE '), t_dial, 5)
            if inv:
                r[f'invite{n}'] = (inv[0] - t_dial) * 1000
            t_est = ag.wait_established(t_dial)
            if n == 1 and t_est:
                auth = cap.find(lambda p: from_agent(p) and sip_start(p).startswith('INVITE ')
                                and b'Proxy-Authorization' in p[3], t_dial, 2)
                ok200 = auth and cap.find(lambda p: to_agent(p) and sip_start(p).startswith('SIP/2.0 200')
                                          and sip_cseq(p) == 'INVITE', auth[0], 2)
                if ok200:
                    r['auth->200'] = (ok200[0] - auth[0]) * 1000
                time.sleep(1)
                w = Window(ag.a.proc.pid)
                t0 = time.time()
                time.sleep(args.call_seconds)
                call = w.close()
                mem = memory(ag.a.proc.pid)
                r['cpu/call'] = call['cpu']
                r['_call threads'] = call['per']
                r.update({'rss call': mem['rss'], 'anon call': mem['anon'], 'pss call': mem['pss'],
                          'threads call': mem['threads']})
                rtp = cap.select(lambda p: p[2] == callee.rtp_port and is_rtp(p), t0, time.time())
                s = sigma_ms([p[0] for p in rtp])
                if s is not None:
                    r['rtp sigma'] = s
            elif t_est:
                time.sleep(0.5)
            ag.hangup()
            time.sleep(0.5)

        if full:
            # A call to the agent: its 200 -> its first RTP packet.
            t_inv = time.time()
            answered = threading.Thread(target=ag.answer_next, args=(t_inv,), daemon=True)
            answered.start()
            if caller.call(port):
                ok200 = cap.find(lambda p: from_agent(p) and sip_start(p).startswith('SIP/2.0 200')
                                 and sip_cseq(p) == 'INVITE', t_inv, 2)
                rtp = ok200 and cap.find(lambda p: p[2] == caller.rtp_port and is_rtp(p), ok200[0], 3)
                if rtp:
                    r['200->rtp'] = (rtp[0] - ok200[0]) * 1000
                time.sleep(0.5)
                caller.bye()
                time.sleep(0.3)
    finally:
        ag.stop()
    return r


def cpu_side_by_side(makers, cap, kam_port, callee, args):
    """The agents in a call each at the same time, so that both pay for the same load on the machine:
    the CPU and thread tables of each over one window, in the order of makers."""
    agents = []
    try:
        for make in makers:
            agents.append(make())
        for ag in agents:
            cap.find(lambda p, port=ag.port: p[2] == port and p[1] == kam_port
                     and sip_start(p).startswith('SIP/2.0 200') and sip_cseq(p) == 'REGISTER', ag.a.t_exec, 10)
        time.sleep(1.5)
        uri = f'sip:bench@127.0.0.1:{callee.port}'
        for ag in agents:
            if not ag.wait_established(ag.dial(uri)):
                return None
        time.sleep(1)
        windows = [Window(ag.a.proc.pid) for ag in agents]
        time.sleep(args.call_seconds)
        out = [w.close() for w in windows]
        for ag in agents:
            ag.hangup()
        time.sleep(0.5)
        return out
    finally:
        for ag in agents:
            ag.stop()


def run_pacer(cap, work, callee, seconds):
    exe = os.path.join(work, 'pacer')
    if not os.path.exists(exe):
        with open(exe + '.c', 'w') as f:
            f.write(PACER_C)
        if subprocess.run(['cc', '-O2', '-o', exe, exe + '.c']).returncode != 0:
            return None
    t0 = time.time()
    subprocess.run([exe, str(callee.rtp_port), str(int(seconds * 50))])
    return sigma_ms([p[0] for p in cap.select(lambda p: p[2] == callee.rtp_port, t0, time.time())])


# ---- output ----

FIGURES = [
    ('register', 'ms'), ('invite1', 'ms'), ('invite2', 'ms'), ('auth->200', 'ms'), ('200->rtp', 'ms'),
    ('cpu/call', '%'), ('cpu/call side', '%'), ('cpu/call ec', '%'), ('rss idle', 'MB'), ('rss call', 'MB'), ('anon idle', 'MB'),
    ('anon call', 'MB'), ('pss idle', 'MB'), ('pss call', 'MB'), ('idle cpu', '%'), ('idle wakes', '/s'),
    ('threads idle', ''), ('threads call', ''), ('rtp sigma', 'ms'),
]


def fmt(v):
    if v is None:
        return '-'
    if abs(v) >= 100:
        return f'{v:.0f}'
    if abs(v) >= 1:
        return f'{v:.2f}'
    return f'{v:.4f}'


def summary(values):
    vals = [v for v in values if v is not None]
    if not vals:
        return '-'
    return f'{fmt(statistics.median(vals))} ({fmt(min(vals))}-{fmt(max(vals))})'


def thread_kinds(per):
    """A window's threads by kind: the name with its numbers as '#' (they count graphs and elements), the
    threads of one kind told apart in the order they started. {kind: (cpu %, wake-ups/s)}"""
    out = {}
    for name, tid, cpu, wakes in sorted(per, key=lambda p: int(p[1])):
        kind = re.sub(r'\d+', '#', name)
        n = sum(1 for k in out if k == kind or k.startswith(kind + '/'))
        out[kind if n == 0 else f'{kind}/{n + 1}'] = (cpu, wakes)
    return out


def print_threads(title, windows):
    """Each thread's CPU and wake-ups as the median (min-max) over the pairs; a thread missing from a pair
    counts as 0 there."""
    kinds = [thread_kinds(w) for w in windows if w is not None]
    if not kinds:
        return
    names = {k for w in kinds for k in w}
    rows = [(k, [w.get(k, (0, 0))[0] for w in kinds], [w.get(k, (0, 0))[1] for w in kinds]) for k in names]
    rows.sort(key=lambda r: -statistics.median(r[1]) - statistics.median(r[2]) / 1000)
    print(f'  {title}, {len(kinds)} pairs: {"thread":20} {"cpu % median (min-max)":26} wake-ups/s median (min-max)')
    for kind, cpu, wakes in rows:
        if max(cpu) > 0.001 or max(wakes) > 0.05:
            print(f'    {kind[:20]:20} {summary(cpu):26} {summary(wakes)}')
    totals = [(sum(v[0] for v in w.values()), sum(v[1] for v in w.values())) for w in kinds]
    print(f'    {"all":20} {summary([t[0] for t in totals]):26} {summary([t[1] for t in totals])}')


# Goals of the whole program: (figure, most allowed, unit).
PROGRAM_GOALS = {
    'exec->REGISTER': (150, 'ms'),
    'idle wakes': (0.2, '/s'),
    'call web wakes': (10, '/s'),
    'call web threads': (0, ''),
    'uss per 500 calls': (2, ' MB'),
    'dirty per 500 calls': (2, ' MB'),
}


def goal(key, values):
    """'goal <= N: met' (or 'not met') for a figure's median."""
    limit, unit = PROGRAM_GOALS[key]
    got = [v for v in values if v is not None]
    if not got:
        return f'goal <= {limit}{unit}: no figure'
    return f'goal <= {limit}{unit}: {"met" if statistics.median(got) <= limit else "NOT met"}'


def print_program(programs, baresip_register):
    print('== the whole program (velorin and its web processes) beside gnome-calls, both on the same display')
    if not isinstance(programs, dict):
        print(f'  none: {programs}')
        return
    ours, theirs = programs['ours'], programs['theirs']
    print(f'{"figure":16} {"unit":4} {"velorin median (min-max)":30} {"gnome-calls median (min-max)":30} ratio (min-max)')
    for key, unit in (('mapped', 'ms'), ('painted', 'ms')):
        a, b = [r.get(key) for r in ours], [r.get(key) for r in theirs]
        ratios = [x / y for x, y in zip(a, b) if x is not None and y]
        print(f'{"exec->" + key:16} {unit:4} {summary(a):30} {summary(b):30} {summary(ratios)}')
    a = [r.get('registered') for r in ours]
    b = [v for v in baresip_register if v is not None]
    ratio = statistics.median([x for x in a if x is not None]) / statistics.median(b) if b and any(a) else None
    print(f'{"exec->REGISTER":16} {"ms":4} {summary(a):30} {"baresip " + summary(b):30} {fmt(ratio)} '
          f'(200 OK on the wire; gnome-calls has no account)  {goal("exec->REGISTER", a)}')
    lo, hi = ours[-1], theirs[-1]
    if 'uss' in lo and 'uss' in hi:
        a = f'{fmt(lo["uss"])} ({lo["processes"]} processes)'
        b = f'{fmt(hi["uss"])} ({hi["processes"]} processes)'
        print(f'{"uss idle":16} {"MB":4} {a:30} {b:30} {fmt(lo["uss"] / hi["uss"])}')
    if '_idle' in lo and '_idle' in hi:
        a = [total(w)[0] for w in lo['_idle']]
        b = [total(w)[0] for w in hi['_idle']]
        ratios = [x / y for x, y in zip(a, b) if y]
        print(f'{"idle wakes":16} {"/s":4} {summary(a):30} {summary(b):30} {summary(ratios)}  '
              f'{goal("idle wakes", a)}')
        a = [total(w)[1] for w in lo['_idle']]
        b = [total(w)[1] for w in hi['_idle']]
        print(f'{"idle threads new":16} {"":4} {summary(a):30} {summary(b):30}')
        for label, r in (('velorin', lo), ('gnome-calls', hi)):
            names = sorted({n for w in r['_idle'] for n in w})
            print(f'  {label} idle, per process: ' + ', '.join(
                f'{n} {summary([w.get(n, (0, 0))[0] for w in r["_idle"]])}/s' for n in names))
        if lo.get('_idle_threads'):
            per = lo['_idle_threads']
            names = sorted({n for w in per for n in w}, key=lambda n: -statistics.median(w.get(n, 0) for w in per))
            print('  velorin idle, per thread (those that woke): ' + ', '.join(
                f'{n} {summary([w.get(n, 0) for w in per])}/s' for n in names
                if any(w.get(n, 0) for w in per)))
    if '_call' in lo:
        web = [sum(v[0] for n, v in w.items() if n.startswith('WebKitWebProc')) for w in lo['_call']]
        new = [sum(v[1] for n, v in w.items() if n.startswith('WebKitWebProc')) for w in lo['_call']]
        print(f'{"call web wakes":16} {"/s":4} {summary(web):30} (the web process in a call, over its halves)  '
              f'{goal("call web wakes", web)}')
        print(f'{"call web threads":16} {"":4} {summary(new):30} (threads the web process started in a call)  '
              f'{goal("call web threads", new)}')
        names = sorted({n for w in lo['_call'] for n in w})
        print('  velorin in a call, per process: ' + ', '.join(
            f'{n} {summary([w.get(n, (0, 0))[0] for w in lo["_call"]])}/s' for n in names))
    else:
        print('  no call: the program did not reach baresip')


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--build', default=os.path.join(SRC, 'build'))
    ap.add_argument('--pairs', type=int, default=7)
    ap.add_argument('--call-seconds', type=float, default=10)
    ap.add_argument('--idle-seconds', type=float, default=10)
    ap.add_argument('--program-runs', type=int, default=5, help='starts of the program and of gnome-calls')
    ap.add_argument('--program-idle-seconds', type=float, default=60)
    ap.add_argument('--program-settle', type=float, default=3,
                    help='seconds from the REGISTER to the idle window (the start-up\'s tail falls in it when short)')
    ap.add_argument('--no-netns', action='store_true', help='stay in the present network namespace')
    ap.add_argument('--agents-only', action='store_true', help='only sipdrive beside baresip, not the whole program')
    ap.add_argument('--program-only', action='store_true',
                    help='only the whole program beside gnome-calls (no sipdrive, baresip or pacer pairs)')
    ap.add_argument('--soak-calls', type=int, default=100,
                    help='calls each way in the program\'s soak (0 leaves the soak out)')
    ap.add_argument('--soak-only', action='store_true', help='only the program\'s soak')
    args = ap.parse_args()

    netns = os.environ.get(NETNS_ENV) == '1'
    flags = ['-n'] if os.geteuid() == 0 else ['-r', '-n']
    if (not netns and not args.no_netns and shutil.which('unshare')
            and subprocess.run(['unshare'] + flags + ['true'], stderr=subprocess.DEVNULL).returncode == 0):
        # Again, in a network namespace with nothing but loopback.
        cmd = ['unshare'] + flags + ['--', sys.executable] + sys.argv
        rc = subprocess.run(cmd, env=dict(os.environ, **{NETNS_ENV: '1'})).returncode
        if rc != 99:
            return rc
        print('bench: no network namespace could be made; measuring in this one')
    if netns:
        if subprocess.run(['ip', 'link', 'set', 'lo', 'up']).returncode != 0:
            return 99

    if not shutil.which('baresip'):
        print('bench: baresip is not installed (scripts/deps/bench.txt)')
        return 1
    work = tempfile.mkdtemp(prefix='velorin-bench-')
    if args.soak_only:
        try:
            soak = program_soak(args.build, work, args.soak_calls)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        print_soak(soak)
        return 0
    kam_port = free_udp_port()
    kam = start_kamailio(work, kam_port)
    cap = Capture()
    callee = Callee()
    caller = Caller()
    tone = os.path.join(work, 'tone.wav')
    subprocess.run(['sox', '-n', '-r', '8000', '-c', '1', '-b', '16', tone, 'synth', '1', 'sine', '440'],
                   check=True)
    # baresip's file source ends with its file: one long enough for a call, read piece by piece as well.
    long_tone = os.path.join(work, 'tone-long.wav')
    subprocess.run(['sox', '-n', '-r', '8000', '-c', '1', '-b', '16', long_tone, 'synth',
                    str(int(args.call_seconds + 30)), 'sine', '440'], check=True)
    ours, theirs, pacer = [], [], []
    program = programs = soak = None
    if args.program_only:
        try:
            programs = program_figures(args.build, work, cap, args.program_runs, args.program_settle,
                                       args.program_idle_seconds, args.call_seconds)
            if args.soak_calls > 0:
                soak = program_soak(args.build, work, args.soak_calls)
                cap.trim(time.time())
        finally:
            caller.close()
            callee.close()
            cap.close()
            os.killpg(kam.pid, signal.SIGTERM)
            kam.wait()
            shutil.rmtree(work, ignore_errors=True)
        print_program(programs, [])
        if soak is not None:
            print_soak(soak)
        return 0
    pulse = Pulse(work)
    try:
        if not args.agents_only:
            program = program_pss(args.build, work, min(args.idle_seconds, 5))
            print('the program with its tool box done', file=sys.stderr)
            programs = program_figures(args.build, work, cap, args.program_runs, args.program_settle,
                                       args.program_idle_seconds, args.call_seconds)
            if args.soak_calls > 0:
                soak = program_soak(args.build, work, args.soak_calls)
                cap.trim(time.time())
        for i in range(args.pairs):
            order = ['ours', 'theirs'] if i % 2 == 0 else ['theirs', 'ours']
            for who in order:
                if who == 'ours':
                    r = run_agent(lambda: Sipdrive(args.build, kam_port, tone, False, pulse), cap, kam_port,
                                  callee, caller, args)
                    ec = run_agent(lambda: Sipdrive(args.build, kam_port, tone, True, pulse), cap, kam_port,
                                   callee, caller, args, full=False)
                    r['cpu/call ec'] = ec.get('cpu/call')
                    ours.append(r)
                else:
                    r = run_agent(lambda: Baresip(work, kam_port, netns, long_tone, pulse), cap, kam_port,
                                  callee, caller, args)
                    theirs.append(r)
            makers = [lambda: Sipdrive(args.build, kam_port, tone, False, pulse),
                      lambda: Baresip(work, kam_port, netns, long_tone, pulse)]
            both = cpu_side_by_side(makers if i % 2 == 0 else makers[::-1], cap, kam_port, callee, args)
            if both is not None:
                a, b = both if i % 2 == 0 else both[::-1]
                ours[-1]['cpu/call side'], theirs[-1]['cpu/call side'] = a['cpu'], b['cpu']
                ours[-1]['_side threads'], theirs[-1]['_side threads'] = a['per'], b['per']
            pacer.append(run_pacer(cap, work, callee, min(args.call_seconds, 10)))
            cap.trim(time.time())
            print(f'pair {i + 1}/{args.pairs} done', file=sys.stderr)
    finally:
        caller.close()
        callee.close()
        cap.close()
        pulse.close()
        os.killpg(kam.pid, signal.SIGTERM)
        kam.wait()
        shutil.rmtree(work, ignore_errors=True)

    print(f'{args.pairs} interleaved pairs, {"own network namespace" if netns else "host network"}, '
          f'PCMU 20 ms, echo cancellation off (cpu/call ec: ours with it on)')
    print(f'{"figure":14} {"unit":4} {"sipdrive median (min-max)":30} {"baresip median (min-max)":30} ratio (min-max)')
    for key, unit in FIGURES:
        a = [r.get(key) for r in ours]
        b = [r.get(key) for r in theirs]
        ratios = [x / y for x, y in zip(a, b) if x is not None and y not in (None, 0)]
        if key == 'cpu/call ec':
            ratios = [x / y.get('cpu/call') for x, y in zip(a, theirs) if x is not None and y.get('cpu/call')]
        print(f'{key:14} {unit:4} {summary(a):30} {summary(b):30} {summary(ratios)}')
    print(f'{"pacer sigma":14} {"ms":4} {summary(pacer):30} (a bare C sender, clock_nanosleep every 20 ms)')
    for key, how in (('cpu/call side', 'both in a call at once'), ('cpu/call', 'each in its turn')):
        ratios = [x[key] / y[key] for x, y in zip(ours, theirs) if x.get(key) is not None and y.get(key)]
        if ratios:
            q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
            print(f'{key} ratio ({how}), pair by pair: {" ".join(fmt(x) for x in ratios)}; median '
                  f'{fmt(statistics.median(ratios))}, quartiles {fmt(q[0])}-{fmt(q[2])}, '
                  f'range {fmt(min(ratios))}-{fmt(max(ratios))}')
    if isinstance(program, dict):
        print(f'{"program pss":14} {"MB":4} registered {fmt(program["registered"])} '
              f'({program["processes registered"]} processes), tool box open {fmt(program["tool box"])} '
              f'({program["processes tool box"]} processes): velorin and its web processes')
        if 'panel hidden' in program:
            print(f'{"":14} {"":4} features panel shown {fmt(program["panel shown"])} '
                  f'({program["processes panel shown"]} processes), hidden {fmt(program["panel hidden"])} '
                  f'({program["processes panel hidden"]} processes): a hidden window gives its page back')
    else:
        print(f'{"program pss":14} {"MB":4} none: {program}')
    print_program(programs, [r.get('register') for r in theirs])
    if soak is not None:
        print_soak(soak)
    for label, rs in (('sipdrive', ours), ('baresip', theirs)):
        if rs:
            print(f'== {label}, per thread')
            print_threads('registered and idle', [r.get('_idle threads') for r in rs])
            print_threads('in a call', [r.get('_call threads') for r in rs])
            print_threads('in a call beside the other', [r.get('_side threads') for r in rs])
    return 0


if __name__ == '__main__':
    sys.exit(main())
