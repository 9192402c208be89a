#!/usr/bin/env python3
"""Writes a libFuzzer dictionary for one SOAP reply: the envelope's words and every
element and type name reachable from the reply's root element in the schema files.

    make_dictionary.py ROOT OUTPUT SCHEMA...

ROOT is an element class of the schema (e.g. _ns1__GetWaitingEventsResponse), or
SOAP-ENV:Fault for the fault alone (the envelope words cover it).
"""
import sys

ENVELOPE = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<SOAP-ENV:Envelope', '</SOAP-ENV:Envelope>', '<SOAP-ENV:Header>', '</SOAP-ENV:Header>',
    '<SOAP-ENV:Body>', '</SOAP-ENV:Body>',
    'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"',
    'xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope"',
    'xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"',
    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"',
    'xmlns:xsd="http://www.w3.org/2001/XMLSchema"',
    'xmlns:ns1="urn:halvex:device_ws"', 'xmlns="urn:halvex:device_ws"',
    'xsi:nil="true"', 'xsi:type="', 'id="', 'href="#', 'SOAP-ENV:mustUnderstand="1"',
    '<SOAP-ENV:Fault>', '</SOAP-ENV:Fault>', '<faultcode>', '</faultcode>', '<faultstring>', '</faultstring>',
    '<faultactor>', '<detail>', '</detail>', 'SOAP-ENV:Client', 'SOAP-ENV:Server',
    '<SOAP-ENV:Code>', '</SOAP-ENV:Code>', '<SOAP-ENV:Value>', '</SOAP-ENV:Value>', '<SOAP-ENV:Subcode>',
    '<SOAP-ENV:Reason>', '</SOAP-ENV:Reason>', '<SOAP-ENV:Text xml:lang="en">', '</SOAP-ENV:Text>',
    '<SOAP-ENV:Node>', '<SOAP-ENV:Role>', '<SOAP-ENV:Detail>', 'SOAP-ENV:Sender', 'SOAP-ENV:Receiver',
    '<![CDATA[', ']]>', '<!--', '-->', '&amp;', '&lt;', '&#x', '&#', 'true', 'false', '-1', '2147483648',
    '9223372036854775808', '1e309', 'NaN', 'INF', '2023-11-14T22:13:20Z', '/>',
]


def read_schema(paths):
    """Classes, element classes and enumerations: name -> (base, [(element, xmltype)], [enum words])."""
    classes = {}
    current = None
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for raw in f:
                line = raw.split("#", 1)[0].rstrip()
                if not line.strip():
                    continue
                words = line.split()
                if not raw[0].isspace():
                    current = None
                    if words[0] in ("class", "element"):
                        base = words[4] if len(words) > 4 and words[3] == ":" else None
                        current = words[1]
                        classes[current] = (base, [], [])
                    elif words[0] == "enum":
                        classes[words[1]] = (None, [], words[3:])
                    continue
                if current is not None:
                    classes[current][1].append((words[0], words[-1]))
    return classes


def class_of(xmltype):
    return "ns1__" + xmltype[4:] if xmltype.startswith("ns1:") else None


def reachable(classes, root):
    seen, todo = set(), [root]
    while todo:
        name = todo.pop()
        if name in seen or name not in classes:
            continue
        seen.add(name)
        for element, xmltype in classes[name][1]:
            c = class_of(xmltype)
            if c:
                todo.append(c)
        # Derived types can stand in for their base (xsi:type).
        todo.extend(n for n, (base, _, _) in classes.items() if base == name)
    return seen


def main():
    root, output, schemas = sys.argv[1], sys.argv[2], sys.argv[3:]
    words = list(ENVELOPE)
    if root != "SOAP-ENV:Fault":
        classes = read_schema(schemas)
        if root not in classes:
            sys.exit("make_dictionary: no element class " + root)
        words += ["<ns1:" + root[len("_ns1__"):] + ">", "</ns1:" + root[len("_ns1__"):] + ">"]
        for name in sorted(reachable(classes, root)):
            if not name.startswith("_"):
                words.append("ns1:" + name[len("ns1__"):])  # xsi:type value
            for element, _ in classes[name][1]:
                words += ["<" + element + ">", "</" + element + ">", "<" + element + "/>"]
            words += classes[name][2]
    unique = list(dict.fromkeys(words))
    with open(output, "w", encoding="utf-8") as f:
        for w in unique:
            f.write('"' + w.replace("\\", "\\\\").replace('"', '\\"') + '"\n')


if __name__ == "__main__":
    main()
