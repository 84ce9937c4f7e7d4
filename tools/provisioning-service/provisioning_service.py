#!/usr/bin/env python3
"""Local provisioning web service for tests and demos.

Answers every operation of the provisioning web service (SOAP 1.1, RPC/encoded, string
parameters and results) on 127.0.0.1 from an account file, checks passwords as the real
service does (clear for ProvisionDialer and AccountBalance, scrambled hex for the others),
records every request, and can be told to misbehave.

    provisioning_service.py --accounts FILE [--port N] [--port-file PATH] [--record PATH]
                            [--rule JSON ...] [--log-dir DIR]

The service path is /axis/provision/dialerOrvService.jws; any other path answers too, so a
reply can redirect to a second address on the same server. It stops on SIGTERM or SIGINT.

Control (POST, JSON bodies):
    /control/rules     add one rule or a list of rules (applied in order, first match wins)
    /control/reset     forget rules, recorded requests and the announcements accounts have seen
    /control/requests  the recorded requests as XML (<requests><request ...>)
    /control/accounts  replace the account file's content with the posted document

A rule: {"action": A, "operation": OP?, "path": PREFIX?, "times": N?, ...} where A is
    "fault"          SOAP fault, HTTP 500 ("message")
    "http-error"     HTTP error without SOAP ("status", default 500)
    "delay"          wait "seconds", then answer as usual
    "redirect"       reply with web-service-url = "url" ("{n}" becomes the request number)
    "http-redirect"  HTTP 302 to "url"
    "malformed"      a reply document that is not well-formed XML
    "garbage"        HTTP 200 whose body is not XML at all
    "oversize"       a reply document of at least "bytes" bytes
    "close"          close the connection without answering
    "reply"          answer with "text" as the reply document
"""

import argparse
import json
import os
import signal
import socket
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape, quoteattr

SERVICE_PATH = "/axis/provision/dialerOrvService.jws"
SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP_ENC = "http://schemas.xmlsoap.org/soap/encoding/"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
XSD = "http://www.w3.org/2001/XMLSchema"

# The program's scrambler constants (account/ScrambleTables.h); change both together.
ROTATIONS = [3, 5, 1, 7, 2, 6, 4, 0, 5, 3, 7, 1, 6]
PERMUTATION = [4, 2, 6, 0, 5, 1, 3]
DEFAULT_AGENT_ID = "VLRN07"

# Operations: parameters in order, result element, password form.
OPERATIONS = {
    "MaxCallDuration": (["sAccount", "sPassword", "sDialed"], "scrambled"),
    "GetDevices": (["sAccount", "sPassword"], "clear"),
    "ProvisionDialer": (["authenticationName", "authenticationPassword"], "clear"),
    "CallForward": (["sAccount", "sPassword", "sCallForwardFlag", "sCallForwardNumber",
                     "sCallForwardBusy", "sCallForwardNoAnswer", "sCallForwardAlways"], "scrambled"),
    "SetDevice": (["sAccount", "sPassword", "sDeviceID", "sManufacturer", "sModel", "sMAC"], "clear"),
    "DebugLog": (["sAccount", "sPassword", "sLogType", "sLog"], "scrambled"),
    "GetAnnouncements": (["sAccount", "sPassword", "sEvent", "sID"], "scrambled"),
    "AccountBalance": (["authenticationName", "authenticationPassword"], "clear"),
    "GetEcho": (["sAccount", "sPassword", "sEvent", "sID"], "clear"),
}


def _rotl(b, n):
    n %= 8
    return ((b << n) | (b >> (8 - n))) & 0xFF if n else b


def _rotr(b, n):
    n %= 8
    return ((b >> n) | (b << (8 - n))) & 0xFF if n else b


def _swap_blocks(buf):
    for b in range(0, len(buf) - 13, 14):
        for l in range(7):
            i, j = b + l, b + 7 + PERMUTATION[l]
            buf[i], buf[j] = buf[j], buf[i]


def scramble_to_hex(text):
    """The client's ScrambleToHex: low 8 bits of each UTF-16 unit, scrambled, hex."""
    units = text.encode("utf-16-le")
    buf = bytearray(units[i] for i in range(0, len(units), 2))
    for j in range(len(buf)):
        buf[j] = _rotl(buf[j], ROTATIONS[j % 13])
    _swap_blocks(buf)
    return buf.hex().upper()


