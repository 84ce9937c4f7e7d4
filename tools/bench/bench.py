#!/usr/bin/env python3
"""Prints the speed and memory figures of the SIP call engine (driven by sipdrive) beside baresip's,
measured in the same run on 127.0.0.1. Not a test: it only prints numbers.

  tools/bench/bench.py [--build DIR] [--call-seconds N] [--idle-seconds N] [--agents sipdrive,baresip]

Figures for each user agent:
  register   time from start to the registrar's 200 (digest included), against a local kamailio
  call       time from the dial command to the established call, the INVITE challenged with 407
  cpu/call   share of one core used during a PCMU call with audio both ways
  rss        resident memory during that call
  idle cpu   CPU used while registered and idle
  rtp        spread of the intervals between the RTP packets the agent sends (ideal: 20 ms)
"""
import argparse
import hashlib
import os
import random
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))
CLK_TCK = os.sysconf('SC_CLK_TCK')


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cpu_ticks(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])


def rss_kb(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


class Agent:
    """A user agent process whose output lines are time-stamped as they arrive."""

    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env, start_new_session=True)
        self.t_start = time.monotonic()
        self.lines = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            now = time.monotonic()
            with self.lock:
                self.lines.append((now, raw.decode(errors='replace').rstrip('\n')))
                self.lock.notify_all()

    def send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()
        return time.monotonic()

    def wait_for(self, pattern, timeout=10.0, after=0.0):
        rx = re.compile(pattern)
        end = time.monotonic() + timeout
        with self.lock:
            while True:
                for t, line in self.lines:
                    if t >= after and rx.search(line):
                        return t
                left = end - time.monotonic()
                if left <= 0:
                    return None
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


class Callee:
    """A minimal SIP callee: challenges the first INVITE with 407, answers the second with PCMU,
    echoes the RTP it gets and records when each packet arrived; the caller ends the call."""

    def __init__(self):
        self.sip = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sip.bind(('127.0.0.1', 0))
        self.port = self.sip.getsockname()[1]
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind(('127.0.0.1', 0))
        self.rtp_port = self.rtp.getsockname()[1]
        self.arrivals = []
        self.running = True
        threading.Thread(target=self._sip_loop, daemon=True).start()
        threading.Thread(target=self._rtp_loop, daemon=True).start()

    def reset(self):
        self.arrivals = []

    def close(self):
        self.running = False
        self.sip.close()
        self.rtp.close()

    @staticmethod
    def _headers(msg):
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
            msg = data.decode(errors='replace')
            start, h = self._headers(msg)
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
            except OSError:
                return
            self.arrivals.append(time.monotonic())
            try:
                self.rtp.sendto(data, addr)  # audio back to the caller
            except OSError:
                pass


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


def rtp_spread(arrivals):
    gaps = [(b - a) * 1000 for a, b in zip(arrivals, arrivals[1:])]
    gaps = gaps[5:]  # settle
    if len(gaps) < 10:
        return 'no RTP'
    gaps.sort()
    p = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
    return (f'{len(gaps) + 1} packets, mean {statistics.mean(gaps):.2f} ms, stdev {statistics.pstdev(gaps):.2f} ms, '
            f'p1 {p(0.01):.2f} / p50 {p(0.5):.2f} / p99 {p(0.99):.2f} ms')


