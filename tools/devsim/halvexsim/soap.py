"""SOAP 1.1 document/literal framing of the device web service.

Requests are read with the standard library's XML parser; replies are
written as literal XML text.
"""

import datetime
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP12_ENV = "http://www.w3.org/2003/05/soap-envelope"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
XSD = "http://www.w3.org/2001/XMLSchema"

# The service namespace URI; the SOAP action of an operation is this URI
# followed directly by the operation name.
SERVICE_NS = "urn:halvex:device_ws"


def soap_action(op):
    return SERVICE_NS + op


class SoapError(Exception):
    """A request the device answers with a SOAP Fault."""

    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
        self.text = text


def local(tag):
    return tag.rsplit("}", 1)[-1]


def ns_of(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


def parse_request(body):
    """Returns (operation name, request element)."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        raise SoapError("Client", "malformed XML: %s" % e)
    if local(root.tag) != "Envelope" or ns_of(root.tag) != SOAP_ENV:
        raise SoapError("VersionMismatch", "not a SOAP 1.1 envelope")
    bodies = [c for c in root if c.tag == "{%s}Body" % SOAP_ENV]
    if len(bodies) != 1:
        raise SoapError("Client", "envelope without one Body")
    for child in root:
        if child.tag == "{%s}Header" % SOAP_ENV:
            for h in child:
                if h.get("{%s}mustUnderstand" % SOAP_ENV) in ("1", "true"):
                    raise SoapError("MustUnderstand", "header %s not understood" % local(h.tag))
    elems = list(bodies[0])
    if not elems:
        raise SoapError("Client", "empty Body")
    req = elems[0]
    if ns_of(req.tag) != SERVICE_NS:
        raise SoapError("Client", "request element in namespace %r" % ns_of(req.tag))
    return local(req.tag), req


def child(elem, name):
    """First child of that local name in the service namespace, or None."""
    for c in elem:
        if c.tag == "{%s}%s" % (SERVICE_NS, name):
            return c
    return None


def text(elem, name, default=None):
    c = child(elem, name)
    if c is None:
        return default
    return c.text or ""


def require_text(elem, name):
    v = text(elem, name)
    if v is None:
        raise SoapError("Client", "missing element %s" % name)
    return v


def number(elem, name, conv=float, required=True):
    v = text(elem, name)
    if v is None:
        if required:
            raise SoapError("Client", "missing element %s" % name)
        return None
    try:
        return conv(v.strip())
    except ValueError:
        raise SoapError("Client", "element %s holds %r" % (name, v))


def boolean(elem, name):
    v = require_text(elem, name).strip()
    if v in ("true", "1"):
        return True
    if v in ("false", "0"):
        return False
    raise SoapError("Client", "element %s holds %r" % (name, v))


def strings(elem, name):
    """Items of an ArrayOfString member: None when the member is absent."""
    c = child(elem, name)
    if c is None:
        return None
    return [s.text or "" for s in c if s.tag == "{%s}string" % SERVICE_NS]


def parse_datetime(value):
    """xsd:dateTime text to seconds since 1970 (UTC)."""
    v = value.strip()
    if v.endswith("Z"):
        v = v[:-1] + "+00:00"
    try:
        dt = datetime.datetime.fromisoformat(v)
    except ValueError:
        raise SoapError("Client", "bad dateTime %r" % value)
    if dt.tzinfo is None:
        dt = dt.replace(tzinfo=datetime.timezone.utc)
    return int(dt.timestamp())


def format_datetime(seconds):
    dt = datetime.datetime.fromtimestamp(int(seconds), tz=datetime.timezone.utc)
    return dt.strftime("%Y-%m-%dT%H:%M:%SZ")


def simplify(elem):
    """A request element as plain data for the request log: leaf elements
    become their text, nil elements None, repeated children lists."""
    kids = list(elem)
    if not kids:
        if elem.get("{%s}nil" % XSI) in ("true", "1"):
            return None
        return elem.text or ""
    out = {}
    for k in kids:
        out.setdefault(local(k.tag), []).append(simplify(k))
    return {k: v[0] if len(v) == 1 else v for k, v in out.items()}


class Xml:
    """Builds reply XML with the service prefix."""

    def __init__(self, prefix="ns1"):
        self.p = prefix

    def el(self, name, content=""):
        if content is None:
            return "<%s:%s/>" % (self.p, name)
        return "<%s:%s>%s</%s:%s>" % (self.p, name, content, self.p, name)

    def t(self, name, value):
        """Element with escaped text."""
        return self.el(name, escape("" if value is None else str(value)))

    def nil(self, name):
        return '<%s:%s xsi:nil="true"/>' % (self.p, name)

    def strings(self, name, items):
        return self.el(name, "".join(self.t("string", s) for s in items))

    def num(self, name, value):
        if isinstance(value, bool):
            return self.t(name, "true" if value else "false")
        if isinstance(value, float):
            return self.t(name, repr(value) if value != int(value) else str(int(value)))
        return self.t(name, int(value))

    def typed(self, name, xsi_type, content):
        return '<%s:%s xsi:type=%s>%s</%s:%s>' % (self.p, name, quoteattr("%s:%s" % (self.p, xsi_type)),
                                                   content, self.p, name)

    def envelope(self, body):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"'
                ' xmlns:xsi="%s" xmlns:xsd="%s" xmlns:%s="%s">'
                '<SOAP-ENV:Body>%s</SOAP-ENV:Body></SOAP-ENV:Envelope>'
                % (SOAP_ENV, XSI, XSD, self.p, SERVICE_NS, body)).encode("utf-8")

    def fault(self, code, string):
        return self.envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:%s</faultcode>"
                             "<faultstring>%s</faultstring></SOAP-ENV:Fault>" % (code, escape(string)))
