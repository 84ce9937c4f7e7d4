#!/usr/bin/python3
"""An XMPP peer for the IM tests: commands as JSON lines on stdin, events as JSON lines on stdout.

Client:  xmpp_peer.py client JID PASSWORD PORT
Gateway: xmpp_peer.py gateway DOMAIN SECRET PORT   (an XEP-0100 gateway component; contacts from --contacts)
"""
import asyncio
import json
import os
import logging
import sys

import slixmpp
from slixmpp.xmlstream import ET


def emit(**kw):
    sys.stdout.write(json.dumps(kw, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Peer(slixmpp.ClientXMPP):
    def __init__(self, jid, password):
        super().__init__(jid, password)
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0085")
        self.register_plugin("xep_0199")
        # file transfer offered to us: stream initiation with in-band bytestreams only
        self.register_plugin("xep_0047")
        self.register_plugin("xep_0095")
        self.register_plugin("xep_0096")
        self["xep_0095"].unregister_method("http://jabber.org/protocol/bytestreams")
        # slixmpp 1.8.3 registers its asynchronous offer handler as a plain callback, never awaited
        self.remove_handler("SI Request")
        self.register_handler(slixmpp.xmlstream.handler.CoroutineCallback(
            "SI Request", slixmpp.xmlstream.matcher.StanzaPath("iq@type=set/si"), self["xep_0095"]._handle_request))
        self.received = {}
        self.add_event_handler("si_request", self.on_si_request)
        self.add_event_handler("ibb_stream_start", lambda stream: self.received.setdefault(stream.sid, b""))
        self.add_event_handler("ibb_stream_data", self.on_ibb_data)
        self.add_event_handler("ibb_stream_end", self.on_ibb_end)
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)
        self.add_event_handler("chatstate", self.on_chatstate)
        self.add_event_handler("presence", self.on_presence)
        self.add_event_handler("roster_update", self.on_roster)

    async def on_start(self, _):
        self.send_presence()
        await self.get_roster()
        emit(ev="ready")

    def on_message(self, msg):
        if msg["type"] in ("chat", "normal") and msg["body"]:
            emit(ev="message", frm=msg["from"].bare, body=msg["body"])

    async def on_si_request(self, iq):
        f = iq["si"]["file"]
        emit(ev="file_offer", frm=iq["from"].bare, name=f["name"], size=str(f["size"]))
        await self["xep_0095"].accept(iq["from"], iq["si"]["id"], ifrom=iq["to"])

    def on_ibb_data(self, stream):
        while not stream.recv_queue.empty():
            self.received[stream.sid] = self.received.get(stream.sid, b"") + stream.recv_queue.get_nowait()

    def on_ibb_end(self, stream):
        self.on_ibb_data(stream)
        emit(ev="file", data=self.received.pop(stream.sid, b"").hex())

    def on_chatstate(self, msg):
        emit(ev="chatstate", frm=msg["from"].bare, state=msg["chat_state"])

    def on_presence(self, pres):
        kind = pres["type"]
        if kind in ("", "chat", "away", "xa", "dnd"):
            kind = "available"  # slixmpp gives the show as the type
        emit(ev="presence", frm=pres["from"].bare, type=kind, show=pres["show"])

    def on_roster(self, iq):
        items = {}
        for jid, item in iq["roster"]["items"].items():
            items[str(jid)] = {"groups": sorted(item["groups"]), "subscription": item["subscription"]}
        emit(ev="roster_push", items=items)

    async def command(self, c):
        cmd = c["cmd"]
        if cmd == "send":
            self.send_message(mto=c["to"], mbody=c["body"], mtype="chat")
        elif cmd == "presence":
            self.send_presence(pshow=c.get("show") or None, ptype=c.get("type") or None)
        elif cmd == "chatstate":
            msg = self.make_message(mto=c["to"], mtype="chat")
            msg["chat_state"] = c["state"]
            msg.send()
        elif cmd == "offer":
            iq = self.make_iq_set(ito=c["to"])
            si = ET.Element("{http://jabber.org/protocol/si}si",
                            {"id": "s1", "profile": "http://jabber.org/protocol/si/profile/file-transfer"})
            ET.SubElement(si, "{http://jabber.org/protocol/si/profile/file-transfer}file",
                          {"name": c["name"], "size": str(c["size"])})
            iq.append(si)
            try:
                await iq.send(timeout=10)
                emit(ev="offer", result="result")
            except slixmpp.exceptions.IqError as e:
                emit(ev="offer", result="error", condition=e.iq["error"]["condition"])
            except slixmpp.exceptions.IqTimeout:
                emit(ev="offer", result="timeout")
        elif cmd == "roster":
            iq = await self.get_roster()
            items = {}
            for jid, item in iq["roster"]["items"].items():
                items[str(jid)] = {"groups": sorted(item["groups"]), "subscription": item["subscription"]}
            emit(ev="roster", items=items)
        elif cmd == "quit":
            self.disconnect()
            emit(ev="bye")


class Gateway(slixmpp.ComponentXMPP):
    """Registers users, says the network is up when they send presence, and brings their contacts."""

    def __init__(self, domain, secret, port, contacts):
        super().__init__(domain, secret, "127.0.0.1", port)
        self.domain = domain
        self.contacts = contacts
        self.accounts = {}
        self.lost = False  # after "lose" the network stays down: no presence is answered
        self.register_plugin("xep_0030")
        self.add_event_handler("session_start", lambda _: emit(ev="ready"))
        self.add_event_handler("presence", self.on_presence)
        self.register_handler(slixmpp.Callback(
            "register", slixmpp.xmlstream.matcher.MatchXPath("{jabber:component:accept}iq/{jabber:iq:register}query"),
            self.on_register))

    def on_register(self, iq):
        user = iq["from"].bare
        query = iq.xml.find("{jabber:iq:register}query")
        reply = iq.reply()
        if iq["type"] == "get":
            q = ET.SubElement(reply.xml, "{jabber:iq:register}query")
            if user in self.accounts:
                ET.SubElement(q, "{jabber:iq:register}registered")
                ET.SubElement(q, "{jabber:iq:register}username").text = self.accounts[user][0]
                ET.SubElement(q, "{jabber:iq:register}password").text = self.accounts[user][1]
            else:
                ET.SubElement(q, "{jabber:iq:register}username")
                ET.SubElement(q, "{jabber:iq:register}password")
            reply.send()
        else:
            name = query.findtext("{jabber:iq:register}username") or ""
            pw = query.findtext("{jabber:iq:register}password") or ""
            self.accounts[user] = (name, pw)
            reply.send()
            emit(ev="registered", user=user, username=name, password=pw)
            self.send_presence(pto=user, ptype="subscribe", pfrom=self.domain)

    def on_presence(self, pres):
        user = pres["from"].bare
        to = pres["to"].bare
        emit(ev="presence", frm=user, to=to, type=pres["type"])
        if to != self.domain or self.lost:
            return
        if pres["type"] in ("available", "") and user in self.accounts:
            self.send_presence(pto=pres["from"], pfrom=self.domain)
            for c in self.contacts:
                self.send_presence(pto=user, ptype="subscribe", pfrom=c + "@" + self.domain)
                self.send_presence(pto=user, pfrom=c + "@" + self.domain + "/gw")

    async def command(self, c):
        if c["cmd"] == "lose":
            self.lost = True
            for user in self.accounts:
                for ct in (self.contacts if c.get("contacts", True) else []):
                    self.send_presence(pto=user, ptype="unavailable", pfrom=ct + "@" + self.domain + "/gw")
                self.send_presence(pto=user, ptype="unavailable", pfrom=self.domain)
            emit(ev="lost")
        elif c["cmd"] == "quit":
            self.disconnect()
            emit(ev="bye")


def main():
    logging.basicConfig(level=logging.DEBUG if os.environ.get("XMPP_PEER_DEBUG") else logging.ERROR)
    kind = sys.argv[1]
    loop = asyncio.get_event_loop()
    if kind == "client":
        xmpp = Peer(sys.argv[2], sys.argv[3])
        xmpp.connect(("127.0.0.1", int(sys.argv[4])), force_starttls=False, disable_starttls=True)
    else:
        contacts = sys.argv[5].split(",") if len(sys.argv) > 5 and sys.argv[5] else []
        xmpp = Gateway(sys.argv[2], sys.argv[3], int(sys.argv[4]), contacts)
        xmpp.connect()

    pending = [b""]

    # Every whole line that has come, also when several come at once.
    def on_stdin():
        data = os.read(sys.stdin.fileno(), 65536)
        if not data:
            loop.remove_reader(sys.stdin.fileno())
            xmpp.disconnect()
            loop.call_later(0.5, loop.stop)
            return
        pending[0] += data
        while b"\n" in pending[0]:
            line, pending[0] = pending[0].split(b"\n", 1)
            line = line.decode("utf-8").strip()
            if line:
                asyncio.ensure_future(xmpp.command(json.loads(line)))

    loop.add_reader(sys.stdin.fileno(), on_stdin)
    loop.run_forever()


if __name__ == "__main__":
    main()