def measure(name, make_agent, registered_rx, dial, established_rx, args, kam_port, callee, work):
    res = {'agent': name}
    agent = make_agent(kam_port)
    t = agent.wait_for(registered_rx, 10)
    res['register'] = f'{(t - agent.t_start) * 1000:.1f} ms' if t else 'failed'
    time.sleep(1)
    before = cpu_ticks(agent.proc.pid)
    time.sleep(args.idle_seconds)
    res['idle cpu'] = f'{(cpu_ticks(agent.proc.pid) - before) * 1000 / CLK_TCK:.0f} ms in {args.idle_seconds} s'

    callee.reset()
    t_dial = agent.send(dial(callee.port))
    t_est = agent.wait_for(established_rx, 10, after=t_dial)
    res['call'] = f'{(t_est - t_dial) * 1000:.1f} ms' if t_est else 'failed'
    if t_est:
        time.sleep(1)
        before = cpu_ticks(agent.proc.pid)
        t0 = time.monotonic()
        time.sleep(args.call_seconds)
        used = (cpu_ticks(agent.proc.pid) - before) / CLK_TCK
        res['cpu/call'] = f'{100 * used / (time.monotonic() - t0):.2f} % of a core'
        res['rss'] = f'{rss_kb(agent.proc.pid) / 1024:.1f} MB'
        res['rtp'] = rtp_spread(callee.arrivals)
    agent.stop()
    return res


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--build', default=os.path.join(SRC, 'build'))
    ap.add_argument('--call-seconds', type=float, default=20)
    ap.add_argument('--idle-seconds', type=float, default=10)
    ap.add_argument('--agents', default='sipdrive,baresip', help='comma-separated: sipdrive, baresip')
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix='velorin-bench-')
    kam_port = free_udp_port()
    kam = start_kamailio(work, kam_port)
    callee = Callee()
    results = []
    try:
        sipdrive = os.path.join(args.build, 'tools/sipdrive/sipdrive')
        tone = os.path.join(work, 'tone.wav')
        subprocess.run(['sox', '-n', '-r', '8000', '-c', '1', '-b', '16', tone, 'synth', '600', 'sine', '440'],
                       check=True)

        def make_sipdrive(port):
            env = dict(os.environ)
            a = Agent([sipdrive, '--aor', 'alice@127.0.0.1', '--proxy', f'127.0.0.1:{port}', '--user', 'alice',
                       '--password', 'secret', '--local-ip', '127.0.0.1', '--local-port', '0',
                       '--mic-file', tone, '--speaker-file', os.path.join(work, 'sipdrive-out.wav')], env)
            a.send('register\n')
            return a

        agents = args.agents.split(',')
        if 'sipdrive' in agents:
            results.append(measure('sipdrive', make_sipdrive, r'^OnRegistered 1',
                                   lambda p: f'call sip:bench@127.0.0.1:{p}\n', r'^OnNewParticipant ',
                                   args, kam_port, callee, work))

        if 'baresip' in agents:
            if not shutil.which('baresip'):
                print('baresip is not installed (apt-get install baresip-core); its column is left out')
            else:
                cfg = os.path.join(work, 'baresip')
                os.makedirs(cfg)
                with open(os.path.join(cfg, 'config'), 'w') as f:
                    f.write('module_path /usr/lib/baresip/modules\nsip_listen 127.0.0.1:0\n'
                            'audio_player aufile,/dev/null\naudio_source aufile,' + tone + '\n'
                            'audio_alert aufile,/dev/null\nmodule g711.so\nmodule stdio.so\n'
                            'module aufile.so\nmodule account.so\nmodule menu.so\n')

                def make_baresip(port):
                    with open(os.path.join(cfg, 'accounts'), 'w') as f:
                        f.write(f'<sip:alice@127.0.0.1:{port}>;auth_user=alice;auth_pass=secret;regint=60;'
                                f'audio_codecs=PCMU\n')
                    return Agent(['baresip', '-f', cfg])

                results.append(measure('baresip', make_baresip, r'200 OK.*binding',
                                       lambda p: f'/dial sip:bench@127.0.0.1:{p}\n', r'[Cc]all established',
                                       args, kam_port, callee, work))
    finally:
        callee.close()
        os.killpg(kam.pid, signal.SIGTERM)
        kam.wait()
        shutil.rmtree(work, ignore_errors=True)

    keys = ['register', 'call', 'cpu/call', 'rss', 'idle cpu', 'rtp']
    for r in results:
        print(f'== {r["agent"]}')
        for k in keys:
            print(f'  {k:9} {r.get(k, "-")}')


if __name__ == '__main__':
    sys.exit(main())