def unscramble_from_hex(hex_text):
    """The inverse; bytes up to the first zero byte, each one character U+0000..U+00FF."""
    buf = bytearray()
    for i in range(0, len(hex_text), 2):
        pair = hex_text[i:i + 2]
        try:
            buf.append(int(pair, 16) if all(c in "0123456789abcdefABCDEF" for c in pair) else 0)
        except ValueError:
            buf.append(0)
    _swap_blocks(buf)
    for j in range(len(buf)):
        buf[j] = _rotr(buf[j], ROTATIONS[j % 13])
    return bytes(buf).split(b"\0", 1)[0].decode("latin-1")


class State:
    def __init__(self, accounts, record_path, log_dir):
        self.lock = threading.Lock()
        self.accounts_doc = accounts
        self.rules = []
        self.requests = []
        self.counter = 0
        self.record_path = record_path
        self.log_dir = log_dir
        self.seen = {}  # account -> id of the newest announcement it has seen ("announcements-once")

    def account(self, name):
        for acc in self.accounts_doc.get("accounts", []):
            if str(acc.get("account")) == name:
                return acc
        return None

    def see(self, acc, announcement_id=0):
        """The newest announcement the account has seen, raised to announcement_id."""
        with self.lock:
            name = str(acc.get("account"))
            self.seen[name] = max(self.seen.get(name, 0), announcement_id)
            return self.seen[name]

    def agent_id(self):
        return self.accounts_doc.get("agent-id", DEFAULT_AGENT_ID)

    def take_rule(self, operation, path):
        with self.lock:
            for rule in self.rules:
                if rule.get("operation") not in (None, operation):
                    continue
                if not path.startswith(rule.get("path", "")):
                    continue
                if "times" in rule:
                    if rule["times"] <= 0:
                        continue
                    rule["times"] -= 1
                return dict(rule)
        return None


def reply_document(root, fields, raw=()):
    """<root><tag>value</tag>...</root>; tags named in raw are written unescaped."""
    parts = ['<?xml version="1.0" encoding="UTF-8"?>', "<%s>" % root]
    for tag, value in fields:
        text = str(value) if tag in raw else escape(str(value))
        parts.append("<%s>%s</%s>" % (tag, text, tag))
    parts.append("</%s>" % root)
    return "".join(parts)


def soap_response(operation, namespace, text):
    result = "" if text is None else escape(text)
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soapenv:Envelope xmlns:soapenv="%s" xmlns:xsd="%s" xmlns:xsi="%s">'
            '<soapenv:Body><ns1:%sResponse soapenv:encodingStyle="%s" xmlns:ns1=%s>'
            '<%sReturn xsi:type="xsd:string">%s</%sReturn>'
            '</ns1:%sResponse></soapenv:Body></soapenv:Envelope>'
            % (SOAP_ENV, XSD, XSI, operation, SOAP_ENC, quoteattr(namespace or ""),
               operation, result, operation, operation))


def soap_fault(message):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soapenv:Envelope xmlns:soapenv="%s"><soapenv:Body><soapenv:Fault>'
            '<faultcode>soapenv:Server.userException</faultcode><faultstring>%s</faultstring>'
            '</soapenv:Fault></soapenv:Body></soapenv:Envelope>' % (SOAP_ENV, escape(message)))


