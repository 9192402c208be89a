"""Simulated devices and enterprise servers on loopback addresses."""

import base64
import hashlib
import http.server
import json
import os
import secrets
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

from . import framing, media, soap
from .certs import CertStore

SESSION_COOKIE = "HXSESSION"
SERVER_COOKIE = "ZRQSESSION"
MAX_BODY = 256 * 1024 * 1024
# Limits of the endless-body fault, so a client that never stops reading ends it too.
ENDLESS_MAX_BYTES = 8 * 1024 * 1024 * 1024
ENDLESS_MAX_SECONDS = 30


def _deep_merge(dst, src):
    for k, v in src.items():
        if isinstance(v, dict) and isinstance(dst.get(k), dict):
            _deep_merge(dst[k], v)
        elif v is None:
            dst.pop(k, None)
        else:
            dst[k] = v
    return dst


class RequestLog:
    """One JSON object per request, kept in memory and optionally in a file."""

    def __init__(self, path=None):
        self._lock = threading.Lock()
        self._entries = []
        self._seq = 0
        self._file = open(path, "a", buffering=1) if path else None

    def add(self, entry):
        with self._lock:
            self._seq += 1
            entry["seq"] = self._seq
            entry.setdefault("time", time.time())
            self._entries.append(entry)
            if self._file:
                self._file.write(json.dumps(entry, sort_keys=True) + "\n")
            return self._seq

    def since(self, seq, entity=None):
        with self._lock:
            out = [e for e in self._entries if e["seq"] > seq and (entity is None or e.get("entity") == entity)]
            return out, self._seq

    def clear(self):
        with self._lock:
            self._entries = []


def parse_basic(header):
    if not header or not header.startswith("Basic "):
        return None
    try:
        raw = base64.b64decode(header[6:].strip(), validate=True).decode("utf-8")
    except (ValueError, UnicodeDecodeError):
        return None
    if ":" not in raw:
        return None
    return tuple(raw.split(":", 1))


def parse_cookies(header):
    out = {}
    for part in (header or "").split(";"):
        part = part.strip()
        if "=" in part and not part.startswith("$"):
            k, v = part.split("=", 1)
            out[k.strip()] = v.strip().strip('"')
    return out


def parse_multipart(content_type, body):
    """Returns (parts, problems); each part a dict of name, filename,
    content_type, size, sha256 and data."""
    problems = []
    boundary = None
    for item in (content_type or "").split(";"):
        item = item.strip()
        if item.startswith("boundary="):
            boundary = item[9:].strip('"')
    if not boundary:
        return [], ["no multipart boundary in Content-Type %r" % content_type]
    delim = b"--" + boundary.encode()
    if not body.startswith(delim):
        problems.append("body does not start with the delimiter")
    if delim + b"--" not in body:
        problems.append("no closing delimiter")
    parts = []
    for chunk in body.split(delim)[1:]:
        if chunk.startswith(b"--"):
            break
        if chunk.startswith(b"\r\n"):
            chunk = chunk[2:]
        head, sep, data = chunk.partition(b"\r\n\r\n")
        if not sep:
            problems.append("part without header end")
            continue
        if data.endswith(b"\r\n"):
            data = data[:-2]
        else:
            problems.append("part data not followed by CR LF")
        info = {"name": None, "filename": None, "content_type": None}
        for line in head.decode("latin-1").split("\r\n"):
            low = line.lower()
            if low.startswith("content-disposition:"):
                for attr in line.split(";")[1:]:
                    attr = attr.strip()
                    if "=" in attr:
                        k, v = attr.split("=", 1)
                        if k in ("name", "filename"):
                            info[k] = v.strip('"')
            elif low.startswith("content-type:"):
                info["content_type"] = line.split(":", 1)[1].strip()
        info.update(size=len(data), sha256=hashlib.sha256(data).hexdigest(), data=data)
        parts.append(info)
    return parts, problems


# ---------------------------------------------------------------- entities


class Entity:
    """Common part of a device and an enterprise server."""

    def __init__(self, sim, conf):
        self.sim = sim
        self.conf = conf
        self.name = conf["name"]
        self.address = conf["address"]
        self.lock = threading.RLock()
        self.faults = dict(conf.get("faults", {}))
        self.users = dict(conf.get("users", {}))
        self.sessions = {}
        self._tls_contexts = {}  # certificate variant -> server context (resumption on)

    def tls_context(self):
        """The server context of the current certificate variant. With resumption on
        (the default) there is one per variant for the entity's life, so a client can
        resume the sessions it was given, as a real device lets it; a session of one
        variant never resumes under another (each context has its own ticket keys).
        With resumption off every connection gets a new context that issues no tickets."""
        variant = self.faults.get("certificate", "trusted")
        if self.sim.tls_resumption:
            with self.lock:
                ctx = self._tls_contexts.get(variant)
                if ctx is None:
                    ctx = self._tls_contexts[variant] = self._new_tls_context(variant)
                return ctx
        ctx = self._new_tls_context(variant)
        ctx.num_tickets = 0
        return ctx

    def _new_tls_context(self, variant):
        cert, key = self.sim.certs.leaf(self.address, variant)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        return ctx

    def check_basic(self, handler):
        cred = parse_basic(handler.headers.get("Authorization"))
        if cred is None:
            return None, False
        ok = self.users.get(cred[0]) == cred[1] and not self.faults.get("reject_login")
        return cred[0], ok

    def new_session(self, **info):
        token = secrets.token_hex(16)
        with self.lock:
            self.sessions[token] = dict(info, created=time.time())
        return token

    def session_of(self, handler, cookie_name):
        token = parse_cookies(handler.headers.get("Cookie")).get(cookie_name)
        if not token:
            return None, None
        with self.lock:
            return token, self.sessions.get(token)

    def body_read_limit(self, handler):
        """How many bytes of the request body to read (None: all of it)."""
        return None


class EnterpriseServer(Entity):
    def __init__(self, sim, conf):
        super().__init__(sim, conf)
        self.http_port = int(conf.get("http_port", 80))
        self.https_port = int(conf.get("https_port", 443))
        self.tokens = {}

    def ports(self):
        return sorted({self.http_port, self.https_port})

    def handle_http(self, h):
        path = h.url.path
        if path == "/Halvex/info" and h.command == "GET":
            h.reply(200, "system.interface.httpsPort: %d\r\nsystem.productname: Enterprise Server\r\n"
                    % self.https_port)
            return
        if not h.tls:
            h.reply(403, "HTTPS required")
            return
        if path == "/Halvex/securityToken" and h.command == "GET":
            mode = self.faults.get("token")
            if mode == "error500":
                h.reply(500, "Server Error 500")
                return
            if mode == "empty":
                h.reply(200, "")
                return
            user, ok = self.check_basic(h)
            h.log["auth_user"] = user
            if not ok:
                h.reply(401, "Authentication failed" if mode != "auth_failure" else "Authentication Failure")
                return
            q = urllib.parse.parse_qs(h.url.query)
            devid = (q.get("deviceid") or [""])[0]
            if q.get("tokenversion") != ["token.1"] or q.get("idtype") != ["zrq"]:
                h.log["problem"] = "unexpected token query %r" % h.url.query
            token = '<token version="token.1" deviceid="%s">%s</token>' % (devid, secrets.token_hex(16))
            with self.lock:
                self.tokens[token] = devid
            cookie = self.new_session(user=user)
            h.reply(200, token, content_type="text/xml",
                    headers=[("Set-Cookie", "%s=%s; Path=/; HttpOnly" % (SERVER_COOKIE, cookie))])
            return
        if path == "/Halvex/Logout" and h.command == "GET":
            token, sess = self.session_of(h, SERVER_COOKIE)
            h.log["session_ok"] = sess is not None
            if sess is not None:
                with self.lock:
                    self.sessions.pop(token, None)
            h.reply(200, "ok")
            return
        h.reply(404, "Not Found")

    def token_valid(self, token, device_id):
        with self.lock:
            return self.tokens.get(token) == str(device_id)


class Subscription:
    def __init__(self, sid, prefixes):
        self.id = sid
        self.prefixes = prefixes
        self.queue = []


