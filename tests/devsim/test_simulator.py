"""The simulator end to end over real sockets, TLS and HTTP.

Needs its own network namespace (ports 80 and 443 on 127.0.0.x): CTest runs
it through tools/devsim/netns-run.
"""

import base64
import hashlib
import http.client
import json
import os
import socket
import ssl
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
DEVSIM = os.path.join(HERE, "..", "..", "tools", "devsim")
sys.path.insert(0, DEVSIM)

from halvexsim import framing, server  # noqa: E402

NS = "urn:halvex:device_ws"
SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"


def q(name):
    return "{%s}%s" % (NS, name)


class Web:
    def __init__(self, ca):
        self.ctx = ssl.create_default_context(cafile=ca)

    def request(self, method, url, body=None, headers=None, user=None, cookie=None, timeout=10):
        u = urllib.parse.urlsplit(url)
        port = u.port or (443 if u.scheme == "https" else 80)
        if u.scheme == "https":
            conn = http.client.HTTPSConnection(u.hostname, port, timeout=timeout, context=self.ctx)
        else:
            conn = http.client.HTTPConnection(u.hostname, port, timeout=timeout)
        hdrs = dict(headers or {})
        if user:
            hdrs["Authorization"] = "Basic " + base64.b64encode(("%s:%s" % user).encode()).decode()
        if cookie:
            hdrs["Cookie"] = cookie
        path = u.path + ("?" + u.query if u.query else "")
        try:
            conn.request(method, path, body=body, headers=hdrs)
            resp = conn.getresponse()
            return resp.status, resp.getheaders(), resp.read()
        finally:
            conn.close()

    @staticmethod
    def cookie(headers):
        for k, v in headers:
            if k.lower() == "set-cookie":
                return v.split(";", 1)[0]
        return None


def envelope(op, inner=""):
    return ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:ns1="%s">'
            '<SOAP-ENV:Body><ns1:%s>%s</ns1:%s></SOAP-ENV:Body></SOAP-ENV:Envelope>'
            % (SOAP_ENV, NS, op, inner, op)).encode()


class SimulatorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(DEVSIM, "scenarios", "default.json")) as f:
            cls.scenario = json.load(f)
        cam = cls.scenario["devices"][0]
        cam["media"].update({"ffmpeg": "off", "param_blocks": True, "regions": [[1, 10, 20, 30, 40]]})
        cls.tmp = tempfile.TemporaryDirectory()
        cls.sim = server.Simulator(cls.scenario, cls.tmp.name)
        cls.sim.start()
        cls.web = Web(cls.sim.certs.ca_file)
        cls.ctl = cls.sim.control_url()
        cls.key = cls.scenario["identity_key"]
        cls.app_id = cls.scenario["app_id"]

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.tmp.cleanup()

    def control(self, method, path, obj=None):
        st, _, body = self.web.request(method, self.ctl + path, body=json.dumps(obj or {}).encode() if method == "POST" else None,
                                       headers={"Content-Type": "application/json"})
        self.assertEqual(st, 200, body)
        return json.loads(body)

    def setUp(self):
        self.control("POST", "/devices/cam1/faults", {"clear": True})

    # ---- helpers

    def login_cam(self):
        st, hdrs, body = self.web.request("GET", "https://127.0.0.10/device/time", user=("admin", "secret"))
        self.assertEqual(st, 200)
        cookie = Web.cookie(hdrs)
        base = "https://127.0.0.10/tokens/identity?app_id=" + self.app_id
        st, hdrs, _ = self.web.request("GET", base, cookie=cookie)
        self.assertEqual(st, 200)
        challenge = dict((k.lower(), v) for k, v in hdrs)["x-app-id-challenge"]
        answer = urllib.parse.quote(framing.identity_answer(self.key, challenge), safe="")
        st, hdrs, _ = self.web.request("GET", base + "&app_id_response=" + answer, cookie=cookie)
        self.assertEqual(st, 200)
        return Web.cookie(hdrs)

    def call(self, op, inner="", cookie=None, host="127.0.0.10", action=None, timeout=10):
        return self.web.request("POST", "https://%s/device_ws/" % host, body=envelope(op, inner), cookie=cookie,
                                headers={"Content-Type": "text/xml; charset=utf-8",
                                         "SOAPAction": '"%s"' % (action or NS + op)}, timeout=timeout)

    def ok_call(self, op, inner="", cookie=None, **kw):
        st, _, body = self.call(op, inner, cookie, **kw)
        self.assertEqual(st, 200, body)
        root = ET.fromstring(body)
        resp = root.find("{%s}Body" % SOAP_ENV)[0]
        self.assertEqual(resp.tag, q(op + "Response"))
        return resp

    # ---- login

    def test_local_login_needs_the_identity_answer(self):
        st, _, body = self.web.request("GET", "https://127.0.0.10/device/time", user=("admin", "wrong"))
        self.assertEqual((st, body), (401, b"not_authorized"))
        st, hdrs, _ = self.web.request("GET", "https://127.0.0.10/device/time", user=("admin", "secret"))
        first = Web.cookie(hdrs)
        self.assertEqual(self.call("GetTime", cookie=first)[0], 401, "identity not yet answered")
        base = "https://127.0.0.10/tokens/identity?app_id=" + self.app_id
        self.web.request("GET", base, cookie=first)
        st, _, _ = self.web.request("GET", base + "&app_id_response=AAAA", cookie=first)
        self.assertEqual(st, 403)
        st, _, _ = self.web.request("GET", "https://127.0.0.10/tokens/identity?app_id=other", cookie=first)
        self.assertEqual(st, 404)
        cookie = self.login_cam()
        resp = self.ok_call("GetTime", cookie=cookie)
        ticks = int(resp.find(q("GetTimeResult")).find(q("ticks")).text)
        self.assertLess(abs(ticks / 1e6 - time.time()), 5)
        st, _, _ = self.web.request("GET", "https://127.0.0.10/Logout", cookie=cookie)
        self.assertEqual(st, 200)
        self.assertEqual(self.call("GetTime", cookie=cookie)[0], 401, "logged out")

    def test_enterprise_token_login(self):
        st, _, body = self.web.request("GET", "http://127.0.0.11/info")
        self.assertIn(b"system.registration.deviceId: 4711\r\n", body)
        self.assertIn(b"system.registration.server: 127.0.0.200\r\n", body)
        st, _, body = self.web.request("GET", "http://127.0.0.200/Halvex/info")
        self.assertIn(b"system.interface.httpsPort: 443", body)
        url = "https://127.0.0.200/Halvex/securityToken?deviceid=4711&&tokenversion=token.1&idtype=zrq"
        st, _, body = self.web.request("GET", url, user=("admin", "bad"))
        self.assertIn(b"Authentication failed", body)
        st, hdrs, token = self.web.request("GET", url, user=("admin", "zrq-pass"))
        self.assertEqual(st, 200)
        st, hdrs, _ = self.web.request("POST", "https://127.0.0.11/tokens/local", body=token,
                                       headers={"Content-Type": "text/xml"})
        self.assertEqual(st, 200)
        resp = self.ok_call("GetAllChannelDetails", cookie=Web.cookie(hdrs), host="127.0.0.11")
        ids = [c.find(q("id")).text for c in resp.find(q("GetAllChannelDetailsResult"))]
        self.assertEqual(ids, ["video.e1"])
        st, _, _ = self.web.request("POST", "https://127.0.0.11/tokens/local", body=b"<token>forged</token>")
        self.assertEqual(st, 401)

    def test_info_page_http_only_and_certificate_faults(self):
        self.control("POST", "/devices/cam1/faults", {"info": "http_only"})
        with self.assertRaises((ConnectionError, http.client.RemoteDisconnected, OSError)):
            self.web.request("GET", "https://127.0.0.10:8443/info")
        st, _, body = self.web.request("GET", "http://127.0.0.10:8443/info")
        self.assertIn(b"system.productname: Halvex Simulated Camera\r\n", body)
        for variant in ("untrusted", "mismatch"):
            self.control("POST", "/devices/cam1/faults", {"certificate": variant})
            with self.assertRaises(ssl.SSLCertVerificationError):
                self.web.request("GET", "https://127.0.0.10/info")

    # ---- web service

    def test_soap_action_cookie_and_injected_faults(self):
        cookie = self.login_cam()
        st, _, body = self.call("GetTime", cookie=cookie, action=NS + "/GetTime")
        self.assertEqual(st, 500)
        self.assertIn(b"faultstring", body)
        for mode, status in (("fault", 500), ("http500", 500)):
            self.control("POST", "/devices/cam1/faults", {"soap": {"GetSwitches": mode}})
            self.assertEqual(self.call("GetSwitches", cookie=cookie)[0], status)
        self.control("POST", "/devices/cam1/faults", {"soap": {"GetSwitches": "malformed"}})
        st, _, body = self.call("GetSwitches", cookie=cookie)
        with self.assertRaises(ET.ParseError):
            ET.fromstring(body)
        self.control("POST", "/devices/cam1/faults", {"clear": True})
        resp = self.ok_call("GetSwitches", cookie=cookie)
        self.assertEqual(resp.find(q("GetSwitchesResult"))[0].find(q("id")).text, "relay.1")
        self.ok_call("SetSwitchState", "<ns1:switchId>relay.1</ns1:switchId><ns1:setState>on</ns1:setState>",
                     cookie=cookie)
        snap = self.control("GET", "/devices/cam1")
        self.assertEqual(snap["switch_sets"][-1], {"switchId": "relay.1", "setState": "on"})
        log = self.control("GET", "/log?entity=cam1")["entries"]
        last = [e for e in log if e.get("soap_op") == "SetSwitchState"][-1]
        self.assertEqual(last["soap"], {"switchId": "relay.1", "setState": "on"})
        self.assertTrue(last["session_ok"])

    def test_stall_holds_a_step_after_its_count_or_trickles_it(self):
        cookie = self.login_cam()
        self.control("POST", "/devices/cam1/faults", {"stall": {"GetTime": {"after": 1}}})
        self.ok_call("GetTime", cookie=cookie)  # the first is answered
        with self.assertRaises(OSError):  # the second is held without a byte
            self.call("GetTime", cookie=cookie, timeout=0.5)
        # The held request is logged when it ends, which is when the simulator sees the
        # client gone (it looks every 50 ms): wait for that entry, or it could come after
        # the next request's.
        deadline = time.monotonic() + 5
        while True:
            log = self.control("GET", "/log?entity=cam1")["entries"]
            if any(e.get("stalled") == "GetTime" for e in log) or time.monotonic() > deadline:
                break
            time.sleep(0.02)
        self.assertEqual([e["stall_begins"] for e in log if "stall_begins" in e], ["GetTime"])
        self.assertEqual([(e["stalled"], e["status"]) for e in log if "stalled" in e], [("GetTime", "dropped")])
        # Trickled: the whole answer, a byte at a time.
        self.control("POST", "/devices/cam1/faults",
                     {"clear": True, "stall": {"GetTime": {"mode": "trickle", "interval_s": 0.001}}})
        resp = self.ok_call("GetTime", cookie=cookie)
        self.assertIsNotNone(resp.find(q("GetTimeResult")))
        log = self.control("GET", "/log?entity=cam1")["entries"]
        self.assertEqual(log[-1].get("trickled"), "GetTime")

    def test_ptz_needs_a_control_token(self):
        cookie = self.login_cam()
        move = ("<ns1:ptzControlId>%s</ns1:ptzControlId><ns1:pan>0.5</ns1:pan><ns1:tilt>1</ns1:tilt><ns1:zoom>0</ns1:zoom>"
                "<ns1:focus>0</ns1:focus><ns1:iris>0</ns1:iris><ns1:duration>0.20000000000000001</ns1:duration>"
                "<ns1:bNudge>true</ns1:bNudge>")
        self.assertEqual(self.call("PTZMove", move % "nope", cookie=cookie)[0], 500)
        resp = self.ok_call("PTZTakeControl", "<ns1:ptzDomeId>dome.1</ns1:ptzDomeId>", cookie=cookie)
        token = resp.find(q("PTZTakeControlResult")).text
        self.ok_call("PTZMove", move % token, cookie=cookie)
        last = self.control("GET", "/devices/cam1")["ptz"][-1]
        self.assertEqual((last["pan"], last["tilt"], last["duration"], last["bNudge"]), (0.5, 1.0, 0.2, True))

    # ---- media

    def read_exact(self, s, n):
        data = b""
        while len(data) < n:
            chunk = s.recv(n - len(data))
            if not chunk:
                raise EOFError("stream ended after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def open_stream(self, path, port=8081, version="HTTP/1.0", extra=""):
        s = socket.create_connection(("127.0.0.10", port), timeout=5)
        s.sendall(("GET %s %s\r\n%sKeep-Alive: timeout=30\r\n\r\n" % (path, version, extra)).encode())
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            head += self.read_exact(s, 1)
        return s, head

    def read_packet(self, s):
        hdr = framing.parse_packet_header(self.read_exact(s, 40))
        self.assertEqual(hdr["magic"], framing.MAGIC)
        body = b""
        if hdr["type"] == framing.PT_VIDEO:
            if hdr["flags"] & 1:
                body += self.read_exact(s, 28)
            body += self.read_exact(s, hdr["block_len"] + hdr["payload_len"])
        elif hdr["type"] == framing.PT_AUDIO:
            body += self.read_exact(s, 28 + hdr["block_len"] + hdr["payload_len"])
        elif hdr["type"] == framing.PT_PARAMS:
            sub = self.read_exact(s, 20)
            body = sub + self.read_exact(s, sum(int.from_bytes(sub[i:i + 4], "big") for i in range(0, 20, 4)))
        elif hdr["type"] == framing.PT_META:
            body += self.read_exact(s, 20 + hdr["payload_len"])
        return hdr, body

    def live_request(self, cookie, audio=True, data=True, encoder="enc.1.hi"):
        streams = ("<ns1:RequestStream><ns1:type>video</ns1:type><ns1:mediaId>video.1</ns1:mediaId>"
                   "<ns1:sourceId>%s</ns1:sourceId></ns1:RequestStream>" % encoder)
        if audio:
            streams += ("<ns1:RequestStream><ns1:type>audio</ns1:type><ns1:mediaId>audio.1</ns1:mediaId>"
                        "<ns1:sourceId>aenc.1</ns1:sourceId></ns1:RequestStream>")
        if data:
            streams += ("<ns1:RequestStream><ns1:type>data</ns1:type><ns1:mediaId>meta.1</ns1:mediaId>"
                        "<ns1:sourceId>md.1</ns1:sourceId></ns1:RequestStream>")
        resp = self.ok_call("CreateLiveRequest", "<ns1:streamFmt>aqbp:record</ns1:streamFmt><ns1:requestStreams>%s"
                            "</ns1:requestStreams><ns1:frameTypes>all</ns1:frameTypes>" % streams, cookie=cookie)
        return resp.find(q("CreateLiveRequestResult")).text

    def test_live_stream_packets(self):
        cookie = self.login_cam()
        path = self.live_request(cookie)
        s, head = self.open_stream(path)
        with s:
            self.assertGreaterEqual(len(head), 60)
            self.assertLessEqual(len(head), 1059)
            self.assertIn(b"octet-stream", head)
            kinds = []
            for _ in range(6):
                hdr, body = self.read_packet(s)
                kinds.append(hdr["type"])
                if hdr["type"] == framing.PT_VIDEO and hdr["flags"] & 1:
                    self.assertEqual(body[4:12], (1280).to_bytes(4, "big") + (720).to_bytes(4, "big"))
                    self.assertEqual(body[12:16], b"h264")
                    self.assertEqual(body[28:32], b"\x01\x00\x00\x80")
            self.assertEqual(kinds[:4], [framing.PT_PARAMS, framing.PT_VIDEO, framing.PT_AUDIO, framing.PT_META])
        s, head = self.open_stream("/media/live/unknown")
        s.close()
        self.assertIn(b"404", head)

    def test_media_faults(self):
        cookie = self.login_cam()
        path = self.live_request(cookie, audio=False, data=False, encoder="enc.1.lo")
        self.control("POST", "/devices/cam1/faults", {"media": {"kind": "garbage", "after": 1}})
        s, _ = self.open_stream(path)
        with s:
            self.read_packet(s)  # parameter blocks
            self.assertNotEqual(self.read_exact(s, 4), b"\x12\x34\x56\x79")
        self.control("POST", "/devices/cam1/faults", {"media": {"kind": "drop", "after": 2}})
        s, _ = self.open_stream(path)
        with s:
            self.read_packet(s)
            self.read_packet(s)
            with self.assertRaises(EOFError):
                self.read_packet(s)

    def export_path(self, cookie, end="2020-01-01T00:00:02Z"):
        """The path of an export of sector.1 from 2020-01-01T00:00:00Z to `end`."""
        resp = self.ok_call("CreateExportRequest",
                            "<ns1:exportFmt></ns1:exportFmt><ns1:requestStreams><ns1:RequestStream><ns1:type>video"
                            "</ns1:type><ns1:mediaId>video.1</ns1:mediaId><ns1:sourceId>sector.1</ns1:sourceId>"
                            "</ns1:RequestStream></ns1:requestStreams><ns1:startTime>2020-01-01T00:00:00Z"
                            "</ns1:startTime><ns1:endTime>%s</ns1:endTime>" % end, cookie=cookie)
        return resp.find(q("CreateExportRequestResult")).text

    def test_export_stream_ends_with_end_packet(self):
        cookie = self.login_cam()
        s, _ = self.open_stream(self.export_path(cookie))
        with s:
            videos = []
            while True:
                hdr, _ = self.read_packet(s)
                if hdr["type"] == framing.PT_END:
                    break
                if hdr["type"] == framing.PT_VIDEO:
                    videos.append(hdr["ts_us"])
        self.assertEqual(len(videos), 50)
        # microseconds since 1601: 2020-01-01 is 13222310400 s after 1601-01-01
        self.assertEqual(videos[0], 13222310400 * 1000000)
        self.assertEqual(videos[1] - videos[0], 40000)

    def test_export_with_audio_metadata_and_parameter_blocks(self):
        cookie = self.login_cam()
        self.control("POST", "/devices/cam1/state", {"media": {"export_audio": True, "export_metadata": True,
                                                               "metadata_every": 10}})
        try:
            resp = self.ok_call("CreateExportRequest",
                                "<ns1:exportFmt></ns1:exportFmt><ns1:requestStreams><ns1:RequestStream><ns1:type>"
                                "video</ns1:type><ns1:mediaId>video.1</ns1:mediaId><ns1:sourceId>sector.1"
                                "</ns1:sourceId></ns1:RequestStream></ns1:requestStreams><ns1:startTime>"
                                "2020-01-01T00:00:00Z</ns1:startTime><ns1:endTime>2020-01-01T00:00:01Z"
                                "</ns1:endTime>", cookie=cookie)
        finally:
            self.control("POST", "/devices/cam1/state", {"media": {"export_audio": False, "export_metadata": False}})
        s, _ = self.open_stream(resp.find(q("CreateExportRequestResult")).text)
        kinds = []
        with s:
            while True:
                hdr, body = self.read_packet(s)
                kinds.append(hdr["type"])
                if hdr["type"] == framing.PT_AUDIO:
                    self.assertEqual(body[12:16], b"g711")
                if hdr["type"] == framing.PT_END:
                    break
        # One second at 25 fps: parameter blocks before the key frame, audio with every
        # frame, metadata every tenth frame.
        self.assertEqual(kinds[:4], [framing.PT_PARAMS, framing.PT_VIDEO, framing.PT_AUDIO, framing.PT_META])
        self.assertEqual(kinds.count(framing.PT_VIDEO), 25)
        self.assertEqual(kinds.count(framing.PT_AUDIO), 25)
        self.assertEqual(kinds.count(framing.PT_META), 3)
        self.assertEqual(kinds.count(framing.PT_PARAMS), 1)

    def test_counted_soap_fault(self):
        cookie = self.login_cam()
        self.control("POST", "/devices/cam1/faults", {"soap_after": {"GetTime": {"after": 2, "count": 1}}})
        statuses = [self.call("GetTime", cookie=cookie)[0] for _ in range(5)]
        self.assertEqual(statuses, [200, 200, 500, 200, 200])
        self.control("POST", "/devices/cam1/faults", {"soap_after": {"GetTime": {"after": 0, "count": 2,
                                                                                 "kind": "no_result"}}})
        bodies = [self.call("GetTime", cookie=cookie)[2] for _ in range(3)]
        self.assertEqual([b"ticks" in b for b in bodies], [False, False, True])

    def test_talkback_sink_checks_headers(self):
        cookie = self.login_cam()
        resp = self.ok_call("CreateAudioOutputStream", "<ns1:streamFmt></ns1:streamFmt><ns1:initialAudioOutputIds>"
                            "<ns1:string>speaker.1</ns1:string></ns1:initialAudioOutputIds>", cookie=cookie)
        path = resp.find(q("CreateAudioOutputStreamResult")).text
        s = socket.create_connection(("127.0.0.10", 8081), timeout=5)
        with s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.10\r\nX-Keep-Alive: 30\r\n\r\n" % path).encode())
            reply = self.read_exact(s, 112)
            self.assertIn(b"octet-stream", reply)
            audio = bytes(range(160))
            s.sendall(framing.talk_header(1, 160) + audio)
            bad = bytearray(framing.talk_header(2, 4))
            bad[44] = 1
            s.sendall(bytes(bad) + b"abcd")
        deadline = time.time() + 3
        while time.time() < deadline:
            talk = self.control("GET", "/devices/cam1")["talk"][-1]
            if talk["packets"] == 2 and not talk["open"]:
                break
            time.sleep(0.05)
        self.assertEqual(talk["sequences"], [1, 2], talk)
        self.assertEqual(talk["bytes"], 164)
        self.assertEqual(talk["sha256"], hashlib.sha256(audio + b"abcd").hexdigest())
        self.assertEqual(len(talk["problems"]), 1)
        self.assertIn("offsets 40-47", talk["problems"][0])

    # ---- events

    def subscribe(self, cookie):
        resp = self.ok_call("Subscribe", "<ns1:eventPrefixes><ns1:string>alarm</ns1:string><ns1:string>switch"
                            "</ns1:string><ns1:string>system.confighash</ns1:string></ns1:eventPrefixes>"
                            "<ns1:timeoutSeconds>60</ns1:timeoutSeconds>", cookie=cookie)
        return resp.find(q("SubscribeResult")).text

    def wait_events(self, cookie, sid, timeout, client_timeout=10):
        return self.call("GetWaitingEvents", "<ns1:subscriptionId>%s</ns1:subscriptionId><ns1:timeoutSeconds>%s"
                         "</ns1:timeoutSeconds>" % (sid, timeout), cookie=cookie, timeout=client_timeout)

    def test_long_poll_timing(self):
        cookie = self.login_cam()
        sid = self.subscribe(cookie)
        t = time.monotonic()
        st, _, body = self.wait_events(cookie, sid, 1)
        took = time.monotonic() - t
        self.assertEqual(st, 200)
        self.assertGreaterEqual(took, 0.95)
        self.assertLess(took, 1.8)
        self.assertEqual(len(ET.fromstring(body).find("{%s}Body" % SOAP_ENV)[0].find(q("GetWaitingEventsResult"))), 0)

        threading.Timer(0.3, lambda: self.control("POST", "/devices/cam1/events",
                                                  {"name": "alarm.state", "source": "motion.1", "value": "on"})).start()
        t = time.monotonic()
        st, _, body = self.wait_events(cookie, sid, 20)
        took = time.monotonic() - t
        self.assertLess(took, 1.5)
        self.assertGreaterEqual(took, 0.25)
        ev = ET.fromstring(body).find("{%s}Body" % SOAP_ENV)[0].find(q("GetWaitingEventsResult"))[0]
        self.assertEqual(ev.find(q("name")).text, "alarm.state")
        self.assertEqual(ev.find(q("source")).text, "motion.1")
        value = ev.find(q("value"))
        self.assertEqual(value.get("{http://www.w3.org/2001/XMLSchema-instance}type"), "ns1:GenericString")
        self.assertEqual(value.find(q("value")).text, "on")
        alarm = [a for a in self.control("GET", "/devices/cam1")["alarm_sources"] if a["id"] == "motion.1"][0]
        self.assertEqual(alarm["state"], "on")

        self.control("POST", "/devices/cam1/faults", {"events_never_answer": True})
        self.control("POST", "/devices/cam1/events", {"name": "switch.config", "source": "system"})
        t = time.monotonic()
        with self.assertRaises(socket.timeout):
            self.wait_events(cookie, sid, 0.5, client_timeout=1.5)
        self.assertGreaterEqual(time.monotonic() - t, 1.4)
        self.assertEqual(self.wait_events(cookie, "sub-unknown", 0)[0], 500)

    def test_scripted_events_and_held_polls(self):
        # A device of its own, so the script starts with this test's subscription.
        sc = {"control": {"address": "127.0.0.1", "port": 0},
              "devices": [{"name": "cam9", "address": "127.0.0.59", "users": {"admin": "pw"},
                           "alarm_sources": [{"id": "in.1", "type": "physical", "state": "off"}],
                           "event_script": [{"at_s": 0.4, "name": "alarm.state", "source": "in.1", "value": "on"}]}]}
        with tempfile.TemporaryDirectory() as tmp:
            sim = server.Simulator(sc, tmp)
            sim.start()
            try:
                dev = sim.devices["cam9"]
                sid = dev.subscribe(["alarm"])

                class Client:
                    def client_gone(self):
                        return False
                got = []
                t = threading.Thread(target=lambda: got.append(dev.wait_events(dev.subs[sid], 5, Client())))
                start = time.monotonic()
                t.start()
                while dev.snapshot()["waiting_polls"] == 0 and time.monotonic() - start < 2:
                    time.sleep(0.01)
                self.assertEqual(dev.snapshot()["waiting_polls"], 1)
                t.join(5)
                self.assertGreaterEqual(time.monotonic() - start, 0.35)
                self.assertEqual([(e["name"], e["source"], e["value"]) for e in got[0]], [("alarm.state", "in.1", "on")])
                self.assertEqual(dev.snapshot()["waiting_polls"], 0)
                self.assertEqual(dev.snapshot()["alarm_sources"][0]["state"], "on")
            finally:
                sim.stop()

    def test_talkback_sink_drops_after_n_packets(self):
        cookie = self.login_cam()
        self.control("POST", "/devices/cam1/faults", {"talk_drop_after": 1})
        resp = self.ok_call("CreateAudioOutputStream", "<ns1:streamFmt></ns1:streamFmt><ns1:initialAudioOutputIds>"
                            "<ns1:string>speaker.1</ns1:string></ns1:initialAudioOutputIds>", cookie=cookie)
        path = resp.find(q("CreateAudioOutputStreamResult")).text
        s = socket.create_connection(("127.0.0.10", 8081), timeout=5)
        with s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.10\r\n\r\n" % path).encode())
            self.read_exact(s, 112)
            s.sendall(framing.talk_header(1, 4) + b"abcd")
            s.settimeout(3)
            self.assertEqual(s.recv(16), b"")  # the sink closed the connection
        talk = self.control("GET", "/devices/cam1")["talk"][-1]
        self.assertEqual(talk["packets"], 1)
        self.assertTrue(talk["dropped"])

    # ---- configuration and firmware

    def test_configuration_export_and_upload(self):
        st, hdrs, body = self.web.request("GET", "https://127.0.0.10/setup/dynamic.cgi?cmd=exportcfg",
                                          user=("admin", "secret"))
        self.assertEqual(st, 200)
        self.assertEqual(dict((k.lower(), v) for k, v in hdrs)["x-hash"], "cfg-0001")
        self.assertEqual(self.web.request("GET", "http://127.0.0.10/setup/dynamic.cgi?cmd=exportcfg",
                                          user=("admin", "x"))[0], 401)
        boundary = "------------------------abc123"
        form = ("--%s\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"filename.xml\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n<cfg/>\r\n--%s--\r\n" % (boundary, boundary)).encode()
        st, _, body = self.web.request("POST", "https://127.0.0.10/setup/cfgupload.cgi", body=form,
                                       user=("admin", "secret"),
                                       headers={"Content-Type": "multipart/form-data; boundary=" + boundary})
        self.assertEqual(st, 200)
        self.assertIn(b"true", body)
        self.assertIn(b"correctly", body)
        up = self.control("GET", "/devices/cam1")["uploads"][-1]
        self.assertEqual((up["kind"], up["file_name"], up["file_size"], up["problems"]),
                         ("config", "filename.xml", 6, []))
        self.assertEqual(up["file_sha256"], hashlib.sha256(b"<cfg/>").hexdigest())

    def test_raw_hash_line_comes_before_the_session_cookie(self):
        self.control("POST", "/devices/cam1/state", {"config": {"hash_in": "raw", "header_line": "x-hash:"}})
        try:
            conn = http.client.HTTPConnection("127.0.0.10", 80, timeout=10)
            conn.request("GET", "/setup/dynamic.cgi?cmd=exportcfg",
                         headers={"Authorization": "Basic " + base64.b64encode(b"admin:secret").decode()})
            resp = conn.getresponse()
            lines = [k.lower() for k, _ in resp.getheaders()]
            resp.read()
            conn.close()
        finally:
            self.control("POST", "/devices/cam1/state", {"config": {"hash_in": "header"}})
        self.assertEqual(resp.status, 200)
        self.assertEqual(lines[lines.index("x-hash") + 1], "set-cookie")

    def test_firmware_upload_forms(self):
        image = os.urandom(100000)
        st, _, body = self.web.request("POST", "https://127.0.0.10/device/upgrade", body=image,
                                       user=("admin", "secret"),
                                       headers={"Content-Type": "application/octet-stream;", "Expect": ""})
        self.assertEqual(st, 200)
        self.assertIn(b"success", body)
        self.assertIn(b"true", body)
        up = self.control("GET", "/devices/cam1")["uploads"][-1]
        self.assertEqual((up["kind"], up["path"], up["file_size"]), ("firmware", "/device/upgrade", len(image)))
        self.assertEqual(up["file_sha256"], hashlib.sha256(image).hexdigest())
        self.control("POST", "/devices/cam1/faults", {"firmware_reply": "too_large"})
        b = "------------------------5c7023f32c31289b"
        form = ("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fileUpgradeFw.upg\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" % b).encode() + image + ("\r\n--%s--\r\n" % b).encode()
        st, _, body = self.web.request("POST", "https://127.0.0.10/setup/upgrade.cgi", body=form,
                                       user=("admin", "secret"),
                                       headers={"Content-Type": "multipart/form-data; boundary=" + b})
        self.assertIn(b"413", body)
        up = self.control("GET", "/devices/cam1")["uploads"][-1]
        self.assertEqual((up["file_name"], up["file_sha256"], up["problems"]),
                         ("fileUpgradeFw.upg", hashlib.sha256(image).hexdigest(), []))

    def test_alarm_source_series(self):
        cookie = self.login_cam()
        before = self.control("GET", "/devices/cam1")["alarm_sources"]
        self.control("POST", "/devices/cam1/state", {"alarm_source_series": {"prefix": "src.", "first": 3, "step": 2,
                                                                             "count": 3, "state": "on"}})
        try:
            resp = self.ok_call("GetAlarmSources", cookie=cookie)
            got = [(a.find(q("id")).text, a.find(q("name")).text, a.find(q("state")).text)
                   for a in resp.find(q("GetAlarmSourcesResult"))]
            self.assertEqual(got, [("src.3", "src.3", "on"), ("src.5", "src.5", "on"), ("src.7", "src.7", "on")])
        finally:
            self.control("POST", "/devices/cam1/state", {"alarm_sources": before})

    def test_export_starting_with_delta_frames(self):
        cookie = self.login_cam()
        path = self.export_path(cookie, "2020-01-01T00:00:01Z")
        self.control("POST", "/devices/cam1/state", {"media": {"export_leading_delta_frames": 3}})
        try:
            s, _ = self.open_stream(path)
            keys = []
            with s:
                while True:
                    hdr, _ = self.read_packet(s)
                    if hdr["type"] == framing.PT_END:
                        break
                    if hdr["type"] == framing.PT_VIDEO:
                        keys.append(hdr["flags"] & 1)
        finally:
            self.control("POST", "/devices/cam1/state", {"media": {"export_leading_delta_frames": 0}})
        self.assertEqual(len(keys), 25)
        self.assertEqual(keys[:4], [0, 0, 0, 1])

    def test_literal_replies_as_latin1(self):
        self.control("POST", "/devices/cam1/faults", {"reply_latin1": True, "firmware_reply": "{\"note\": \"caf\u00e9\"}"})
        try:
            st, _, body = self.web.request("POST", "https://127.0.0.10/device/upgrade", body=b"image",
                                           user=("admin", "secret"),
                                           headers={"Content-Type": "application/octet-stream;", "Expect": ""})
            self.assertEqual((st, body), (200, b'{"note": "caf\xe9"}'))
        finally:
            self.control("POST", "/devices/cam1/faults", {"clear": True})
        st, _, body = self.web.request("POST", "https://127.0.0.10/device/upgrade", body=b"image",
                                       user=("admin", "secret"),
                                       headers={"Content-Type": "application/octet-stream;", "Expect": ""})
        self.assertEqual((st, body), (200, b'{"success": true}'))

if __name__ == "__main__":
    if os.environ.get("HALVEX_NETNS") != "1":
        sys.stderr.write("run this test through tools/devsim/netns-run\n")
        sys.exit(77)
    unittest.main()