class Service:
    """The operations, answered from the account file."""

    def __init__(self, state):
        self.state = state

    def check(self, operation, params):
        names, form = OPERATIONS[operation]
        acc = self.state.account(params.get(names[0]) or "")
        if acc is None:
            return None, False
        sent = params.get(names[1]) or ""
        password = unscramble_from_hex(sent) if form == "scrambled" else sent
        return acc, password == str(acc.get("password", ""))

    def answer(self, operation, params):
        acc, ok = self.check(operation, params)
        handler = getattr(self, "op_" + operation)
        return handler(acc if ok else None, params), ok

    def op_ProvisionDialer(self, acc, params):
        fields = []
        if acc is None:
            fields.append(("agent-id", self.state.agent_id()))
            return reply_document("ZIZivezuProvision", fields)
        status = int(acc.get("account-status", 3))
        fields.append(("account-status", status))
        fields.append(("agent-id", acc.get("agent-id", self.state.agent_id())))
        settings = dict(acc.get("settings", {}))
        if acc.get("announcements-once") and "announcement-id" in settings:
            settings["announcement-id"] = str(max(int(settings["announcement-id"] or 0), self.state.see(acc)))
        if "web-service-url" in settings:
            fields.append(("web-service-url", settings["web-service-url"]))
        if status == 3:
            if "balance" in acc:
                fields.append(("account-balance", acc["balance"]))
            for tag, value in settings.items():
                if tag != "web-service-url":
                    fields.append((tag, value))
        # The real service writes the caller ID as it stands, ampersands and all.
        return reply_document("ZIZivezuProvision", fields, raw=("caller-id",))

    def op_AccountBalance(self, acc, params):
        if acc is None:
            return reply_document("ZIZivezuProvision", [])
        status = int(acc.get("account-status", 3))
        fields = [("account-status", status)]
        if status == 3:
            fields.append(("account-balance", acc.get("balance", "0.00")))
        return reply_document("ZIZivezuProvision", fields)

    def op_MaxCallDuration(self, acc, params):
        if acc is None:
            return reply_document("ZIZivezuProvision", [])
        status = int(acc.get("account-status", 3))
        fields = [("account-status", status)]
        if status == 3:
            fields.append(("account-balance", acc.get("max-call-duration", "3600")))
        return reply_document("ZIZivezuProvision", fields)

    def op_GetAnnouncements(self, acc, params):
        if acc is None:
            return reply_document("KXAnnouncements", [])
        items = sorted(acc.get("announcements", []), key=lambda a: int(a.get("id", 0)))
        try:
            last = int(params.get("sID") or 0)
        except ValueError:
            last = 0
        once = bool(acc.get("announcements-once"))
        if once:
            # the account has seen the announcements up to its sID and what a first call was given
            reported = max((int(a.get("id", 0)) for a in items if int(a.get("id", 0)) <= last), default=0)
            last = max(last, self.state.see(acc, reported))
        newer = [a for a in items if int(a.get("id", 0)) > last]
        pick = newer[0] if newer else (items[-1] if items else {"id": 0, "text": "", "url": ""})
        if once and not newer:
            pick = {"id": pick.get("id", 0), "text": "", "url": ""}  # nothing new: no text
        elif once and params.get("sEvent") == "firstcall":
            self.state.see(acc, int(pick.get("id", 0)))
        return reply_document("KXAnnouncements", [
            ("announcement-id", pick.get("id", 0)), ("text", pick.get("text", "")),
            ("url", pick.get("url", "")), ("more", 1 if len(newer) > 1 else 0)])

    def op_CallForward(self, acc, params):
        return reply_document("ZIZivezuProvision", [("result", 0 if acc else 1)])

    def op_DebugLog(self, acc, params):
        if acc is not None and self.state.log_dir:
            name = "%s-%s.log" % (acc.get("account"), params.get("sLogType") or "log")
            with open(os.path.join(self.state.log_dir, os.path.basename(name)), "w", encoding="utf-8") as f:
                f.write(params.get("sLog") or "")
        return reply_document("ZIZivezuProvision", [("result", 0 if acc else 1)])

    def op_GetDevices(self, acc, params):
        return reply_document("ZIZivezuProvision", [("devices", "")])

    def op_SetDevice(self, acc, params):
        return reply_document("ZIZivezuProvision", [("result", 0 if acc else 1)])

    def op_GetEcho(self, acc, params):
        return reply_document("ZIZivezuProvision", [("event", params.get("sEvent") or ""),
                                                    ("id", params.get("sID") or "")])