class Device(Entity):
    def __init__(self, sim, conf):
        super().__init__(sim, conf)
        self.model = conf.get("model", "Camera")
        self.signalling_port = int(conf.get("signalling_port", 0))
        self.https_port = int(conf.get("https_port", 443))
        self.stream_port = int(conf.get("stream_port", 8081))
        self.http_port = int(conf.get("http_port", 80))
        self.identity = conf.get("identity", "off")
        self.app_id = conf.get("app_id", sim.scenario.get("app_id"))
        self.identity_key = conf.get("identity_key", sim.scenario.get("identity_key"))
        self.registered = conf.get("registered")
        self.info = dict(conf.get("info", {}))
        self.channels = list(conf.get("channels", []))
        self.audio_outputs = list(conf.get("audio_outputs", []))
        self.alarm_sources = [dict(a) for a in conf.get("alarm_sources", [])]
        self.switches = [dict(s) for s in conf.get("switches", [])]
        self.media = dict(conf.get("media", {}))
        self.config = dict(conf.get("config", {}))
        self.firmware = dict(conf.get("firmware", {}))
        self.clock_offset_s = float(conf.get("clock_offset_s", 0))
        self.max_wait = float(conf.get("max_wait_s", 60))
        self.cond = threading.Condition(self.lock)
        self.subs = {}
        self.backlog = []
        self.streams = {}
        self.ptz_controls = {}
        self.challenges = {}
        self.counter = 0
        self.event_id = 0
        self.uploads = []
        self.talk = []
        self.ptz = []
        self.switch_sets = []
        self.waiting_polls = 0
        self.event_script = [dict(e) for e in conf.get("event_script", [])]
        self.script_started = False
        self.stopping = False
        self.xml = soap.Xml(conf.get("soap_prefix", "ns1"))

    def ports(self):
        p = {self.https_port, 443, self.http_port}
        p.add(self.signalling_port if self.signalling_port else 443)
        return sorted(p)

    def now_us(self):
        return int((time.time() + self.clock_offset_s) * 1000000)

    def next_id(self, stem):
        with self.lock:
            self.counter += 1
            return "%s%d-%s" % (stem, self.counter, secrets.token_hex(4))

    # ---- information page

    def info_page(self):
        i = self.info
        lines = []
        omit = set(i.get("omit", []))

        def add(key, value):
            if value is not None and key not in omit:
                lines.append("%s: %s" % (key, value))
        add("system.productname", i.get("productname", "Halvex Simulated %s" % self.model))
        add("system.details.version", i.get("version", "7.4.2"))
        add("system.details.serial", i.get("serial", "SIM%s" % self.address.replace(".", "")))
        add("system.details.manufacturer", i.get("manufacturer", "halvex"))
        add("system.details.family", i.get("family", "camera"))
        add("system.details.model", i.get("model", self.model.replace(" ", "_")))
        add("system.interface.httpsPort", i.get("https_port", self.https_port))
        add(i.get("stream_port_key", "system.interface.streamPort"), i.get("stream_port", self.stream_port))
        if self.registered:
            srv = self.sim.servers[self.registered["server"]]
            add("system.registration.deviceId", self.registered["device_id"])
            add("system.registration.server", srv.address if srv.http_port == 80
                else "%s:%d" % (srv.address, srv.http_port))
        for k, v in i.get("extra", {}).items():
            add(k, v)
        end = i.get("line_end", "\r\n")
        return "".join(line + end for line in lines)

    # ---- HTTP dispatch

    def handle_http(self, h):
        path = h.url.path
        routes = {
            ("GET", "/info"): self.http_info,
            ("GET", "/device/time"): self.http_login,
            ("GET", "/tokens/identity"): self.http_identity,
            ("POST", "/tokens/local"): self.http_token_login,
            ("GET", "/Logout"): self.http_logout,
            ("POST", "/device_ws/"): self.http_soap,
            ("GET", "/setup/dynamic.cgi"): self.http_export_config,
            ("POST", "/setup/cfgupload.cgi"): self.http_upload_config,
            ("POST", "/device/upgrade"): self.http_firmware_raw,
            ("POST", "/setup/upgrade.cgi"): self.http_firmware_multipart,
        }
        fn = routes.get((h.command, path))
        if fn is None:
            h.reply(404, "Not Found")
            return
        plain_ok = fn in (self.http_info, self.http_export_config, self.http_firmware_multipart)
        if not h.tls and not plain_ok:
            h.reply(403, "HTTPS required")
            return
        if path != "/device_ws/" and self.stall_request(h, path):
            return
        fn(h)

    def http_info(self, h):
        # A slow information page (the firmware upgrade's probe waits for it).
        delay = float(self.faults.get("info_delay_s", 0))
        if delay > 0:
            time.sleep(delay)
        if self.faults.get("info") == "drop" or (h.tls and self.faults.get("info") == "http_only"):
            h.drop()
            return
        h.reply(200, self.info_page())

    def http_login(self, h):
        delay = float(self.faults.get("login_delay_s", 0))
        if delay > 0:
            time.sleep(delay)
        user, ok = self.check_basic(h)
        h.log["auth_user"] = user
        if not ok:
            h.reply(401, "not_authorized")
            return
        token = self.new_session(user=user, identity_ok=self.identity != "required")
        h.reply(200, soap.format_datetime(time.time() + self.clock_offset_s),
                headers=[("Set-Cookie", "%s=%s; Path=/; HttpOnly" % (SESSION_COOKIE, token))])

    def http_identity(self, h):
        q = urllib.parse.parse_qs(h.url.query)
        app_id = (q.get("app_id") or [""])[0]
        answer = (q.get("app_id_response") or [None])[0]
        token, sess = self.session_of(h, SESSION_COOKIE)
        h.log["session_ok"] = sess is not None
        user = None
        if sess is None:
            user, ok = self.check_basic(h)
            h.log["auth_user"] = user
            if not ok:
                h.reply(401, "not_authorized")
                return
        else:
            user = sess.get("user")
        if self.identity == "not_found" or (self.app_id and app_id != self.app_id):
            h.reply(404, "Not Found")
            return
        if self.identity != "required":
            h.reply(200, "identity not required")
            return
        key = ("session", token) if sess is not None else ("basic", user)
        if answer is None:
            challenge = base64.b64encode(os.urandom(32)).decode("ascii")
            with self.lock:
                self.challenges[key] = challenge
            h.reply(200, "challenge", headers=[("X-app-id-challenge", challenge)])
            return
        with self.lock:
            challenge = self.challenges.pop(key, None)
        expected = framing.identity_answer(self.identity_key, challenge) if challenge and self.identity_key else None
        good = expected is not None and answer == expected and not self.faults.get("identity_reject")
        h.log["identity_ok"] = good
        if not good:
            h.reply(403, "identity refused")
            return
        if sess is not None:
            with self.lock:
                self.sessions.pop(token, None)
        new = self.new_session(user=user, identity_ok=True)
        h.reply(200, "identity accepted",
                headers=[("Set-Cookie", "%s=%s; Path=/; HttpOnly" % (SESSION_COOKIE, new))])

    def http_token_login(self, h):
        body = h.body.decode("utf-8", errors="replace")
        ok = False
        if self.registered:
            srv = self.sim.servers[self.registered["server"]]
            ok = srv.token_valid(body, self.registered["device_id"])
        if self.faults.get("reject_login"):
            ok = False
        h.log["token_ok"] = ok
        if not ok:
            h.reply(401, "not_authorized")
            return
        token = self.new_session(user="token", identity_ok=True)
        h.reply(200, "ok", headers=[("Set-Cookie", "%s=%s; Path=/; HttpOnly" % (SESSION_COOKIE, token))])

    def http_logout(self, h):
        token, sess = self.session_of(h, SESSION_COOKIE)
        h.log["session_ok"] = sess is not None
        if sess is not None:
            with self.lock:
                self.sessions.pop(token, None)
        h.reply(200, "ok")

    # ---- configuration and firmware

    def http_export_config(self, h):
        if h.url.query != "cmd=exportcfg":
            h.reply(404, "Not Found")
            return
        user, ok = self.check_basic(h)
        h.log["auth_user"] = user
        if not ok:
            h.reply(401, "not_authorized")
            return
        if self.faults.get("config_export_status"):
            h.reply(int(self.faults["config_export_status"]), "refused")
            return
        with self.lock:
            cfg = dict(self.config)
        text = cfg.get("text", "<config><device name=\"%s\"/></config>\n" % self.name)
        chash = cfg.get("hash", "cfg-0001")
        where = cfg.get("hash_in", "header")
        headers = []
        raw_lines = []
        if where == "header":
            headers.append(("x-hash", chash))
        elif where == "body":
            text = "Configuration id: %s\r\n%s" % (chash, text)
        elif where == "raw":
            raw_lines.append(cfg.get("header_line", "x-hash: %s" % chash))
        if cfg.get("export_session", True):
            # The export opens a session, as a real device does; the client logs it out.
            token = self.new_session(user=user, identity_ok=True, export=True)
            cookie = "%s=%s; Path=/; HttpOnly" % (SESSION_COOKIE, token)
            if where == "raw":
                # Right after the raw line, so a hash read past that line's end would take it.
                raw_lines.append("Set-Cookie: " + cookie)
            else:
                headers.append(("Set-Cookie", cookie))
        h.reply(200, text, content_type="application/octet-stream", headers=headers, raw_headers=raw_lines)

    def _record_upload(self, h, kind, expected_type):
        user, ok = self.check_basic(h)
        h.log["auth_user"] = user
        if not ok:
            h.reply(401, "not_authorized")
            return None
        body = h.body
        rec = {"kind": kind, "path": h.url.path, "tls": h.tls, "size": len(body),
               "sha256": hashlib.sha256(body).hexdigest(), "content_type": h.headers.get("Content-Type"),
               "expect": h.headers.get("Expect"), "problems": []}
        if expected_type == "multipart":
            parts, problems = parse_multipart(h.headers.get("Content-Type"), body)
            rec["problems"] += problems
            rec["parts"] = [{k: v for k, v in p.items() if k != "data"} for p in parts]
            if parts:
                rec["file_size"] = parts[0]["size"]
                rec["file_sha256"] = parts[0]["sha256"]
                rec["file_name"] = parts[0]["filename"]
                rec["_data"] = parts[0]["data"]
            else:
                rec["problems"].append("no part in the form")
        else:
            rec["file_size"] = len(body)
            rec["file_sha256"] = rec["sha256"]
            rec["_data"] = body
        with self.lock:
            self.uploads.append(rec)
        h.log["upload"] = {k: v for k, v in rec.items() if not k.startswith("_")}
        return rec

    def http_upload_config(self, h):
        rec = self._record_upload(h, "config", "multipart")
        if rec is None:
            return
        reply = self.faults.get("config_upload_reply", "ok")
        if reply == "ok" and rec.get("_data") is not None:
            data = rec["_data"]
            new_hash = hashlib.sha1(data).hexdigest()[:16]
            with self.lock:
                self.config["text"] = data.decode("utf-8", errors="replace")
                self.config["hash"] = new_hash
            self.queue_events([{"name": "system.confighash", "source": "system", "value": new_hash}])
            h.reply(200, '{"result": true, "message": "configuration uploaded correctly"}')
        elif reply == "ok":
            h.reply(200, '{"result": false, "message": "no file"}')
        else:
            h.reply(200, self._literal_body(str(reply)))

    def _literal_body(self, text):
        # `reply_latin1`: a literal reply body goes out one byte per character (Latin-1),
        # so a test can send bytes that are not UTF-8.
        return text.encode("latin-1") if self.faults.get("reply_latin1") else text

    FIRMWARE_REPLIES = {
        "ok": '{"success": true}',
        "refused": '{"success": false, "message": "Error: upgrade refused"}',
        "unauthorized": '{"success": false, "message": "Not_Authorized"}',
        "invalid": '{"success": false, "message": "invalid image"}',
        "too_large": '{"success": false, "code": 413}',
        "task": '{"task": "upgrade scheduled"}',
    }

    def _firmware_reply(self, h):
        mode = self.faults.get("firmware_reply", self.firmware.get("reply", "ok"))
        if mode == "http401":
            h.reply(401, "not_authorized")
        else:
            status = int(self.faults.get("firmware_status", 200))
            # `firmware_head_first`: the reply's status line and headers go out first, then
            # the unread rest of the body is read and dropped, then the reply's body follows.
            early = h.discard_unread_body if self.faults.get("firmware_head_first") else None
            body = self.FIRMWARE_REPLIES.get(mode) or self._literal_body(str(mode))
            h.reply(status, body, before_body=early)
        # A device that stopped reading early has answered; what the client still sends
        # is read and thrown away, so the client sees the answer rather than a reset.
        h.discard_unread_body()

    FIRMWARE_PATHS = ("/device/upgrade", "/setup/upgrade.cgi")

    def body_read_limit(self, h):
        # `firmware_read_limit`: the device reads that many bytes of an upgrade, then answers.
        limit = self.faults.get("firmware_read_limit")
        if limit is None or h.url.path not in self.FIRMWARE_PATHS:
            return None
        return int(limit)

    def http_firmware_raw(self, h):
        if self._record_upload(h, "firmware", "raw") is not None:
            self._firmware_reply(h)

    def http_firmware_multipart(self, h):
        if self._record_upload(h, "firmware", "multipart") is not None:
            self._firmware_reply(h)

    # ---- events

    def _apply_event(self, ev):
        name = ev.get("name")
        value = ev.get("value")
        if name == "alarm.state":
            for a in self.alarm_sources:
                if a.get("id") == ev.get("source"):
                    a["state"] = value
        elif name == "switch.state":
            for s in self.switches:
                if s.get("id") == ev.get("source") and value in ("on", "off"):
                    s["state"] = value
        elif name == "system.confighash" and value is not None:
            self.config["hash"] = value

    def queue_events(self, events, backlog=False):
        """Hands events to the subscriptions whose prefixes match. With
        backlog, events that no subscription takes wait for the next one."""
        with self.cond:
            for ev in events:
                ev = dict(ev)
                self.event_id += 1
                ev.setdefault("id", self.event_id)
                ev.setdefault("ticks", self.now_us())
                if ev.pop("apply", True):
                    self._apply_event(ev)
                delivered = False
                for sub in self.subs.values():
                    if any(ev.get("name", "").startswith(p) for p in sub.prefixes):
                        sub.queue.append(ev)
                        delivered = True
                if not delivered and backlog:
                    self.backlog.append(ev)
            self.cond.notify_all()

    def subscribe(self, prefixes):
        sid = self.next_id("sub")
        with self.cond:
            sub = Subscription(sid, prefixes)
            keep = []
            for ev in self.backlog:
                (sub.queue if any(ev.get("name", "").startswith(p) for p in prefixes) else keep).append(ev)
            self.backlog = keep
            self.subs[sid] = sub
            start_script = self.event_script and not self.script_started
            self.script_started = True
        if start_script:
            threading.Thread(target=self._run_event_script, daemon=True).start()
        return sid

    def _run_event_script(self):
        """Queues the scenario's scripted events, each `at_s` seconds after the first
        subscription (the demo's alarm and switch changes)."""
        start = time.monotonic()
        for step in sorted(self.event_script, key=lambda e: float(e.get("at_s", 0))):
            while not self.stopping and time.monotonic() - start < float(step.get("at_s", 0)):
                time.sleep(0.05)
            if self.stopping:
                return
            self.queue_events([{k: v for k, v in step.items() if k != "at_s"}], backlog=True)

    def wait_events(self, sub, timeout, h):
        never = bool(self.faults.get("events_never_answer"))
        deadline = time.monotonic() + max(0.0, min(timeout, self.max_wait))
        with self.cond:
            self.waiting_polls += 1
            try:
                return self._wait_events_locked(sub, deadline, never, h)
            finally:
                self.waiting_polls -= 1

    def _wait_events_locked(self, sub, deadline, never, h):
        while True:
            if self.stopping:
                return []
            if sub.queue and not never:
                break
            remaining = 0.25 if never else deadline - time.monotonic()
            if remaining <= 0:
                break
            self.cond.wait(min(remaining, 0.25))
            if h.client_gone():
                return None
        events, sub.queue = sub.queue, []
        return events

    # ---- SOAP

    def http_soap(self, h):
        x = self.xml
        action = (h.headers.get("SOAPAction") or "").strip().strip('"')
        h.log["soap_action"] = action
        try:
            op, req = soap.parse_request(h.body)
        except soap.SoapError as e:
            h.reply(500, x.fault(e.code, e.text), content_type="text/xml; charset=utf-8")
            return
        h.log["soap_op"] = op
        h.log["soap"] = soap.simplify(req)
        token, sess = self.session_of(h, SESSION_COOKIE)
        h.log["session_ok"] = bool(sess and sess.get("identity_ok"))
        if sess is None or not sess.get("identity_ok"):
            h.reply(401, "not_authorized")
            return
        if action != soap.soap_action(op):
            h.reply(500, x.fault("Client", "SOAPAction %r does not name %s" % (action, op)),
                    content_type="text/xml; charset=utf-8")
            return
        inject = self.faults.get("soap", {}).get(op) or self._counted_soap_fault(op)
        if inject == "http500":
            h.reply(500, "Internal Server Error")
            return
        if inject == "fault":
            h.reply(500, x.fault("Server", "injected fault on %s" % op), content_type="text/xml; charset=utf-8")
            return
        if inject == "malformed":
            h.reply(200, x.envelope("<%s:%sResponse><unclosed>" % (x.p, op))[:-30],
                    content_type="text/xml; charset=utf-8")
            return
        if inject == "drop":
            h.drop()
            return
        if inject == "hang":
            while not self.stopping and not h.client_gone():
                time.sleep(0.2)
            h.drop()
            return
        if self.stall_request(h, op):
            return
        fn = getattr(self, "op_" + op, None)
        if fn is None:
            h.reply(500, x.fault("Client", "operation %s is not supported by this device" % op),
                    content_type="text/xml; charset=utf-8")
            return
        try:
            content = fn(req, h)
        except soap.SoapError as e:
            h.reply(500, x.fault(e.code, e.text), content_type="text/xml; charset=utf-8")
            return
        if content is None:  # client went away during a long poll
            h.drop()
            return
        if inject == "no_result":
            content = ""
        h.reply(200, x.envelope(x.el(op + "Response", content)), content_type="text/xml; charset=utf-8")

    def _counted_soap_fault(self, op):
        """The `soap_after` fault: {"<Op>": {"after": N, "count": M, "kind": K}} answers the
        op's next N calls normally, then gives M calls the fault K (any `soap` fault kind,
        "fault" by default), then answers normally again. The entry counts down in place."""
        with self.lock:
            entry = self.faults.get("soap_after", {}).get(op)
            if not entry:
                return None
            if int(entry.get("after", 0)) > 0:
                entry["after"] = int(entry["after"]) - 1
                return None
            if int(entry.get("count", 1)) <= 0:
                return None
            entry["count"] = int(entry.get("count", 1)) - 1
            return entry.get("kind", "fault")

    def _timestamp(self, name, ticks):
        x = self.xml
        return x.el(name, x.t("tm", soap.format_datetime(ticks // 1000000)) + x.t("ticks", ticks))

    def op_GetTime(self, req, h):
        return self._timestamp("GetTimeResult", self.now_us())

    def _channel_xml(self, ch, tag="ChannelDetails"):
        x = self.xml
        parts = [x.t("id", ch["id"]), x.t("name", ch.get("name", "")),
                 x.t("channelState", ch.get("state", "online")), x.t("ptzDomeId", ch.get("ptz_dome_id", ""))]
        assoc = ch.get("assoc_ids")
        parts.append(x.strings("assocIds", assoc) if assoc is not None else x.el("assocIds", None))
        vids = "".join(x.el("VideoDetails", x.t("encoderId", v["encoder_id"]) + x.t("codec", v.get("codec", "h264"))
                                         + x.t("codecPrvData", "") + x.t("profile", v.get("profile", "main"))
                                         + x.num("resolutionHint", int(v.get("resolution_hint", 0)))
                                         + x.num("estBPS", float(v.get("est_bps", 2000000)))
                                         + x.num("width", int(v.get("width", 640)))
                                         + x.num("height", int(v.get("height", 360)))
                                         + x.num("fps", float(v.get("fps", 25))))
                       for v in ch.get("video", []))
        parts.append(x.el("video", vids) if "video" in ch else x.el("video", None))
        auds = "".join(x.el("AudioDetails", x.t("encoderId", a["encoder_id"]) + x.t("codec", a.get("codec", "g711"))
                                         + x.t("codecPrvData", "") + x.num("estBPS", float(a.get("est_bps", 64000)))
                                         + x.num("channels", int(a.get("channels", 1)))
                                         + x.num("sampBits", int(a.get("samp_bits", 16)))
                                         + x.num("sampRate", int(a.get("samp_rate", 8000))))
                       for a in ch.get("audio", []))
        parts.append(x.el("audio", auds) if "audio" in ch else x.el("audio", None))
        if "data" in ch:
            parts.append(x.el("data", "".join(x.el("DataDetails", x.t("encoderId", d["encoder_id"])
                                                   + x.t("codec", d.get("codec", "ov3")))
                                              for d in ch["data"])))
        return x.el(tag, "".join(parts))

    def _channel(self, cid):
        for ch in self.channels:
            if ch["id"] == cid:
                return ch
        return None

    def op_GetAllChannelDetails(self, req, h):
        return self.xml.el("GetAllChannelDetailsResult", "".join(self._channel_xml(c) for c in self.channels))

    def op_GetChannelDetails(self, req, h):
        ch = self._channel(soap.require_text(req, "id"))
        if ch is None:
            raise soap.SoapError("Client", "unknown channel")
        return self._channel_xml(ch, "GetChannelDetailsResult")

    def op_GetAudioOutputs(self, req, h):
        x = self.xml
        items = "".join(x.el("AudioOutput", x.t("id", o["id"]) + x.t("type", o.get("type", "speaker"))
                             + x.t("audioOutputDeviceId", o.get("device_id", self.name))
                             + x.t("audioOutputDeviceAddress", self.address)
                             + x.t("name", o.get("name", o["id"])) + x.t("state", o.get("state", "idle"))
                             + x.t("codec", o.get("codec", "g711u")) + x.num("channels", int(o.get("channels", 1)))
                             + x.num("samplesPerSecond", int(o.get("samples_per_second", 8000)))
                             + x.num("bitsPerSample", int(o.get("bits_per_sample", 8))))
                        for o in self.audio_outputs)
        return x.el("GetAudioOutputsResult", items)

    def op_GetChannelSectorDetails(self, req, h):
        x = self.xml
        ch = self._channel(soap.require_text(req, "id"))
        if ch is None:
            raise soap.SoapError("Client", "unknown channel")
        items = "".join(x.el("SectorDetails", x.t("id", s["id"]) + x.t("name", s.get("name", s["id"]))
                             + x.t("type", s.get("type", "normal")))
                        for s in ch.get("sectors", []))
        return x.el("GetChannelSectorDetailsResult", items)

    def _request_streams(self, req, export=False):
        rs = soap.child(req, "requestStreams")
        if rs is None:
            raise soap.SoapError("Client", "missing requestStreams")
        plan = {"video": None, "audio": None, "data": None}
        for item in rs:
            if soap.local(item.tag) != "RequestStream":
                continue
            mtype = soap.require_text(item, "type")
            mid = soap.require_text(item, "mediaId")
            sid = soap.require_text(item, "sourceId")
            ch = self._channel(mid)
            if ch is None:
                raise soap.SoapError("Client", "unknown channel %r" % mid)
            if mtype not in ("video", "audio", "data"):
                raise soap.SoapError("Client", "unsupported media type %r" % mtype)
            lists = {"video": ch.get("video", []), "audio": ch.get("audio", []), "data": ch.get("data", [])}
            enc = next((e for e in lists[mtype] if e["encoder_id"] == sid), None)
            if enc is None and export and mtype == "video":
                if any(s["id"] == sid for s in ch.get("sectors", [])) and lists["video"]:
                    enc = lists["video"][0]
            if enc is None:
                raise soap.SoapError("Client", "unknown source %r of channel %r" % (sid, mid))
            if plan[mtype] is not None:
                raise soap.SoapError("Client", "two %s streams requested" % mtype)
            plan[mtype] = enc
        if plan["video"] is None and plan["audio"] is None and plan["data"] is None:
            raise soap.SoapError("Client", "no stream requested")
        return plan

    def op_CreateLiveRequest(self, req, h):
        plan = self._request_streams(req)
        ft = soap.require_text(req, "frameTypes")
        if ft not in ("i_frame", "i_p_frame", "all", "0", "1", "2"):
            raise soap.SoapError("Client", "bad frameTypes %r" % ft)
        path = "/media/live/" + self.next_id("l")
        with self.lock:
            self.streams[path] = media.StreamPlan("live", **plan)
        return self.xml.t("CreateLiveRequestResult", path)

    def op_CreateExportRequest(self, req, h):
        plan = self._request_streams(req, export=True)
        start = soap.parse_datetime(soap.require_text(req, "startTime"))
        end = soap.parse_datetime(soap.require_text(req, "endTime"))
        if end < start:
            raise soap.SoapError("Client", "export ends before it starts")
        self._export_extras(plan, soap.child(req, "requestStreams"))
        with self.lock:
            recorded = self.media.get("export_video")
        if recorded and plan["video"] is not None:
            # The recording was made with another codec or size than the live encoder's.
            plan["video"] = dict(plan["video"], **recorded)
        path = "/media/export/" + self.next_id("e")
        with self.lock:
            self.streams[path] = media.StreamPlan("export", start_s=start, end_s=end, **plan)
        return self.xml.t("CreateExportRequestResult", path)

    def _export_extras(self, plan, streams):
        """`media.export_audio` / `media.export_metadata`: the export carries audio and
        metadata packets of the video channel although only video was asked for (the
        channel's first audio or data encoder, else a G.711 or "ov3" one)."""
        with self.lock:
            want = {"audio": bool(self.media.get("export_audio")), "data": bool(self.media.get("export_metadata"))}
        defaults = {"audio": {"encoder_id": "export.audio", "codec": "g711", "channels": 1, "samp_rate": 8000},
                    "data": {"encoder_id": "export.data", "codec": "ov3"}}
        mid = None
        for item in streams if streams is not None else []:
            if soap.local(item.tag) == "RequestStream" and soap.require_text(item, "type") == "video":
                mid = soap.require_text(item, "mediaId")
        ch = self._channel(mid) if mid is not None else None
        for kind, on in want.items():
            if on and plan[kind] is None:
                encoders = (ch or {}).get(kind, [])
                plan[kind] = dict(encoders[0]) if encoders else dict(defaults[kind])

    def op_CreateAudioOutputStream(self, req, h):
        ids = soap.strings(req, "initialAudioOutputIds")
        if ids is None:
            raise soap.SoapError("Client", "missing initialAudioOutputIds")
        known = {o["id"] for o in self.audio_outputs}
        bad = [i for i in ids if i not in known]
        if bad:
            raise soap.SoapError("Client", "unknown audio outputs %r" % bad)
        path = "/media/talk/" + self.next_id("t")
        with self.lock:
            self.streams[path] = media.StreamPlan("talk")
        return self.xml.t("CreateAudioOutputStreamResult", path)

    def op_PTZTakeControl(self, req, h):
        dome = soap.require_text(req, "ptzDomeId")
        if not any(c.get("ptz_dome_id") == dome and dome for c in self.channels):
            raise soap.SoapError("Client", "unknown PTZ dome %r" % dome)
        cid = self.next_id("ptz")
        with self.lock:
            self.ptz_controls = {k: v for k, v in self.ptz_controls.items() if v != dome}
            self.ptz_controls[cid] = dome
        return self.xml.t("PTZTakeControlResult", cid)

    def _ptz_check(self, req):
        cid = soap.require_text(req, "ptzControlId")
        with self.lock:
            if cid not in self.ptz_controls:
                raise soap.SoapError("Client", "PTZ control id not valid")
        return cid

    def op_PTZMove(self, req, h):
        cid = self._ptz_check(req)
        move = {"op": "PTZMove", "ptzControlId": cid}
        for k in ("pan", "tilt", "zoom", "focus", "iris", "duration"):
            move[k] = soap.number(req, k)
        move["bNudge"] = soap.boolean(req, "bNudge")
        with self.lock:
            self.ptz.append(move)
        return ""

    def op_PTZGotoPreset(self, req, h):
        cid = self._ptz_check(req)
        with self.lock:
            self.ptz.append({"op": "PTZGotoPreset", "ptzControlId": cid,
                             "presetId": soap.require_text(req, "presetId")})
        return ""

    def op_Subscribe(self, req, h):
        prefixes = soap.strings(req, "eventPrefixes")
        soap.number(req, "timeoutSeconds")
        return self.xml.t("SubscribeResult", self.subscribe(prefixes or []))

    def _event_xml(self, ev):
        x = self.xml
        value = ev.get("value")
        if value is None:
            vx = x.nil("value")
        else:
            vtype = ev.get("value_type", "string")
            kinds = {"string": "GenericString", "bool": "GenericBoolean", "int": "GenericInt32",
                     "long": "GenericInt64", "double": "GenericDouble"}
            if isinstance(value, bool):
                value = "true" if value else "false"
            vx = x.typed("value", kinds.get(vtype, "GenericString"), x.t("value", value))
        return x.el("Event", self._timestamp("timestamp", int(ev["ticks"])) + x.num("id", int(ev["id"]))
                    + x.t("type", ev.get("type", "notify")) + x.t("name", ev.get("name", "")) + vx
                    + x.t("source", ev.get("source", "")) + x.el("info", None))

    def op_GetWaitingEvents(self, req, h):
        sid = soap.require_text(req, "subscriptionId")
        timeout = soap.number(req, "timeoutSeconds")
        with self.lock:
            sub = self.subs.get(sid)
        if sub is None:
            raise soap.SoapError("Client", "unknown subscription")
        events = self.wait_events(sub, timeout, h)
        if events is None:
            return None
        h.log["events"] = len(events)
        return self.xml.el("GetWaitingEventsResult", "".join(self._event_xml(e) for e in events))

    def op_GetAlarmSources(self, req, h):
        x = self.xml
        with self.lock:
            srcs = [dict(a) for a in self.alarm_sources]
        items = "".join(x.el("AlarmSource", x.t("id", a["id"]) + x.t("type", a.get("type", "physical"))
                             + x.t("name", a.get("name", a["id"]))
                             + (x.strings("assocIds", a["assoc_ids"]) if a.get("assoc_ids") is not None
                                else x.el("assocIds", None))
                             + x.t("state", a.get("state", "off")) + x.t("extState", a.get("ext_state", "")))
                        for a in srcs)
        return x.el("GetAlarmSourcesResult", items)

    def op_GetSwitches(self, req, h):
        x = self.xml
        with self.lock:
            sws = [dict(s) for s in self.switches]
        items = "".join(x.el("Switch", x.t("id", s["id"]) + x.t("type", s.get("type", "relay"))
                             + x.t("switchDeviceId", self.name) + x.t("switchDeviceAddress", self.address)
                             + x.t("name", s.get("name", s["id"])) + x.t("state", s.get("state", "off")))
                        for s in sws)
        return x.el("GetSwitchesResult", items)

    def op_SetSwitchState(self, req, h):
        sid = soap.require_text(req, "switchId")
        state = soap.require_text(req, "setState")
        if state not in ("on", "off", "reset"):
            raise soap.SoapError("Client", "bad setState %r" % state)
        with self.lock:
            sw = next((s for s in self.switches if s["id"] == sid), None)
            if sw is None:
                raise soap.SoapError("Client", "unknown switch %r" % sid)
            if sw.get("state") == "disabled":
                raise soap.SoapError("Server", "switch is disabled")
            self.switch_sets.append({"switchId": sid, "setState": state})
        if self.conf.get("switch_events", True):
            self.queue_events([{"name": "switch.state", "source": sid,
                                "value": "off" if state == "reset" else state}])
        return ""

    # ---- snapshot for the control endpoint

    def snapshot(self):
        with self.lock:
            return {
                "name": self.name, "address": self.address, "model": self.model,
                "ports": {"signalling": self.signalling_port, "https": self.https_port,
                          "stream": self.stream_port, "http": self.http_port},
                "faults": self.faults,
                "sessions": len(self.sessions),
                "subscriptions": [{"id": s.id, "prefixes": s.prefixes, "queued": len(s.queue)}
                                  for s in self.subs.values()],
                "backlog": len(self.backlog),
                "waiting_polls": self.waiting_polls,
                "uploads": [{k: v for k, v in u.items() if not k.startswith("_")} for u in self.uploads],
                "talk": [dict(t) for t in self.talk],
                "ptz": list(self.ptz),
                "switch_sets": list(self.switch_sets),
                "switches": [dict(s) for s in self.switches],
                "alarm_sources": [dict(a) for a in self.alarm_sources],
                "config": {k: v for k, v in self.config.items()},
                "streams": {p: s.kind for p, s in self.streams.items()},
            }

    @staticmethod
    def _alarm_source_series(series):
        """Many alarm sources at once: ids `prefix` + first, first + step, ... (count of
        them), each of the given type and state, named after its id."""
        prefix = series.get("prefix", "source.")
        first, step, count = int(series.get("first", 0)), int(series.get("step", 1)), int(series["count"])
        kind, state = series.get("type", "physical"), series.get("state", "off")
        return [{"id": "%s%d" % (prefix, first + i * step), "type": kind, "name": "%s%d" % (prefix, first + i * step),
                 "state": state} for i in range(count)]

    def set_state(self, patch):
        with self.lock:
            for k in ("alarm_sources", "switches", "audio_outputs", "channels"):
                if k in patch:
                    setattr(self, k, [dict(v) for v in patch[k]])
            if "alarm_source_series" in patch:
                self.alarm_sources = self._alarm_source_series(patch["alarm_source_series"])
            for k in ("config", "media", "firmware", "info"):
                if k in patch:
                    _deep_merge(getattr(self, k), patch[k])
            for k in ("identity", "identity_key", "app_id", "registered"):
                if k in patch:
                    setattr(self, k, patch[k])
            if "users" in patch:
                self.users = dict(patch["users"])
            if "clock_offset_s" in patch:
                self.clock_offset_s = float(patch["clock_offset_s"])
            if "max_wait_s" in patch:
                self.max_wait = float(patch["max_wait_s"])
            if patch.get("drop_subscriptions"):
                self.subs = {}
                self.backlog = []

    # ---- stalls: a step that never answers, or answers one byte at a time
    #
    # faults "stall": {STEP: "hang" | "trickle" | {"mode": ..., "after": N, "interval_s": S}}
    # STEP is an HTTP path of the device ("/info", "/device/time", "/tokens/identity",
    # "/tokens/local", ...), a web-service operation ("GetTime", "GetWaitingEvents", ...),
    # "talk_reply" or "talk_read" (the talk-back sink answers, then reads nothing more). The
    # first `after` requests of the step are answered as usual. "hang"
    # holds the request without a byte until the client goes; "trickle" sends the real
    # answer one byte every `interval_s` (0.5 s). The log gets {"stall_begins": STEP} as a
    # stall begins; stalled requests are logged with "stalled": STEP, trickled ones with
    # "trickled": STEP.

    STALL_LIMIT_S = 120  # a stalled request ends by itself after this long

    def stall_spec(self, step):
        """The stall that applies to this request of `step` (counting it), or None."""
        with self.lock:
            spec = (self.faults.get("stall") or {}).get(step)
            if spec is None:
                return None
            if not isinstance(spec, dict):
                spec = {"mode": spec}
                self.faults["stall"][step] = spec
            spec["seen"] = int(spec.get("seen", 0)) + 1
            if spec["seen"] <= int(spec.get("after", 0)):
                return None
            spec = dict(spec)
        # Logged as the stall begins: the stalled request itself is logged when it ends.
        self.sim.log.add({"entity": self.name, "stall_begins": step, "mode": spec.get("mode", "hang")})
        return spec

    def stall_request(self, h, step):
        """Applies a stall to an HTTP request; True when the request was taken over."""
        spec = self.stall_spec(step)
        if spec is None:
            return False
        if spec.get("mode", "hang") == "trickle":
            h.log["trickled"] = step
            h.trickle_s = float(spec.get("interval_s", 0.5))
            return False
        h.log["stalled"] = step
        end = time.monotonic() + self.STALL_LIMIT_S
        while not self.stopping and not h.client_gone() and time.monotonic() < end:
            time.sleep(0.05)
        h.drop()
        return True

    def stall_talk_reply(self, conn, rec):
        """Applies a "talk_reply" stall; True when the connection was taken over."""
        spec = self.stall_spec("talk_reply")
        if spec is None:
            return False
        with self.lock:
            rec["stalled"] = spec.get("mode", "hang")
        reply = media.reply_header(int(self.media.get("talk_reply_bytes", 112))).replace(b"HTTP/1.0", b"HTTP/1.1")
        interval = float(spec.get("interval_s", 0.5))
        trickle = spec.get("mode", "hang") == "trickle"
        end = time.monotonic() + self.STALL_LIMIT_S
        sent = 0
        try:
            while not self.stopping and time.monotonic() < end:
                r, _, _ = select.select([conn], [], [], interval if trickle else 0.05)
                if r and not conn.recv(1024):
                    break  # the client closed
                if trickle and not r:
                    if sent < len(reply):
                        conn.sendall(reply[sent:sent + 1])
                        sent += 1
        except OSError:
            pass
        with self.lock:
            rec["open"] = False
            rec["stall_sent"] = sent
        return True

    TCP_ESTABLISHED = 1

    def stall_talk_read(self, conn, rec):
        """Applies a "talk_read" stall: after its reply the sink reads nothing more, so the
        client's sends fill the connection and block; the connection is held until the
        client closes or shuts it down. True when the connection was taken over."""
        spec = self.stall_spec("talk_read")
        if spec is None:
            return False
        with self.lock:
            rec["stalled"] = "talk_read"
        end = time.monotonic() + self.STALL_LIMIT_S
        try:
            # Unread data hides the client's FIN from recv: the kernel's TCP state shows it.
            while not self.stopping and time.monotonic() < end:
                info = conn.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)
                if info[0] != self.TCP_ESTABLISHED:
                    break
                time.sleep(0.05)
        except OSError:
            pass
        with self.lock:
            rec["open"] = False
        return True

    # ---- media connections

    def handle_media(self, conn, peer, local):
        conn.settimeout(10)
        buf = b""
        while b"\r\n\r\n" not in buf and len(buf) < 8192:
            try:
                chunk = conn.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            buf += chunk
        head = buf.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        lines = head.split("\r\n")
        parts = lines[0].split(" ")
        entry = {"entity": self.name, "peer": "%s:%d" % peer, "local": "%s:%d" % local, "tls": False,
                 "method": parts[0] if parts else "", "path": parts[1] if len(parts) > 1 else "",
                 "version": parts[2] if len(parts) > 2 else "", "request_headers": lines[1:], "media": True}
        path = entry["path"]
        with self.lock:
            plan = self.streams.get(path)
        if parts[0] != "GET" or plan is None:
            entry["status"] = 404
            self.sim.log.add(entry)
            conn.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return
        entry["kind"] = plan.kind
        entry["status"] = 200
        self.sim.log.add(entry)
        if plan.kind == "talk":
            self._talk_sink(conn, entry, lines)
        else:
            self._send_media(conn, plan)

    def _send_media(self, conn, plan):
        reply = self.faults.get("media_reply")
        if reply == "short":
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n"[:58])
        elif reply == "no_octet":
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: video/x-unknown\r\nX-Pad: " + b"p" * 40 + b"\r\n\r\n")
        else:
            conn.sendall(media.reply_header(int(self.media.get("reply_header_bytes", 120))))
        conn.settimeout(float(self.media.get("send_timeout_s", 10)))
        fault = dict(self.faults.get("media", {}))
        sent = 0
        for due, pkt, kind in media.packet_sequence(plan, self.media, self.now_us):
            if self.stopping:
                return
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if fault and sent >= int(fault.get("after", 0)):
                if fault.get("kind") == "empty_frame":
                    # A video frame without payload; the stream goes on behind it.
                    fault = None
                    try:
                        conn.sendall(framing.video_packet(0, self.now_us(), b"", False, 0, 0, "h264"))
                    except OSError:
                        return
                else:
                    self._media_fault(conn, fault, pkt)
                    return
            try:
                conn.sendall(pkt)
            except OSError:
                return
            sent += 1
        # Export done: let the client close first.
        end = time.monotonic() + 5
        while time.monotonic() < end and not self.stopping:
            r, _, _ = select.select([conn], [], [], 0.2)
            if r:
                try:
                    if not conn.recv(1024):
                        return
                except OSError:
                    return

    def _media_fault(self, conn, fault, pkt):
        kind = fault.get("kind")
        try:
            if kind == "drop":
                conn.sendall(pkt[:max(1, len(pkt) // 2)])
            elif kind == "stall":
                while not self.stopping:
                    r, _, _ = select.select([conn], [], [], 0.2)
                    if r and not conn.recv(1024):
                        return
            elif kind == "garbage":
                conn.sendall(b"\xde\xad\xbe\xef" + pkt[4:])
            elif kind == "oversize":
                conn.sendall(framing.packet_header(framing.PT_VIDEO, 1, 0, 3 * 1024 * 1024 + 1, self.now_us(), 0))
            elif kind == "bad_type":
                conn.sendall(framing.packet_header(int(fault.get("type", 4)), 1, 0, 0, self.now_us(), 0))
            elif kind == "short_payload":
                conn.sendall(framing.video_packet(1, self.now_us(), b"\0\0\0\1\x41", False, 0, 0, "h264"))
            elif kind == "audio":
                conn.sendall(framing.audio_packet(1, self.now_us(), b"\xff" * 160, 1, 1, 64000, "g711"))
            elif kind == "oversize_param":
                conn.sendall(framing.params_packet(1, self.now_us(), (b"x" * 257, b"", b"")))
            if fault.get("linger", kind != "drop"):
                time.sleep(float(fault.get("linger_s", 1)))
        except OSError:
            pass

    def _talk_sink(self, conn, entry, lines):
        rec = {"path": entry["path"], "version": entry["version"], "packets": 0, "bytes": 0,
               "sequences": [], "problems": [], "open": True}
        hosts = [ln for ln in lines[1:] if ln.lower().startswith("host:")]
        if entry["version"] != "HTTP/1.1":
            rec["problems"].append("request version %s" % entry["version"])
        if not hosts:
            rec["problems"].append("no Host header")
        with self.lock:
            self.talk.append(rec)
        digest = hashlib.sha256()
        if self.stall_talk_reply(conn, rec):
            return
        reply = self.faults.get("talk_reply")
        if reply == "no_octet":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: audio/basic\r\n".ljust(120, b"x") + b"\r\n\r\n")
        else:
            conn.sendall(media.reply_header(int(self.media.get("talk_reply_bytes", 112))).replace(
                b"HTTP/1.0", b"HTTP/1.1"))
        if self.stall_talk_read(conn, rec):
            return
        conn.settimeout(None)

        def read_exact(n):
            data = b""
            while len(data) < n:
                if self.stopping:
                    return None
                r, _, _ = select.select([conn], [], [], 0.5)
                if not r:
                    continue
                try:
                    chunk = conn.recv(n - len(data))
                except OSError:
                    return None
                if not chunk:
                    return None if not data else data
                data += chunk
            return data
        drop_after = self.faults.get("talk_drop_after")
        try:
            while True:
                if drop_after is not None and rec["packets"] >= int(drop_after):
                    with self.lock:
                        rec["dropped"] = True
                    break
                hdr = read_exact(framing.TALK_HEADER_LEN)
                if hdr is None:
                    break
                fields, problems = framing.check_talk_header(hdr)
                with self.lock:
                    rec["problems"] += ["packet %d: %s" % (rec["packets"] + 1, p) for p in problems]
                if not fields or fields.get("magic") != framing.MAGIC or fields["length"] > 1 << 20:
                    with self.lock:
                        rec["problems"].append("stream abandoned after a bad header")
                    break
                payload = read_exact(fields["length"]) if fields["length"] else b""
                if payload is None or len(payload) != fields["length"]:
                    with self.lock:
                        rec["problems"].append("payload cut short")
                    break
                digest.update(payload)
                with self.lock:
                    rec["packets"] += 1
                    rec["bytes"] += len(payload)
                    if len(rec["sequences"]) < 1000:
                        rec["sequences"].append(fields["seq"])
                    rec["sha256"] = digest.hexdigest()
        finally:
            with self.lock:
                rec["open"] = False


# ---------------------------------------------------------------- servers


class _Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, handler, entity, port):
        self.entity = entity
        self.port = port
        super().__init__(addr, handler)

    def handle_error(self, request, client_address):
        if os.environ.get("DEVSIM_DEBUG"):
            super().handle_error(request, client_address)


class WebHandler(http.server.BaseHTTPRequestHandler):
    """HTTP and HTTPS on one port: a first byte of 0x16 starts TLS."""

    protocol_version = "HTTP/1.1"
    server_version = "HalvexDevsim/1.0"
    sys_version = ""

    def setup(self):
        sock = self.request
        sock.settimeout(10)
        self.tls = False
        self.raw = sock
        first = sock.recv(1, socket.MSG_PEEK)
        if first == b"\x16":
            ent = self.server.entity
            try:
                self.request = ent.tls_context().wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError) as e:
                ent.sim.log.add({"entity": ent.name, "peer": "%s:%d" % self.client_address[:2],
                                 "local": "%s:%d" % (ent.address, self.server.port), "tls": True,
                                 "tls_error": str(e), "certificate": ent.faults.get("certificate", "trusted")})
                raise
            self.tls = True
            self.raw = self.request
        self.request.settimeout(120)
        super().setup()

    def finish(self):
        try:
            super().finish()
        finally:
            if self.tls:
                try:
                    self.request.close()
                except OSError:
                    pass

    def log_message(self, fmt, *args):
        pass

    def _read_body(self):
        te = (self.headers.get("Transfer-Encoding") or "").lower()
        if "chunked" in te:
            out = b""
            while True:
                line = self.rfile.readline(1024)
                size = int(line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return out
                out += self.rfile.read(size)
                self.rfile.readline(16)
                if len(out) > MAX_BODY:
                    raise ValueError("body too large")
        n = int(self.headers.get("Content-Length") or 0)
        if n > MAX_BODY:
            raise ValueError("body too large")
        limit = self.server.entity.body_read_limit(self)
        if limit is not None and limit < n:
            # The entity stops reading early; the rest stays unread until it answers.
            self.log["body_announced"] = n
            self.unread = n - limit
            n = limit
        return self.rfile.read(n) if n else b""

    def discard_unread_body(self, max_seconds=10):
        """Reads and drops what a body_read_limit left unread (after the answer), up to
        the announced length, the client's close or `max_seconds`."""
        left = getattr(self, "unread", 0)
        self.unread = 0
        end = time.time() + max_seconds
        try:
            self.request.settimeout(1)  # a client that sends nothing more ends it too
            while left > 0 and time.time() < end:
                data = self.rfile.read1(min(left, 65536))
                if not data:
                    break
                left -= len(data)
        except (OSError, ValueError):
            pass

    def _dispatch(self):
        self.url = urllib.parse.urlsplit(self.path)
        self.replied = False
        self.logged = False
        ent = self.server.entity
        self.log = {"entity": ent.name, "peer": "%s:%d" % self.client_address[:2],
                    "local": "%s:%d" % (ent.address, self.server.port), "tls": self.tls,
                    "tls_resumed": self.tls and self.request.session_reused,
                    "method": self.command, "path": self.url.path, "query": self.url.query,
                    "headers": {k: self.headers.get(k) for k in
                                ("Content-Type", "SOAPAction", "Expect", "Connection", "User-Agent",
                                 "Accept", "Host", "Transfer-Encoding") if self.headers.get(k) is not None},
                    "has_basic": (self.headers.get("Authorization") or "").startswith("Basic "),
                    "cookies": sorted(parse_cookies(self.headers.get("Cookie")).keys())}
        try:
            self.body = self._read_body()
        except (ValueError, OSError) as e:
            self.log["problem"] = "body: %s" % e
            self.body = b""
            self.reply(400, "bad body")
            return
        self.log["body_len"] = len(self.body)
        self.log["body_sha256"] = hashlib.sha256(self.body).hexdigest()
        try:
            ent.handle_http(self)
        except Exception as e:  # a bug here must not kill the simulator
            self.log["problem"] = "handler error: %r" % e
            if os.environ.get("DEVSIM_DEBUG"):
                import traceback
                traceback.print_exc()
            if not self.replied:
                self.reply(500, "simulator error")
        finally:
            if not self.replied:
                self.log["status"] = "dropped"
            self.commit_log()

    def commit_log(self):
        # Logged before the client can see the answer, so the log keeps the order in
        # which a client made its requests.
        if not self.logged:
            self.logged = True
            self.server.entity.sim.log.add(self.log)

    do_GET = do_POST = do_PUT = do_DELETE = _dispatch

    def reply(self, status, body, content_type="text/plain", headers=(), raw_headers=(), before_body=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.replied = True
        self.log["status"] = status
        self.close_connection = True
        self.commit_log()
        endless = (self.server.entity.faults.get("endless_body") or {}).get(self.url.path)
        if endless:
            self._reply_endless(status, body, content_type, headers, raw_headers, endless)
            return
        if getattr(self, "trickle_s", 0):
            self._reply_trickle(status, body, content_type, headers)
            return
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            for k, v in headers:
                self.send_header(k, v)
            for line in raw_headers:  # written as they stand (no blank after the colon)
                self._headers_buffer.append(("%s\r\n" % line).encode("latin-1"))
            self.end_headers()
            if before_body is not None:
                self.wfile.flush()
                before_body()
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass

    def _reply_endless(self, status, body, content_type, headers, raw_headers, mode):
        """The real answer's status and headers, then its body followed by filler until
        the client closes ("stream": no length; "length": a length of 1 TB announced).
        Bounded: at most ENDLESS_MAX_BYTES or ENDLESS_MAX_SECONDS. The bytes sent are
        logged as an entry with `endless_body` (the path) and `sent`."""
        sent = 0
        filler = b"x" * 65536
        start = time.time()
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            if mode == "length":
                self.send_header("Content-Length", str(1 << 40))
            self.send_header("Connection", "close")
            for k, v in headers:
                self.send_header(k, v)
            for line in raw_headers:
                self._headers_buffer.append(("%s\r\n" % line).encode("latin-1"))
            self.end_headers()
            self.wfile.write(body)
            sent = len(body)
            while sent < ENDLESS_MAX_BYTES and time.time() - start < ENDLESS_MAX_SECONDS:
                self.wfile.write(filler)
                sent += len(filler)
            self.wfile.flush()
        except OSError:
            pass
        ent = self.server.entity
        ent.sim.log.add({"entity": ent.name, "endless_body": self.url.path, "sent": sent, "mode": mode})

    def _reply_trickle(self, status, body, content_type, headers):
        """The whole answer, status line and headers too, one byte every trickle_s
        seconds, until it is sent, the client goes or the stall limit passes."""
        head = ["HTTP/1.1 %d %s" % (status, self.responses.get(status, ("",))[0]),
                "Content-Type: %s" % content_type, "Content-Length: %d" % len(body), "Connection: close"]
        head += ["%s: %s" % (k, v) for k, v in headers]
        data = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body
        ent = self.server.entity
        end = time.monotonic() + ent.STALL_LIMIT_S
        try:
            for i in range(len(data)):
                if ent.stopping or time.monotonic() > end:
                    break
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(self.trickle_s)
        except OSError:
            pass

    def drop(self):
        self.close_connection = True
        if not self.replied:
            self.log["status"] = "dropped"
        self.commit_log()
        try:
            self.raw.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def client_gone(self):
        try:
            r, _, _ = select.select([self.raw], [], [], 0)
        except (OSError, ValueError):
            return True
        if not r:
            return False
        if self.tls:
            return True  # a client sends nothing more after its request
        try:
            return self.raw.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
        except BlockingIOError:
            return False
        except OSError:
            return True


class MediaHandler(socketserver.BaseRequestHandler):
    def handle(self):
        self.server.entity.handle_media(self.request, self.client_address[:2],
                                        (self.server.entity.address, self.server.port))


# ---------------------------------------------------------------- control


def _field_text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    return "" if v is None else str(v)


class ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _send(self, status, obj):
        data = json.dumps(obj, sort_keys=True).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def _send_text(self, status, text, headers):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/x-ndjson")
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def _json_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        return json.loads(raw.decode() or "{}")

    def do_GET(self):
        sim = self.server.sim
        url = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(url.query)
        parts = [p for p in url.path.split("/") if p]
        if parts == ["status"]:
            self._send(200, sim.status())
        elif parts == ["log"]:
            since = int((q.get("since") or ["0"])[0])
            entries, last = sim.log.since(since, (q.get("entity") or [None])[0])
            # Any other query key filters on a top-level field of the entry.
            for k, vals in q.items():
                if k not in ("since", "entity", "format"):
                    entries = [e for e in entries if _field_text(e.get(k)) in vals]
            if (q.get("format") or [""])[0] == "lines":
                text = "".join(json.dumps(e, sort_keys=True) + "\n" for e in entries)
                self._send_text(200, text, {"X-Devsim-Last": str(last)})
            else:
                self._send(200, {"entries": entries, "last": last})
        elif len(parts) == 2 and parts[0] == "devices" and parts[1] in sim.devices:
            self._send(200, sim.devices[parts[1]].snapshot())
        else:
            self._send(404, {"error": "no such resource"})

    def do_POST(self):
        sim = self.server.sim
        parts = [p for p in urllib.parse.urlsplit(self.path).path.split("/") if p]
        try:
            body = self._json_body()
        except ValueError as e:
            self._send(400, {"error": "bad JSON: %s" % e})
            return
        if parts == ["log", "clear"]:
            sim.log.clear()
            self._send(200, {"ok": True})
            return
        if parts == ["shutdown"]:
            self._send(200, {"ok": True})
            threading.Thread(target=sim.stop, daemon=True).start()
            return
        if len(parts) == 3 and parts[0] in ("devices", "servers"):
            table = sim.devices if parts[0] == "devices" else sim.servers
            ent = table.get(parts[1])
            if ent is None:
                self._send(404, {"error": "unknown %s %r" % (parts[0][:-1], parts[1])})
                return
            action = parts[2]
            if action == "faults":
                with ent.lock:
                    if body.pop("clear", False):
                        ent.faults = {}
                    _deep_merge(ent.faults, body)
                    self._send(200, {"faults": ent.faults})
                return
            if action == "expire_sessions":
                with ent.lock:
                    ent.sessions = {}
                self._send(200, {"ok": True})
                return
            if parts[0] == "devices" and action == "expire_ptz":
                with ent.lock:
                    ent.ptz_controls = {}
                self._send(200, {"ok": True})
                return
            if parts[0] == "devices" and action == "events":
                keep = body.pop("backlog", True)
                events = body.get("events", [body] if "name" in body else [])
                ent.queue_events(events, backlog=keep)
                self._send(200, {"queued": len(events)})
                return
            if parts[0] == "devices" and action == "state":
                ent.set_state(body)
                self._send(200, {"ok": True})
                return
        self._send(404, {"error": "no such resource"})


class _ControlServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


# ---------------------------------------------------------------- simulator


def validate_scenario(sc):
    """Raises ValueError naming the first thing a scenario lacks."""
    if not isinstance(sc, dict):
        raise ValueError("scenario: not a JSON object")
    seen_names, seen_addr = set(), set()
    for kind in ("servers", "devices"):
        items = sc.get(kind, [])
        if not isinstance(items, list):
            raise ValueError("scenario: %s is not a list" % kind)
        for n, item in enumerate(items):
            where = "scenario: %s[%d]" % (kind, n)
            for key in ("name", "address"):
                if not isinstance(item.get(key), str) or not item.get(key):
                    raise ValueError("%s lacks %r" % (where, key))
            if item["name"] in seen_names:
                raise ValueError("%s: name %r used twice" % (where, item["name"]))
            if item["address"] in seen_addr:
                raise ValueError("%s: address %s used twice" % (where, item["address"]))
            try:
                socket.inet_aton(item["address"])
            except OSError:
                raise ValueError("%s: address %r is not IPv4" % (where, item["address"]))
            seen_names.add(item["name"])
            seen_addr.add(item["address"])
            if kind == "devices":
                if item.get("identity", "off") not in ("off", "required", "not_found"):
                    raise ValueError("%s: identity must be off, required or not_found" % where)
                if item.get("identity") == "required" and not item.get("identity_key", sc.get("identity_key")):
                    raise ValueError("%s: identity required but no identity_key" % where)
                for c, ch in enumerate(item.get("channels", [])):
                    if not ch.get("id"):
                        raise ValueError("%s: channels[%d] lacks 'id'" % (where, c))
                    for lst in ("video", "audio", "data"):
                        for e in ch.get(lst, []):
                            if not e.get("encoder_id"):
                                raise ValueError("%s: channel %s: %s entry lacks 'encoder_id'"
                                                 % (where, ch["id"], lst))


def tls_resumption_setting(scenario):
    """Whether the TLS servers let clients resume their sessions: the scenario's
    "tls_resumption" (default true), overridden by the environment variable
    DEVSIM_TLS_RESUMPTION ("on"/"1" or "off"/"0"), so one test runs against both."""
    env = os.environ.get("DEVSIM_TLS_RESUMPTION", "").strip().lower()
    if env in ("on", "1", "true"):
        return True
    if env in ("off", "0", "false"):
        return False
    if env:
        raise ValueError("DEVSIM_TLS_RESUMPTION must be on or off, not %r" % env)
    value = scenario.get("tls_resumption", True)
    if not isinstance(value, bool):
        raise ValueError("scenario: tls_resumption must be true or false")
    return value


class Simulator:
    def __init__(self, scenario, workdir, log_path=None):
        validate_scenario(scenario)
        self.scenario = scenario
        self.workdir = workdir
        os.makedirs(workdir, exist_ok=True)
        self.log = RequestLog(log_path)
        self.certs = CertStore(workdir)
        self.tls_resumption = tls_resumption_setting(scenario)
        self.servers = {}
        self.devices = {}
        self._listeners = []
        self._threads = []
        for s in scenario.get("servers", []):
            self.servers[s["name"]] = EnterpriseServer(self, s)
        for d in scenario.get("devices", []):
            dev = Device(self, d)
            if dev.registered and dev.registered.get("server") not in self.servers:
                raise ValueError("device %s names unknown server %r" % (dev.name, dev.registered.get("server")))
            self.devices[d["name"]] = dev
        self.control = None

    def _listen(self, entity, port, handler):
        srv = _Server((entity.address, port), handler, entity, port)
        self._listeners.append(srv)

    def start(self):
        for ent in list(self.servers.values()) + list(self.devices.values()):
            ent.tls_context()  # make the certificate before the first client comes
            for port in ent.ports():
                self._listen(ent, port, WebHandler)
        for dev in self.devices.values():
            if dev.stream_port in dev.ports():
                raise ValueError("device %s: stream port %d is also a web port" % (dev.name, dev.stream_port))
            self._listen(dev, dev.stream_port, MediaHandler)
        ctl = self.scenario.get("control", {})
        self.control = _ControlServer((ctl.get("address", "127.0.0.1"), int(ctl.get("port", 0))), ControlHandler)
        self.control.sim = self
        self._listeners.append(self.control)
        for srv in self._listeners:
            t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
            t.start()
            self._threads.append(t)

    def control_url(self):
        host, port = self.control.server_address[:2]
        return "http://%s:%d" % (host, port)

    def status(self):
        return {"ready": True, "control": self.control_url(), "ca_file": self.certs.ca_file,
                "tls_resumption": self.tls_resumption,
                "devices": {n: {"address": d.address, "signalling_port": d.signalling_port,
                                "https_port": d.https_port, "stream_port": d.stream_port,
                                "model": d.model} for n, d in self.devices.items()},
                "servers": {n: {"address": s.address, "http_port": s.http_port, "https_port": s.https_port}
                            for n, s in self.servers.items()}}

    def stop(self):
        for dev in self.devices.values():
            with dev.cond:
                dev.stopping = True
                dev.cond.notify_all()
        stoppers = [threading.Thread(target=srv.shutdown) for srv in self._listeners]
        for t in stoppers:
            t.start()
        for t in stoppers:
            t.join()
        for srv in self._listeners:
            srv.server_close()
        self._stopped = True


def load_scenario(path):
    with open(path) as f:
        return json.load(f)


def main_loop(sim, ready_out=sys.stdout):
    import signal
    done = threading.Event()

    def on_signal(signum, frame):
        done.set()
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    sim.start()
    ready_out.write("DEVSIM READY control=%s ca=%s\n" % (sim.control_url(), sim.certs.ca_file))
    ready_out.flush()
    while not done.is_set() and not getattr(sim, "_stopped", False):
        done.wait(0.2)
    if not getattr(sim, "_stopped", False):
        sim.stop()