def parse_call(body):
    """(operation, namespace, {param: text or None}) of a SOAP RPC request."""
    root = ET.fromstring(body)
    if root.tag != "{%s}Envelope" % SOAP_ENV:
        raise ValueError("not a SOAP envelope")
    soap_body = root.find("{%s}Body" % SOAP_ENV)
    if soap_body is None or len(soap_body) == 0:
        raise ValueError("empty SOAP body")
    call = soap_body[0]
    namespace, _, operation = call.tag[1:].partition("}") if call.tag.startswith("{") else ("", "", call.tag)
    params = {}
    for child in call:
        name = child.tag.rsplit("}", 1)[-1]
        params[name] = None if child.get("{%s}nil" % XSI) in ("1", "true") else (child.text or "")
    return operation, namespace, params


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ProvisioningService/1.0"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("provisioning-service: " + (fmt % args) + "\n")

    def send(self, status, body, content_type="text/xml; charset=utf-8", extra=()):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        if target.query == "wsdl":
            self.send(200, "<definitions/>")
        else:
            self.send(404, "not found", "text/plain")

    def do_POST(self):
        target = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        if target.path.startswith("/control/"):
            self.control(target.path, body)
        else:
            self.soap(target, body)

    def control(self, path, body):
        state = self.server.state
        if path == "/control/rules":
            rules = json.loads(body or b"[]")
            with state.lock:
                state.rules.extend(rules if isinstance(rules, list) else [rules])
            self.send(200, "ok", "text/plain")
        elif path == "/control/reset":
            with state.lock:
                state.rules.clear()
                state.requests.clear()
                state.seen.clear()
            self.send(200, "ok", "text/plain")
        elif path == "/control/requests":
            with state.lock:
                records = list(state.requests)
            self.send(200, requests_xml(records))
        elif path == "/control/accounts":
            doc = json.loads(body)
            with state.lock:
                state.accounts_doc = doc
            self.send(200, "ok", "text/plain")
        else:
            self.send(404, "unknown control", "text/plain")

    def soap(self, target, body):
        state = self.server.state
        with state.lock:
            state.counter += 1
            n = state.counter
        record = {
            "n": n, "time": time.time(), "path": target.path, "query": target.query,
            "via-proxy": bool(target.netloc), "headers": dict(self.headers.items()),
            "operation": "", "params": {}, "password-ok": False, "action": "",
        }
        try:
            operation, namespace, params = parse_call(body)
            record.update(operation=operation, params=params)
        except (ET.ParseError, ValueError) as err:
            self.remember(record)
            self.send(500, soap_fault("unreadable request: %s" % err))
            return
        if operation not in OPERATIONS:
            self.remember(record)
            self.send(500, soap_fault("no such operation: %s" % operation))
            return
        rule = state.take_rule(operation, target.path)
        action = rule["action"] if rule else ""
        record["action"] = action
        reply, ok = Service(state).answer(operation, params)
        record["password-ok"] = ok
        self.remember(record)

        if action == "delay":
            time.sleep(float(rule.get("seconds", 1)))
        elif action == "fault":
            self.send(500, soap_fault(rule.get("message", "provisioning failed")))
            return
        elif action == "http-error":
            self.send(int(rule.get("status", 500)), "error", "text/plain")
            return
        elif action == "http-redirect":
            self.send(302, "moved", "text/plain", [("Location", rule.get("url", "/"))])
            return
        elif action == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        elif action == "garbage":
            self.send(200, "this is not XML", "text/plain")
            return
        elif action == "redirect":
            url = rule.get("url", "").replace("{n}", str(n))
            reply = reply.replace("<ZIZivezuProvision>", "<ZIZivezuProvision><web-service-url>%s</web-service-url>"
                                  % escape(url), 1)
        elif action == "malformed":
            reply = reply.replace("</ZIZivezuProvision>", "").replace("</KXAnnouncements>", "")
        elif action == "oversize":
            padding = "<!--%s-->" % ("x" * int(rule.get("bytes", 2 * 1024 * 1024)))
            reply = reply.replace("?>", "?>" + padding, 1)
        elif action == "reply":
            reply = rule.get("text", "")
        self.send(200, soap_response(operation, namespace, reply))

    def remember(self, record):
        state = self.server.state
        with state.lock:
            state.requests.append(record)
            if state.record_path:
                with open(state.record_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(record) + "\n")


def requests_xml(records):
    def esc(value):
        return escape(value, {"\r": "&#13;"})

    out = ["<requests>"]
    for r in records:
        out.append("<request n=%s operation=%s path=%s query=%s via-proxy=%s password-ok=%s action=%s>" % (
            quoteattr(str(r["n"])), quoteattr(r["operation"]), quoteattr(r["path"]), quoteattr(r["query"]),
            quoteattr("1" if r["via-proxy"] else "0"), quoteattr("1" if r["password-ok"] else "0"),
            quoteattr(r["action"])))
        for name, value in r["headers"].items():
            out.append("<header name=%s>%s</header>" % (quoteattr(name), esc(value)))
        for name, value in r["params"].items():
            if value is None:
                out.append("<param name=%s nil=\"1\"/>" % quoteattr(name))
            else:
                out.append("<param name=%s>%s</param>" % (quoteattr(name), esc(value)))
        out.append("</request>")
    out.append("</requests>")
    return "".join(out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--accounts", required=True, help="account file (JSON)")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free port)")
    parser.add_argument("--port-file", help="write the bound port here once listening")
    parser.add_argument("--record", help="append every request as a JSON line to this file")
    parser.add_argument("--log-dir", help="keep uploaded logs in this folder")
    parser.add_argument("--rule", action="append", default=[], help="a rule (JSON), as /control/rules takes")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args(argv)

    with open(args.accounts, encoding="utf-8") as f:
        accounts = json.load(f)
    state = State(accounts, args.record, args.log_dir)
    for text in args.rule:
        rule = json.loads(text)
        state.rules.extend(rule if isinstance(rule, list) else [rule])

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = state
    server.verbose = args.verbose
    port = server.server_address[1]

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    print("provisioning service on http://127.0.0.1:%d%s" % (port, SERVICE_PATH), flush=True)
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
