#!/usr/bin/env python3
"""Generates the C++ serializers of the device_ws data model from its schema files.

Usage: wsgen.py [options] SCHEMA [SCHEMA ...] OUTDIR

SCHEMA is a schema file or a directory; a directory stands for its device_ws.schema
followed by its other *.schema files in sorted order. All files are read into one
model (a declaration may use a type of another file). Writes into OUTDIR/webservice:
  device_ws_types.h            every declaration: type ids, enumerations, classes,
                               pointer, list and operation serializers
  device_ws_builtin.h          type ids and declarations of the built-in and envelope
                               types (included by webservice/types/ws_runtime.h)
  device_ws_builtin.cpp        the bodies of the engine-converted built-in types and
                               the creation of the built-in objects
  device_ws_classes_<i>.cpp    the schema classes (`class` lines)
  device_ws_messages_<i>.cpp   the message element classes (`element` lines), only
                               when the model has elements
  device_ws_wrappers.cpp       per operation the request pointer PointerTo_ns1__<Op>
                               and the Body wrapper __ns1__<Op> (declared in the
                               types header), only when the model has operations
  device_ws_pointers_<i>.cpp   enumerations, pointer and list serializers
  device_ws_dispatch.cpp       namespace table and the dispatch by id and by name
  device_ws_testsupport.cpp    member tables and helpers for the tests (not in the
                               plug-in)
A file whose content is unchanged is not rewritten, so an edit of the schema
recompiles only what it touches. `--list-outputs` prints, instead of writing, one
line "core FILE" or "test FILE" per output (FILE relative to OUTDIR/webservice).
Standard library only. The built-in types (ids, C++ types, readers and writers,
dispatch and member handling) are the rows of the one table in builtin_types.py.

Generator modules (hook): every file webservice/gen/client_*.py beside this one is
imported in sorted order after the model is parsed. A module defines
    outputs(model) -> list of file names (relative to OUTDIR/webservice) that join
                      the plug-in's core library (sources and headers)
    emit(model, outdir)  writes exactly those files into outdir (OUTDIR/webservice)
and may define test_outputs(model) -> list of test-only file names that emit also
writes (CMake hands them to the tests as WS_CLIENT_TESTSUPPORT). A module may
`import wsgen` for the helpers (Out, cstr, write_if_changed, HEADER_NOTE). A listed
file that emit did not write fails the run; a client_*.py without outputs() and
emit() is not run (a warning says so). The wrappers, the request pointers and the
dispatch are generated here: a module must not define them again.

The model (class Schema), as a module sees it; every list is in a fixed order:
  model.consts        dict NAME -> text (`const`), e.g. "SERVICE_NAMESPACE"
  model.namespaces    list of (prefix, uri, accepted pattern or None)
  model.enums         dict class name -> Enum(name, id, xml, words)
  model.classes       dict class name -> Class, for `class` and `element` lines
  model.class_list()  all classes by type id; types_only() the schema classes;
                      elements() the message element classes (ids 101..288)
  Class: name ("ns1__Timestamp", "_ns1__GetTime"), id, xml ("ns1:GetTime"),
         kind ("class" or "element"), base (class name or None), own (Members
         declared on it), members(model.classes) (inherited ones first), derived
         (Classes deriving from it), result (the result Member of a response
         element, else None), operation (the Operation of an element, else None)
  Member: elem ("ns1:GetTimeResult"), local ("GetTimeResult", the C++ member),
          occurs ("1", "0..1", "1 nil" or "0..n"), xmltype ("xsd:int",
          "ns1:Timestamp", ...), required (occurs is "1" or "1 nil")
  model.operations    list of Operation in the client's order (k = 0, 1, ...):
  Operation: k, name ("GetTime"), request_id, request and response (the two
             element Classes), pointer_id (422 + 4k, PointerTo_ns1__<name>),
             wrapper_id (425 + 4k, struct __ns1__<name> with the one member
             ns1__<name>), schema_index (j of the element ids 101 + 2j)
  model.ctype(xmltype), type_const(xmltype), is_class(xmltype), is_enum(xmltype),
  pointer_name(xmltype), list_name(xmltype): C++ names for member types.
The generated header also defines HALVEX_WS_OPERATIONS(X), expanding X(K, NAME)
for every operation in the client's order.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from builtin_types import BUILTIN_TYPES, ENVELOPE_RECORDS, SCHEMA_TYPES, reserved_ids  # noqa: E402

# ---------------------------------------------------------------------------
# Schema model


class SchemaError(Exception):
    pass


class Member:
    def __init__(self, elem, occurs, xmltype, line):
        self.elem = elem
        self.local = elem.split(":", 1)[1] if ":" in elem else elem
        self.occurs = occurs
        self.xmltype = xmltype
        self.line = line

    @property
    def required(self):
        return self.occurs in ("1", "1 nil")


class Class:
    def __init__(self, name, tid, base, kind, line):
        self.name = name
        self.id = tid
        self.base = base
        self.kind = kind  # "class" or "element"
        self.own = []
        self.line = line
        prefix = "_ns1__" if kind == "element" else "ns1__"
        if not name.startswith(prefix):
            raise SchemaError("line %d: %s must begin with %s" % (line, name, prefix))
        self.xml = "ns1:" + name[len(prefix):]
        self.derived = []
        self.result = None  # the result member of a response element
        self.operation = None  # the operation whose request or response this element is

    def members(self, classes):
        base = classes[self.base].members(classes) if self.base else []
        return base + self.own


class Enum:
    def __init__(self, name, tid, words):
        self.name = name
        self.id = tid
        self.words = words
        self.xml = "ns1:" + name[len("ns1__"):]


class Operation:
    def __init__(self, k, name, request_id, where):
        self.k = k
        self.name = name
        self.request_id = request_id
        self.where = where
        self.pointer_id = 422 + 4 * k
        self.wrapper_id = 425 + 4 * k
        self.request = None
        self.response = None
        self.schema_index = None


# Built-in XSD types that schema members may use (the rows of builtin_types.py).
BUILTINS = SCHEMA_TYPES


class Schema:
    def __init__(self):
        self.consts = {}
        self.namespaces = []  # (prefix, uri, pattern)
        self.enums = {}  # name -> Enum
        self.classes = {}  # name -> Class
        self.pointers = {}  # id -> xmltype
        self.lists = {}  # id -> xmltype
        self.declared_at = {}  # pointer or list id -> "file:line"
        self.operations = []
        self.by_xml = {}  # xml name -> Class or Enum

    # -- names ------------------------------------------------------------
    def pointee_name(self, xmltype):
        if xmltype in BUILTINS:
            name = BUILTINS[xmltype].pointee
            if not name:
                raise SchemaError("no pointer type for %s" % xmltype)
            return name
        return self.type_of(xmltype).name

    def pointer_name(self, xmltype):
        return "PointerTo" + self.pointee_name(xmltype)

    def list_name(self, xmltype):
        if self.list_by_value(xmltype):
            return "std__vectorTemplateOf" + BUILTINS[xmltype].name
        return "std__vectorTemplateOf" + self.pointer_name(xmltype)

    def type_of(self, xmltype):
        t = self.by_xml.get(xmltype)
        if t is None:
            raise SchemaError("unknown type %s" % xmltype)
        return t

    def builtin(self, xmltype):
        """The built-in type of a schema XML type, or None."""
        return BUILTINS.get(xmltype)

    def list_by_value(self, xmltype):
        return xmltype in BUILTINS and BUILTINS[xmltype].list_by_value

    def is_object(self, xmltype):
        """A class, or a built-in object type: written and marked through its own methods."""
        return self.is_class(xmltype) or (xmltype in BUILTINS and BUILTINS[xmltype].obj)

    def is_class(self, xmltype):
        return isinstance(self.by_xml.get(xmltype), Class)

    def is_enum(self, xmltype):
        return isinstance(self.by_xml.get(xmltype), Enum)

    def ctype(self, xmltype):
        if xmltype in BUILTINS:
            return BUILTINS[xmltype].ctype
        return self.type_of(xmltype).name

    def type_const(self, xmltype):
        if xmltype in BUILTINS:
            return BUILTINS[xmltype].type_const
        return "SOAP_TYPE_" + self.type_of(xmltype).name

    def pointer_id(self, xmltype):
        for pid, t in self.pointers.items():
            if t == xmltype:
                return pid
        raise SchemaError("no pointer type declared for %s" % xmltype)

    def list_id(self, xmltype):
        for lid, t in self.lists.items():
            if t == xmltype:
                return lid
        raise SchemaError("no list type declared for %s" % xmltype)

    def class_list(self):
        return sorted(self.classes.values(), key=lambda c: c.id)

    def types_only(self):
        return [c for c in self.class_list() if c.kind == "class"]

    def elements(self):
        return [c for c in self.class_list() if c.kind == "element"]


def schema_files(paths):
    """Expands directories: device_ws.schema first, then the other *.schema sorted."""
    files = []
    for p in paths:
        if os.path.isdir(p):
            names = sorted(n for n in os.listdir(p) if n.endswith(".schema"))
            if "device_ws.schema" in names:
                names.remove("device_ws.schema")
                names.insert(0, "device_ws.schema")
            files += [os.path.join(p, n) for n in names]
        else:
            files.append(p)
    if not files:
        raise SchemaError("no schema file given")
    return files


def parse(paths):
    if isinstance(paths, str):
        paths = [paths]
    s = Schema()
    ids = reserved_ids()

    def claim(tid, what, where):
        if tid in ids:
            raise SchemaError("%s: type id %d of %s is already taken by %s" % (where, tid, what, ids[tid]))
        ids[tid] = what

    def name_xml(t, where):
        if t.xml in s.by_xml:
            raise SchemaError("%s: XML name %s of %s is already taken by %s" % (where, t.xml, t.name, s.by_xml[t.xml].name))
        s.by_xml[t.xml] = t

    for path in schema_files(paths):
        current = None
        with open(path, encoding="utf-8") as f:
            for n, raw in enumerate(f, 1):
                where = "%s:%d" % (os.path.basename(path), n)
                try:
                    current = parse_line(s, raw, n, where, current, claim, name_xml)
                except (IndexError, ValueError):
                    raise SchemaError("%s: malformed declaration" % where)
    validate(s)
    return s


def parse_line(s, raw, n, where, current, claim, name_xml):
    """Reads one line; returns the class that indented member lines now belong to."""
    line = raw.split("#", 1)[0].rstrip()
    if not line.strip():
        return current
    if line[0] in " \t":
        if current is None:
            raise SchemaError("%s: member outside a class" % where)
        tok = line.split()
        if len(tok) < 3:
            raise SchemaError("%s: member needs element, occurs and type" % where)
        occurs = " ".join(tok[1:-1])
        if occurs not in ("1", "0..1", "1 nil", "0..n"):
            raise SchemaError("%s: bad occurs '%s'" % (where, occurs))
        m = Member(tok[0], occurs, tok[-1], n)
        m.where = where
        if any(o.local == m.local for o in current.own):
            raise SchemaError("%s: member %s declared twice" % (where, m.local))
        current.own.append(m)
        return current
    tok = re.findall(r'"[^"]*"|\S+', line)
    kw = tok[0]
    if kw == "const":
        s.consts[tok[1]] = tok[2].strip('"')
    elif kw == "namespace":
        uri = tok[2]
        uri = s.consts[uri] if not uri.startswith('"') else uri.strip('"')
        pattern = tok[3].strip('"') if len(tok) > 3 else None
        s.namespaces.append((tok[1], uri, pattern))
    elif kw == "enum":
        e = Enum(tok[1], int(tok[2]), tok[3:])
        claim(e.id, e.name, where)
        s.enums[e.name] = e
        name_xml(e, where)
    elif kw in ("class", "element"):
        base = tok[4] if len(tok) > 4 and tok[3] == ":" else None
        if kw == "element" and base:
            raise SchemaError("%s: an element class has no base" % where)
        try:
            c = Class(tok[1], int(tok[2]), base, kw, n)
        except SchemaError as e:
            raise SchemaError("%s: %s" % (where, str(e).split(": ", 1)[-1]))
        c.where = where
        claim(c.id, c.name, where)
        if c.name in s.classes:
            raise SchemaError("%s: class %s declared twice" % (where, c.name))
        s.classes[c.name] = c
        name_xml(c, where)
        return c
    elif kw == "pointer":
        pid = int(tok[1])
        claim(pid, "pointer to " + tok[2], where)
        s.pointers[pid] = tok[2]
        s.declared_at[pid] = where
    elif kw == "list":
        lid = int(tok[1])
        claim(lid, "list of " + tok[2], where)
        s.lists[lid] = tok[2]
        s.declared_at[lid] = where
    elif kw == "operation":
        op = Operation(int(tok[1]), tok[2], int(tok[3]), where)
        claim(op.pointer_id, "PointerTo_ns1__" + op.name, where)
        claim(op.wrapper_id, "__ns1__" + op.name, where)
        s.operations.append(op)
    else:
        raise SchemaError("%s: unknown declaration '%s'" % (where, kw))
    return None


def validate(s):
    for c in s.classes.values():
        if c.base:
            if c.base not in s.classes:
                raise SchemaError("%s: unknown base %s" % (c.where, c.base))
            s.classes[c.base].derived.append(c)
        for m in c.own:
            if m.xmltype not in BUILTINS and m.xmltype not in s.by_xml:
                raise SchemaError("%s: unknown type %s" % (m.where, m.xmltype))
            if m.occurs == "1" and s.is_class(m.xmltype):
                raise SchemaError("%s: a class member must be a pointer or a list" % m.where)
            if s.is_class(m.xmltype) and s.type_of(m.xmltype).kind == "element":
                raise SchemaError("%s: a member cannot hold the message element %s" % (m.where, m.xmltype))
            if m.occurs == "0..n" and c.kind == "element":
                raise SchemaError("%s: a message element holds lists only inside a schema class" % m.where)
            try:
                if m.occurs in ("0..1", "1 nil"):
                    s.pointer_id(m.xmltype)
                if m.occurs == "0..n":
                    s.list_id(m.xmltype)
            except SchemaError as e:
                raise SchemaError("%s: %s" % (m.where, e))
            if m.occurs == "0..n":
                if not s.list_by_value(m.xmltype) and not s.is_class(m.xmltype):
                    raise SchemaError("%s: lists hold strings or classes" % m.where)
                s.pointer_id(m.xmltype) if not s.list_by_value(m.xmltype) else None
    for c in s.classes.values():
        c.derived.sort(key=lambda d: d.id)
    for tid, t in sorted(list(s.pointers.items()) + list(s.lists.items())):
        if t not in BUILTINS and t not in s.by_xml:
            raise SchemaError("%s: pointer or list of unknown type %s" % (s.declared_at[tid], t))
    validate_operations(s)


def validate_operations(s):
    """Ties every operation to its two elements and numbers the schema order."""
    if sorted(op.k for op in s.operations) != list(range(len(s.operations))):
        raise SchemaError("operations must be numbered 0 to %d, each once" % (len(s.operations) - 1))
    s.operations.sort(key=lambda op: op.k)
    elements = s.elements()
    for op in s.operations:
        req = s.classes.get("_ns1__" + op.name)
        rsp = s.classes.get("_ns1__" + op.name + "Response")
        if not req or req.kind != "element" or req.id != op.request_id:
            raise SchemaError("%s: operation %s needs the element _ns1__%s with id %d"
                              % (op.where, op.name, op.name, op.request_id))
        if not rsp or rsp.kind != "element" or rsp.id != op.request_id + 1:
            raise SchemaError("%s: operation %s needs the element _ns1__%sResponse with id %d"
                              % (op.where, op.name, op.name, op.request_id + 1))
        if req.operation or rsp.operation:
            raise SchemaError("%s: the elements of %s belong to another operation" % (op.where, op.name))
        op.request, op.response = req, rsp
        req.operation = rsp.operation = op
        if (op.request_id - elements[0].id) % 2:
            raise SchemaError("%s: request id %d of %s is not first of its pair" % (op.where, op.request_id, op.name))
        op.schema_index = (op.request_id - elements[0].id) // 2
    if s.operations:
        loose = [c.name for c in elements if not c.operation]
        if loose:
            raise SchemaError("elements without an operation: %s" % ", ".join(loose))
    for c in elements:
        is_response = c.operation.response is c if c.operation else c.name.endswith("Response")
        if is_response:
            if len(c.own) > 1:
                raise SchemaError("%s: a response holds at most one member, its result" % c.where)
            c.result = c.own[0] if c.own else None


# ---------------------------------------------------------------------------
# Code emission helpers


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Out:
    def __init__(self):
        self.lines = []

    def __call__(self, text=""):
        self.lines.append(text)

    def text(self):
        return "\n".join(self.lines) + "\n"


HEADER_NOTE = "// Generated from the device_ws schema by webservice/gen/wsgen.py. Do not edit.\n"


def emit_header(s):
    o = Out()
    o(HEADER_NOTE.rstrip())
    o("#pragma once")
    o()
    o('#include "webservice/types/ws_runtime.h"')
    o()
    for name, value in s.consts.items():
        o("#define HALVEX_WS_%s %s" % (name, cstr(value)))
    o()
    o("// Type ids.")
    for e in sorted(s.enums.values(), key=lambda e: e.id):
        o("#define SOAP_TYPE_%s %d" % (e.name, e.id))
    for c in s.class_list():
        o("#define SOAP_TYPE_%s %d" % (c.name, c.id))
    for pid, t in sorted(s.pointers.items()):
        o("#define SOAP_TYPE_%s %d" % (s.pointer_name(t), pid))
    for lid, t in sorted(s.lists.items()):
        o("#define SOAP_TYPE_%s %d" % (s.list_name(t), lid))
    for op in s.operations:
        o("#define SOAP_TYPE_PointerTo_ns1__%s %d" % (op.name, 422 + 4 * op.k))
        o("#define SOAP_TYPE___ns1__%s %d" % (op.name, 425 + 4 * op.k))
    o()
    o("// Enumerations.")
    for e in sorted(s.enums.values(), key=lambda e: e.id):
        items = ", ".join("%s__%s = %d" % (e.name, w, i) for i, w in enumerate(e.words))
        o("enum %s : int { %s };" % (e.name, items))
        o("const char* soap_%s2s(struct soap*, enum %s n);" % (e.name, e.name))
        o("int soap_s2%s(struct soap*, const char* s, enum %s* a);" % (e.name, e.name))
        o("int soap_out_%s(struct soap*, const char* tag, int id, const enum %s* a, const char* type);" % (e.name, e.name))
        o("enum %s* soap_in_%s(struct soap*, const char* tag, enum %s* a, const char* type);" % (e.name, e.name, e.name))
    o()
    for c in s.class_list():
        o("class %s;" % c.name)
    o()
    for c in s.class_list():
        emit_class_decl(s, o, c)
    o("// Pointer types.")
    for pid, t in sorted(s.pointers.items()):
        p = s.pointer_name(t)
        ct = s.ctype(t)
        o("int soap_out_%s(struct soap*, const char* tag, int id, %s* const* a, const char* type);" % (p, ct))
        o("%s** soap_in_%s(struct soap*, const char* tag, %s** a, const char* type);" % (ct, p, ct))
    o()
    o("// List types.")
    for lid, t in sorted(s.lists.items()):
        ln = s.list_name(t)
        vt = list_ctype(s, t)
        o("int soap_out_%s(struct soap*, const char* tag, int id, const %s* a, const char* type);" % (ln, vt))
        o("%s* soap_in_%s(struct soap*, const char* tag, %s* a, const char* type);" % (vt, ln, vt))
        o("%s* soap_instantiate_%s(struct soap*, int n, const char* type, const char* arrayType, size_t* size);" % (vt, ln))
        o("%s* soap_new_%s(struct soap*, int n = -1);" % (vt, ln))
        if not s.list_by_value(t):
            o("void soap_serialize_%s(struct soap*, const %s* a);" % (ln, vt))
    o("void soap_container_insert(struct soap*, int st, int tt, void* p, size_t index, const void* q, size_t n);")
    if s.operations:
        emit_operation_decls(s, o)
    return o.text()


def emit_operation_decls(s, o):
    o()
    o("// Operations in the client's order: the request pointer and the Body wrapper.")
    o("#define HALVEX_WS_OPERATION_COUNT %d" % len(s.operations))
    o("#define HALVEX_WS_OPERATIONS(X) \\")
    for op in s.operations:
        o("    X(%d, %s)%s" % (op.k, op.name, " \\" if op is not s.operations[-1] else ""))
    o()
    for op in s.operations:
        n, w, r = op.name, "__ns1__" + op.name, op.request.name
        o("struct %s {" % w)
        o("    %s* ns1__%s;" % (r, n))
        o("};")
        o("int soap_out_PointerTo%s(struct soap*, const char* tag, int id, %s* const* a, const char* type);" % (r, r))
        o("%s** soap_in_PointerTo%s(struct soap*, const char* tag, %s** a, const char* type);" % (r, r, r))
        o("void soap_default_%s(struct soap*, struct %s* a);" % (w, w))
        o("void soap_serialize_%s(struct soap*, const struct %s* a);" % (w, w))
        o("int soap_out_%s(struct soap*, const char* tag, int id, const struct %s* a, const char* type);" % (w, w))
        o("struct %s* soap_in_%s(struct soap*, const char* tag, struct %s* a, const char* type);" % (w, w, w))
        o("struct %s* soap_instantiate_%s(struct soap*, int n, const char* type, const char* arrayType, size_t* size);"
          % (w, w))
        o()


def list_ctype(s, t):
    if s.list_by_value(t):
        return "std::vector<%s>" % s.ctype(t)
    return "std::vector<%s*>" % s.ctype(t)


def member_decl(s, m):
    if m.occurs == "0..n":
        return "%s %s;" % (list_ctype(s, m.xmltype), m.local)
    if m.occurs == "1":
        t = s.ctype(m.xmltype)
        if s.is_enum(m.xmltype):
            t = "enum " + t
        return "%s %s;" % (t, m.local)
    return "%s* %s;" % (s.ctype(m.xmltype), m.local)


def emit_class_decl(s, o, c):
    base = " : public %s" % c.base if c.base else ""
    o("class %s%s {" % (c.name, base))
    o("public:")
    for m in c.own:
        o("    " + member_decl(s, m))
    if not c.base:
        o("    struct soap* soap;")
    o()
    o("    %s() { %s::soap_default(nullptr); }" % (c.name, c.name))
    o("    virtual int soap_type() const;")
    o("    virtual void soap_default(struct soap*);")
    o("    virtual void soap_serialize(struct soap*) const;")
    o("    virtual int soap_put(struct soap*, const char* tag, const char* type) const;")
    o("    virtual int soap_out(struct soap*, const char* tag, int id, const char* type) const;")
    o("    virtual void* soap_get(struct soap*, const char* tag, const char* type);")
    o("    virtual void* soap_in(struct soap*, const char* tag, const char* type);")
    o("    virtual ~%s();" % c.name)
    o("};")
    o("int soap_out_%s(struct soap*, const char* tag, int id, const %s* a, const char* type);" % (c.name, c.name))
    o("%s* soap_in_%s(struct soap*, const char* tag, %s* a, const char* type);" % (c.name, c.name, c.name))
    o("%s* soap_instantiate_%s(struct soap*, int n, const char* type, const char* arrayType, size_t* size);" % (c.name, c.name))
    o("void soap_copy_%s(struct soap*, int st, int tt, void* p, size_t len, const void* q, size_t n);" % c.name)
    o()


# ---------------------------------------------------------------------------
# Class bodies


def default_stmt(s, m):
    v = "this->%s" % m.local
    if m.occurs == "0..n":
        return "%s.clear();" % v
    if m.occurs in ("0..1", "1 nil"):
        return "%s = nullptr;" % v
    t = m.xmltype
    if s.is_enum(t):
        return "%s = static_cast<enum %s>(0);" % (v, s.ctype(t))
    return s.builtin(t).default.format(v=v)


def serialize_stmts(s, c, m):
    v = "this->%s" % m.local
    t = m.xmltype
    if m.occurs == "0..n":
        if s.list_by_value(t):
            return []
        return ["soap_serialize_%s(soap, &%s);" % (s.list_name(t), v)]
    if m.occurs in ("0..1", "1 nil"):
        if s.is_object(t):
            return ["if (!soap_reference(soap, %s, %s)) %s->soap_serialize(soap);" % (v, s.type_const(t), v)]
        return ["soap_reference(soap, %s, %s);" % (v, s.type_const(t))]
    b = s.builtin(t)
    if b and b.serialize == "embedded":
        return ["soap_embedded(soap, &%s, %s);" % (v, s.type_const(t))]
    if b and b.serialize == "object":
        return ["%s.soap_serialize(soap);" % v]
    return []


def out_stmts(s, m):
    t = m.xmltype
    tag = cstr(m.elem)
    v = "&a->%s" % m.local
    if m.occurs == "0..n":
        return ["if (soap_out_%s(soap, %s, -1, %s, \"\")) return soap->error;" % (s.list_name(t), tag, v)]
    if m.occurs == "0..1":
        return ["if (soap_out_%s(soap, %s, -1, %s, \"\")) return soap->error;" % (s.pointer_name(t), tag, v)]
    if m.occurs == "1 nil":
        return [
            "if (!a->%s) {" % m.local,
            "    if (halvex_ws_out_null(soap, %s)) return soap->error;" % tag,
            "} else if (soap_out_%s(soap, %s, -1, %s, \"\")) {" % (s.pointer_name(t), tag, v),
            "    return soap->error;",
            "}",
        ]
    if s.is_enum(t):
        fn = "soap_out_" + s.ctype(t)
    else:
        fn = "soap_out_" + BUILTINS[t].rw
    return ["if (%s(soap, %s, -1, %s, \"\")) return soap->error;" % (fn, tag, v)]


def in_call(s, m):
    t = m.xmltype
    tag = cstr(m.elem)
    v = "&a->%s" % m.local
    if m.occurs == "0..n":
        return "soap_in_%s(soap, %s, %s, %s)" % (s.list_name(t), tag, v, cstr(t))
    if m.occurs in ("0..1", "1 nil"):
        return "soap_in_%s(soap, %s, %s, %s)" % (s.pointer_name(t), tag, v, cstr(t))
    if s.is_enum(t):
        return "soap_in_%s(soap, %s, %s, %s)" % (s.ctype(t), tag, v, cstr(t))
    return "soap_in_%s(soap, %s, %s, %s)" % (BUILTINS[t].rw, tag, v, cstr(t))


def emit_class_body(s, o, c):
    n = c.name
    members = c.members(s.classes)
    o("// ---- %s (%d) ----" % (n, c.id))
    o("int %s::soap_type() const { return SOAP_TYPE_%s; }" % (n, n))
    o()
    o("void %s::soap_default(struct soap* soap) {" % n)
    if c.base:
        o("    this->%s::soap_default(soap);" % c.base)
    else:
        o("    this->soap = soap;")
    for m in c.own:
        o("    " + default_stmt(s, m))
    o("}")
    o()
    o("void %s::soap_serialize(struct soap* soap) const {" % n)
    o("    (void)soap;")
    if c.base:
        o("    this->%s::soap_serialize(soap);" % c.base)
    if n != "ns1__ArrayOfString":
        for m in c.own:
            for st in serialize_stmts(s, c, m):
                o("    " + st)
    o("}")
    o()
    o("int %s::soap_put(struct soap* soap, const char* tag, const char* type) const {" % n)
    o("    int id = soap_embed(soap, this, nullptr, 0, SOAP_TYPE_%s);" % n)
    o("    if (this->soap_out(soap, tag ? tag : %s, id, type)) return soap->error;" % cstr(c.xml))
    o("    return soap_putindependent(soap);")
    o("}")
    o()
    o("int %s::soap_out(struct soap* soap, const char* tag, int id, const char* type) const {" % n)
    o("    return soap_out_%s(soap, tag, id, this, type);" % n)
    o("}")
    o()
    o("void* %s::soap_get(struct soap* soap, const char* tag, const char* type) {" % n)
    o("    if (!soap_in_%s(soap, tag, this, type) || soap_getindependent(soap)) return nullptr;" % n)
    o("    return this;")
    o("}")
    o()
    o("void* %s::soap_in(struct soap* soap, const char* tag, const char* type) {" % n)
    o("    return soap_in_%s(soap, tag, this, type);" % n)
    o("}")
    o()
    o("%s::~%s() = default;" % (n, n))
    o()
    # writer
    o("int soap_out_%s(struct soap* soap, const char* tag, int id, const %s* a, const char* type) {" % (n, n))
    o("    (void)type;")
    o("    id = soap_embedded_id(soap, id, a, SOAP_TYPE_%s);" % n)
    xsitype = cstr(c.xml) if c.base else "type"
    o("    if (soap_element_begin_out(soap, tag, id, %s)) return soap->error;" % xsitype)
    for m in members:
        if m is c.result:
            # The result marker acts only for SOAP 1.2 RPC replies; here it writes nothing.
            if m.occurs == "1":
                o("    soap_element_result(soap, %s);" % cstr(m.elem))
            else:
                o("    if (a->%s) soap_element_result(soap, %s);" % (m.local, cstr(m.elem)))
        for st in out_stmts(s, m):
            o("    " + st)
    o("    return soap_element_end_out(soap, tag);")
    o("}")
    o()
    # reader
    o("%s* soap_in_%s(struct soap* soap, const char* tag, %s* a, const char* type) {" % (n, n, n))
    o("    (void)type;")
    o("    if (soap_element_begin_in(soap, tag, 0, nullptr)) return nullptr;")
    o("    a = static_cast<%s*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_%s, sizeof(%s), soap->type, "
      "soap->arrayType, soap_instantiate, nullptr));" % (n, n, n))
    o("    if (!a) return nullptr;")
    o("    if (soap->alloced) {")
    o("        a->soap_default(soap);")
    o("        if (soap->alloced != SOAP_TYPE_%s) {" % n)
    o("            soap_revert(soap);")
    o("            *soap->id = '\\0';")
    o("            return static_cast<%s*>(a->soap_in(soap, tag, type));" % n)
    o("        }")
    o("    }")
    singles = [m for m in members if m.occurs != "0..n"]
    for i, m in enumerate(singles):
        o("    int flag%d = 1;  // %s" % (i, m.elem))
    o("    if (soap->body && !*soap->href) {")
    o("        for (;;) {")
    o("            soap->error = SOAP_TAG_MISMATCH;")
    for m in members:
        cond = "soap->error == SOAP_TAG_MISMATCH"
        if m.xmltype in BUILTINS and BUILTINS[m.xmltype].no_tag and m.occurs != "0..n":
            cond = "(soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG)"
        if m.occurs == "0..n":
            o("            if (%s && %s) continue;" % (cond, in_call(s, m)))
        else:
            i = singles.index(m)
            o("            if (flag%d && %s && %s) {" % (i, cond, in_call(s, m)))
            o("                flag%d = 0;" % i)
            o("                continue;")
            o("            }")
    if c.result:
        o("            if (soap->error == SOAP_TAG_MISMATCH) soap_check_result(soap, %s);" % cstr(c.result.elem))
    o("            if (soap->error == SOAP_TAG_MISMATCH) soap->error = soap_ignore_element(soap);")
    o("            if (soap->error == SOAP_NO_TAG) break;")
    o("            if (soap->error) return nullptr;")
    o("        }")
    o("        if (soap_element_end_in(soap, tag)) return nullptr;")
    o("    } else {")
    o("        a = static_cast<%s*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_%s, SOAP_TYPE_%s, sizeof(%s), 0, "
      "halvex_ws_finsert, nullptr));" % (n, n, n, n))
    o("        if (soap->body && soap_element_end_in(soap, tag)) return nullptr;")
    o("    }")
    req = [("flag%d" % singles.index(m)) for m in singles if m.required]
    if req:
        o("    if ((soap->mode & SOAP_XML_STRICT) && (%s)) {" % " || ".join(req))
        o("        soap->error = SOAP_OCCURS;")
        o("        return nullptr;")
        o("    }")
    o("    return a;")
    o("}")
    o()
    # creation
    o("%s* soap_instantiate_%s(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {" % (n, n))
    o("    (void)n;")
    o("    (void)type;")
    o("    (void)arrayType;")
    if c.derived:
        for d in c.derived:
            o("    if (soap && type && !soap_match_tag(soap, type, %s))" % cstr(d.xml))
            o("        return halvex_ws_create<%s>(soap, SOAP_TYPE_%s, SOAP_TYPE_%s, size);" % (d.name, n, d.name))
    o("    return halvex_ws_create<%s>(soap, SOAP_TYPE_%s, SOAP_TYPE_%s, size);" % (n, n, n))
    o("}")
    o()
    o("void soap_copy_%s(struct soap* soap, int st, int tt, void* p, size_t len, const void* q, size_t n) {" % n)
    o("    (void)soap;")
    o("    (void)st;")
    o("    (void)tt;")
    o("    (void)len;")
    o("    (void)n;")
    o("    if (p != q) *static_cast<%s*>(p) = *static_cast<const %s*>(q);" % (n, n))
    o("}")
    o()


CPP_PRELUDE = """#include "webservice/device_ws_types.h"

#include <new>

namespace {

// Writes the empty element of a null nillable member: bare unless the context
// asks for xsi:nil.
[[maybe_unused]] inline int halvex_ws_out_null(struct soap* soap, const char* tag) {
    if (soap->mode & SOAP_XML_NIL) return soap_element_nil(soap, tag);
    return soap_element_empty(soap, tag, 0, nullptr);
}

// Creates one object of class T for the context: the allocation record is pushed
// with `record_type` and then stamped with the id of the class that was created.
template <typename T>
[[maybe_unused]] T* halvex_ws_create(struct soap* soap, int record_type, int created_type, size_t* size) {
    struct soap_clist* cp = soap_link(soap, record_type, -1, soap_fdelete);
    if (!cp) return nullptr;
    cp->type = created_type;
    soap->alloced = created_type;
    T* p = new (std::nothrow) T;
    if (!p) {
        soap->error = SOAP_EOM;
        return nullptr;
    }
    cp->ptr = p;
    p->soap = soap;
    if (size) *size = sizeof(T);
    return p;
}

}  // namespace
"""


def emit_class_chunk(s, classes):
    o = Out()
    o(HEADER_NOTE.rstrip())
    o(CPP_PRELUDE)
    for c in classes:
        emit_class_body(s, o, c)
    return o.text()


# ---------------------------------------------------------------------------
# Pointers and lists


def emit_pointer(s, o, pid, t):
    p = s.pointer_name(t)
    ct = s.ctype(t)
    tc = s.type_const(t)
    o("// ---- %s (%d) ----" % (p, pid))
    o("int soap_out_%s(struct soap* soap, const char* tag, int id, %s* const* a, const char* type) {" % (p, ct))
    if s.builtin(t) and s.builtin(t).obj:
        o("    id = soap_element_id(soap, tag, id, *a, *a ? (*a)->__ptr : nullptr, *a ? 1 : 0, type, %s, nullptr);" % tc)
    else:
        o("    id = soap_element_id(soap, tag, id, *a, nullptr, 0, type, %s, nullptr);" % tc)
    o("    if (id < 0) return soap->error;")
    if s.is_object(t):
        o("    return (*a)->soap_out(soap, tag, id, type);")
    else:
        o("    return soap_out_%s(soap, tag, id, *a, type);" % BUILTINS[t].rw)
    o("}")
    o()
    o("%s** soap_in_%s(struct soap* soap, const char* tag, %s** a, const char* type) {" % (ct, p, ct))
    o("    (void)type;")
    o("    if (soap_element_begin_in(soap, tag, 1, nullptr)) return nullptr;")
    o("    if (!a && !(a = static_cast<%s**>(soap_malloc(soap, sizeof(%s*))))) return nullptr;" % (ct, ct))
    o("    *a = nullptr;")
    o("    if (!soap->null && *soap->href != '#') {")
    o("        soap_revert(soap);")
    if s.is_object(t):
        o("        if (!(*a = soap_instantiate_%s(soap, -1, soap->type, soap->arrayType, nullptr))) return nullptr;" % ct)
        o("        (*a)->soap_default(soap);")
        o("        if (!(*a)->soap_in(soap, tag, nullptr)) return nullptr;")
    else:
        o("        if (!(*a = soap_in_%s(soap, tag, nullptr, %s))) return nullptr;" % (BUILTINS[t].rw, cstr(t)))
    o("        return a;")
    o("    }")
    o("    %s** r = static_cast<%s**>(soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(a), %s, sizeof(%s), 0, "
      "nullptr));" % (ct, ct, tc, ct))
    if s.is_class(t):
        for d in s.type_of(t).derived:
            o("    if (!r && soap->error == SOAP_HREF) {")
            o("        soap->error = SOAP_OK;")
            o("        r = static_cast<%s**>(soap_id_lookup(soap, soap->href, reinterpret_cast<void**>(a), SOAP_TYPE_%s, "
              "sizeof(%s), 0, nullptr));" % (ct, d.name, d.name))
            o("    }")
    o("    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;")
    o("    return r;")
    o("}")
    o()


def emit_list(s, o, lid, t):
    ln = s.list_name(t)
    vt = list_ctype(s, t)
    o("// ---- %s (%d) ----" % (ln, lid))
    by_value = s.list_by_value(t)
    if not by_value:
        ct = s.ctype(t)
        o("void soap_serialize_%s(struct soap* soap, const %s* a) {" % (ln, vt))
        o("    for (%s* item : *a)" % ct)
        o("        if (!soap_reference(soap, item, SOAP_TYPE_%s)) item->soap_serialize(soap);" % ct)
        o("}")
        o()
    o("int soap_out_%s(struct soap* soap, const char* tag, int id, const %s* a, const char* type) {" % (ln, vt))
    o("    (void)id;")
    o("    (void)type;")
    if by_value:
        b = s.builtin(t)
        o("    for (const %s& item : *a)" % b.ctype)
        o("        if (soap_out_%s(soap, tag, -1, &item, \"\")) return soap->error;" % b.rw)
    else:
        o("    for (%s* item : *a) {" % s.ctype(t))
        o("        int i = soap_element_id(soap, tag, -1, item, nullptr, 0, \"\", SOAP_TYPE_%s, nullptr);" % s.ctype(t))
        o("        if (i < 0) {")
        o("            if (soap->error) return soap->error;")
        o("            continue;")
        o("        }")
        o("        if (item->soap_out(soap, tag, i, \"\")) return soap->error;")
        o("    }")
    o("    return SOAP_OK;")
    o("}")
    o()
    o("%s* soap_in_%s(struct soap* soap, const char* tag, %s* a, const char* type) {" % (vt, ln, vt))
    o("    (void)type;")
    o("    bool got = false;")
    o("    for (;;) {")
    o("        if (soap_element_begin_in(soap, tag, 1, nullptr)) break;")
    o("        soap_revert(soap);")
    o("        if (!a && !(a = soap_new_%s(soap, -1))) return nullptr;" % ln)
    o("        if (a->size() >= soap->maxoccurs) {  // a hostile reply must not exhaust memory")
    o("            soap->error = SOAP_OCCURS;")
    o("            return nullptr;")
    o("        }")
    if by_value:
        b = s.builtin(t)
        o("        %s item;" % b.ctype)
        o("        if (*soap->id || *soap->href == '#') {")
        o("            if (!soap_id_forward(soap, *soap->id ? soap->id : soap->href, a, a->size(), %s, "
          "SOAP_TYPE_%s, sizeof(%s), 0, halvex_ws_finsert, nullptr))" % (b.type_const, ln, b.ctype))
        o("                break;")
        o("            if (!soap_in_%s(soap, tag, nullptr, %s)) break;" % (b.rw, cstr(b.xml)))
        o("        } else if (!soap_in_%s(soap, tag, &item, %s)) {" % (b.rw, cstr(b.xml)))
        o("            break;")
        o("        }")
        o("        a->push_back(item);")
        o("        soap_update_pointers(soap, reinterpret_cast<const char*>(&a->back()), "
          "reinterpret_cast<const char*>(&item), sizeof(%s));" % b.ctype)
    else:
        ct = s.ctype(t)
        o("        %s* item = nullptr;" % ct)
        o("        if (*soap->id || *soap->href == '#') {")
        o("            if (!soap_id_forward(soap, *soap->id ? soap->id : soap->href, a, a->size(), SOAP_TYPE_%s, "
          "SOAP_TYPE_%s, sizeof(%s), 1, halvex_ws_finsert, nullptr))" % (ct, ln, ct))
        o("                break;")
        o("            if (!soap_in_%s(soap, tag, nullptr, %s)) break;" % (s.pointer_name(t), cstr(t)))
        o("        } else if (!soap_in_%s(soap, tag, &item, %s)) {" % (s.pointer_name(t), cstr(t)))
        o("            break;")
        o("        }")
        o("        a->push_back(item);")
    o("        got = true;")
    o("    }")
    o("    if (got && (soap->error == SOAP_TAG_MISMATCH || soap->error == SOAP_NO_TAG)) {")
    o("        soap->error = SOAP_OK;")
    o("        return a;")
    o("    }")
    o("    return nullptr;")
    o("}")
    o()
    o("%s* soap_instantiate_%s(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {" % (vt, ln))
    o("    (void)n;")
    o("    (void)type;")
    o("    (void)arrayType;")
    o("    struct soap_clist* cp = soap_link(soap, SOAP_TYPE_%s, -1, soap_fdelete);" % ln)
    o("    if (!cp) return nullptr;")
    o("    %s* p = new (std::nothrow) %s;" % (vt, vt))
    o("    if (!p) {")
    o("        soap->error = SOAP_EOM;")
    o("        return nullptr;")
    o("    }")
    o("    cp->ptr = p;")
    o("    if (size) *size = sizeof(%s);" % vt)
    o("    return p;")
    o("}")
    o()
    o("%s* soap_new_%s(struct soap* soap, int n) {" % (vt, ln))
    o("    return soap_instantiate_%s(soap, n, nullptr, nullptr, nullptr);" % ln)
    o("}")
    o()


def emit_pointer_chunk(s, items, with_enums):
    o = Out()
    o(HEADER_NOTE.rstrip())
    o('#include "webservice/device_ws_types.h"')
    o()
    o("#include <new>")
    o()
    if with_enums:
        emit_enums(s, o)
    for kind, tid, t in items:
        if kind == "pointer":
            emit_pointer(s, o, tid, t)
        else:
            emit_list(s, o, tid, t)
    return o.text()


def emit_operations(s):
    o = Out()
    o(HEADER_NOTE.rstrip())
    o('#include "webservice/device_ws_types.h"')
    o()
    o("#include <new>")
    o()
    for op in s.operations:
        n, w, r = op.name, "__ns1__" + op.name, op.request.name
        tag = cstr(op.request.xml)
        emit_pointer(s, o, op.pointer_id, op.request.xml)
        o("// ---- %s (%d) ----" % (w, op.wrapper_id))
        o("void soap_default_%s(struct soap* soap, struct %s* a) {" % (w, w))
        o("    (void)soap;")
        o("    a->ns1__%s = nullptr;" % n)
        o("}")
        o()
        o("void soap_serialize_%s(struct soap* soap, const struct %s* a) {" % (w, w))
        o("    if (!soap_reference(soap, a->ns1__%s, SOAP_TYPE_%s)) a->ns1__%s->soap_serialize(soap);" % (n, r, n))
        o("}")
        o()
        o("// The Body content of a request: the request element itself, nothing for a null request.")
        o("int soap_out_%s(struct soap* soap, const char* tag, int id, const struct %s* a, const char* type) {" % (w, w))
        o("    (void)tag;")
        o("    (void)id;")
        o("    (void)type;")
        o("    if (soap_out_PointerTo%s(soap, %s, -1, &a->ns1__%s, \"\")) return soap->error;" % (r, tag, n))
        o("    return SOAP_OK;")
        o("}")
        o()
        o("// Reads the request element of a Body; a Body without it leaves the request null.")
        o("struct %s* soap_in_%s(struct soap* soap, const char* tag, struct %s* a, const char* type) {" % (w, w, w))
        o("    (void)tag;")
        o("    (void)type;")
        o("    if (!a && !(a = soap_instantiate_%s(soap, -1, nullptr, nullptr, nullptr))) return nullptr;" % w)
        o("    soap_default_%s(soap, a);" % w)
        o("    soap->error = SOAP_OK;")
        o("    if (soap_in_PointerTo%s(soap, %s, &a->ns1__%s, %s)) return a;" % (r, tag, n, tag))
        o("    if (soap->error != SOAP_TAG_MISMATCH && soap->error != SOAP_NO_TAG) return nullptr;")
        o("    soap->error = SOAP_OK;")
        o("    return a;")
        o("}")
        o()
        o("struct %s* soap_instantiate_%s(struct soap* soap, int n, const char* type, const char* arrayType, "
          "size_t* size) {" % (w, w))
        o("    (void)n;")
        o("    (void)type;")
        o("    (void)arrayType;")
        o("    struct soap_clist* cp = soap_link(soap, SOAP_TYPE_%s, -1, soap_fdelete);" % w)
        o("    if (!cp) return nullptr;")
        o("    struct %s* p = new (std::nothrow) struct %s;" % (w, w))
        o("    if (!p) {")
        o("        soap->error = SOAP_EOM;")
        o("        return nullptr;")
        o("    }")
        o("    p->ns1__%s = nullptr;" % n)
        o("    cp->ptr = p;")
        o("    if (size) *size = sizeof(struct %s);" % w)
        o("    return p;")
        o("}")
        o()
    return o.text()


def emit_enums(s, o):
    for e in sorted(s.enums.values(), key=lambda e: e.id):
        n = e.name
        o("// ---- %s (%d) ----" % (n, e.id))
        o("static const struct soap_code_map soap_codes_%s[] = {" % n)
        for i, w in enumerate(e.words):
            o("    {%d, %s}," % (i, cstr(w)))
        o("    {0, nullptr}};")
        o()
        o("const char* soap_%s2s(struct soap* soap, enum %s n) {" % (n, n))
        o("    return halvex_ws_enum2s(soap, soap_codes_%s, static_cast<long>(n));" % n)
        o("}")
        o()
        o("int soap_s2%s(struct soap* soap, const char* s, enum %s* a) {" % (n, n))
        o("    long v = 0;")
        o("    if (halvex_ws_s2enum(soap, s, soap_codes_%s, %d, &v)) return soap->error;" % (n, len(e.words) - 1))
        o("    *a = static_cast<enum %s>(v);" % n)
        o("    return SOAP_OK;")
        o("}")
        o()
        o("int soap_out_%s(struct soap* soap, const char* tag, int id, const enum %s* a, const char* type) {" % (n, n))
        o("    if (soap_element_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_%s), type) ||" % n)
        o("        soap_send(soap, soap_%s2s(soap, *a)))" % n)
        o("        return soap->error;")
        o("    return soap_element_end_out(soap, tag);")
        o("}")
        o()
        o("enum %s* soap_in_%s(struct soap* soap, const char* tag, enum %s* a, const char* type) {" % (n, n, n))
        o("    if (soap_element_begin_in(soap, tag, 0, type)) return nullptr;")
        o("    a = static_cast<enum %s*>(soap_id_enter(soap, soap->id, a, SOAP_TYPE_%s, sizeof(enum %s), nullptr, nullptr, "
          "nullptr, nullptr));" % (n, n, n))
        o("    if (!a) return nullptr;")
        o("    if (soap->body && !*soap->href) {")
        o("        if (soap_s2%s(soap, soap_value(soap), a) || soap_element_end_in(soap, tag)) return nullptr;" % n)
        o("        return a;")
        o("    }")
        o("    a = static_cast<enum %s*>(soap_id_forward(soap, soap->href, a, 0, SOAP_TYPE_%s, SOAP_TYPE_%s, "
          "sizeof(enum %s), 0, nullptr, nullptr));" % (n, n, n, n))
        o("    if (soap->body && soap_element_end_in(soap, tag)) return nullptr;")
        o("    return a;")
        o("}")
        o()


# ---------------------------------------------------------------------------
# Built-in types (from the table in builtin_types.py)


def emit_builtin_header():
    o = Out()
    o(HEADER_NOTE.rstrip())
    o("// The built-in and envelope types: type ids and the declarations of their")
    o("// serializers. Included by webservice/types/ws_runtime.h.")
    o("#pragma once")
    o()
    o("#include <stdsoap2.h>")
    o()
    o("#include <ctime>")
    o("#include <string>")
    o()
    o("class xsd__base64Binary;")
    o()
    o("// Type ids of the built-in and envelope types.")
    for b in BUILTIN_TYPES:
        o("#define %s %d" % (b.type_const, b.id))
        if b.alias:
            o("#define SOAP_TYPE_%s %s" % (b.alias, b.type_const))
    for rec, tid in ENVELOPE_RECORDS:
        o("#define SOAP_TYPE_SOAP_ENV__%s %d" % (rec, tid))
    for b in BUILTIN_TYPES:
        ct = b.ctype
        o()
        o("// %s (%s)" % (b.xml, ct))
        if b.conv:
            o("const char* soap_%s2s(struct soap*, %s n);" % (b.name, ct))
            o("int soap_s2%s(struct soap*, const char* s, %s* a);" % (b.name, ct))
        o("int soap_out_%s(struct soap*, const char* tag, int id, %s a, const char* type);" % (b.rw, b.param()))
        o("%s* soap_in_%s(struct soap*, const char* tag, %s* a, const char* type);" % (ct, b.rw, ct))
        if b.instantiable:
            o("%s* soap_instantiate_%s(struct soap*, int n, const char* type, const char* arrayType, size_t* size);"
              % (ct, b.name))
            o("%s* soap_new_%s(struct soap*, int n = -1);" % (ct, b.name))
            o("void soap_copy_%s(struct soap*, int st, int tt, void* p, size_t len, const void* q, size_t n);" % b.name)
    return o.text()


def emit_builtin_cpp():
    o = Out()
    o(HEADER_NOTE.rstrip())
    o("// The serializers of the built-in types that the engine converts, and the")
    o("// creation of the built-in objects. The others are in webservice/types/ws_builtin.cpp.")
    o('#include "webservice/device_ws_types.h"')
    o()
    o("#include <new>")
    o()
    o("namespace {")
    o()
    o("// The engine reports an empty number or date as SOAP_EMPTY; our readers report SOAP_TYPE.")
    o("template <typename T>")
    o("T* empty_is_type_error(struct soap* soap, T* result) {")
    o("    if (!result && soap->error == SOAP_EMPTY) soap->error = SOAP_TYPE;")
    o("    return result;")
    o("}")
    o()
    o("}  // namespace")
    for b in BUILTIN_TYPES:
        ct, tc = b.ctype, b.type_const
        if b.body == "custom" and not b.instantiable:
            continue
        o()
        o("// ---- %s (%d) ----" % (b.name, b.id))
        if b.body == "engine":
            o("int soap_out_%s(struct soap* soap, const char* tag, int id, %s a, const char* type) {" % (b.rw, b.param()))
            o("    return soap_out%s(soap, tag, id, a, type, %s);" % (b.engine, tc))
            o("}")
            o("%s* soap_in_%s(struct soap* soap, const char* tag, %s* a, const char* type) {" % (ct, b.rw, ct))
            o("    return empty_is_type_error(soap, soap_in%s(soap, tag, a, type, %s));" % (b.engine, tc))
            o("}")
        elif b.body == "text":
            o("int soap_out_%s(struct soap* soap, const char* tag, int id, %s a, const char* type) {" % (b.rw, b.param()))
            o("    return soap_outstring(soap, tag, id, a, type, %s);" % tc)
            o("}")
            o("%s* soap_in_%s(struct soap* soap, const char* tag, %s* a, const char* type) {" % (ct, b.rw, ct))
            o("    return soap_instring(soap, tag, a, type, %s, %d, 0, -1, nullptr);" % (tc, b.text_flag))
            o("}")
        if b.instantiable:
            o("%s* soap_instantiate_%s(struct soap* soap, int n, const char* type, const char* arrayType, size_t* size) {"
              % (ct, b.name))
            o("    (void)n;")
            o("    (void)type;")
            o("    (void)arrayType;")
            o("    struct soap_clist* cp = soap_link(soap, %s, -1, soap_fdelete);" % tc)
            o("    if (!cp) return nullptr;")
            o("    %s* p = new (std::nothrow) %s;" % (ct, ct))
            o("    if (!p) {")
            o("        soap->error = SOAP_EOM;")
            o("        return nullptr;")
            o("    }")
            o("    cp->ptr = p;")
            if b.obj:
                o("    p->soap = soap;")
            o("    if (size) *size = sizeof(%s);" % ct)
            o("    return p;")
            o("}")
            o()
            o("%s* soap_new_%s(struct soap* soap, int n) {" % (ct, b.name))
            o("    return soap_instantiate_%s(soap, n, nullptr, nullptr, nullptr);" % b.name)
            o("}")
            o()
            o("void soap_copy_%s(struct soap*, int, int, void* p, size_t, const void* q, size_t) {" % b.name)
            o("    if (p != q) *static_cast<%s*>(p) = *static_cast<const %s*>(q);" % (ct, ct))
            o("}")
    return o.text()


# ---------------------------------------------------------------------------
# Dispatch

def emit_dispatch(s):
    o = Out()
    o(HEADER_NOTE.rstrip())
    o('#include "webservice/device_ws_types.h"')
    o()
    o("#include <new>")
    o()
    o("// Namespace table of every context (prefix, URI, accepted pattern).")
    o("HALVEX_WS_HOOK SOAP_NMAC struct Namespace namespaces[] = {  // C linkage from stdsoap2.h")
    for prefix, uri, pattern in s.namespaces:
        o("    {%s, %s, %s, nullptr}," % (cstr(prefix), cstr(uri), cstr(pattern) if pattern else "nullptr"))
    o("    {nullptr, nullptr, nullptr, nullptr}};")
    o()
    types = s.types_only()
    elements = s.elements()
    # soap_getelement
    o("extern \"C\" HALVEX_WS_HOOK void* soap_getelement(struct soap* soap, const char* tag, int* type) {")
    o("    if (soap_peek_element(soap)) return nullptr;")
    o("    if (!*soap->id || !(*type = soap_lookup_type(soap, soap->id))) *type = soap_lookup_type(soap, soap->href);")
    o("    switch (*type) {")
    for b in BUILTIN_TYPES:
        if b.is_text:
            o("        case %s: {" % b.type_const)
            o("            char** r = soap_in_%s(soap, tag, nullptr, %s);" % (b.rw, cstr(b.xml)))
            o("            return r ? *r : nullptr;")
            o("        }")
        else:
            o("        case %s:" % b.type_const)
            o("            return soap_in_%s(soap, tag, nullptr, %s);" % (b.rw, cstr(b.xml)))
    for c in types:
        o("        case SOAP_TYPE_%s:" % c.name)
        o("            return soap_in_%s(soap, tag, nullptr, %s);" % (c.name, cstr(c.xml)))
    for c in elements:
        o("        case SOAP_TYPE_%s:" % c.name)
        o("            return soap_in_%s(soap, tag, nullptr, nullptr);" % c.name)
    for e in sorted(s.enums.values(), key=lambda e: e.id):
        o("        case SOAP_TYPE_%s:" % e.name)
        o("            return soap_in_%s(soap, tag, nullptr, %s);" % (e.name, cstr(e.xml)))
    for pid, t in sorted(s.pointers.items()):
        o("        case SOAP_TYPE_%s:" % s.pointer_name(t))
        o("            return soap_in_%s(soap, tag, nullptr, %s);" % (s.pointer_name(t), cstr(t)))
    for op in s.operations:
        o("        case SOAP_TYPE_PointerTo_ns1__%s:" % op.name)
        o("            return soap_in_PointerTo_ns1__%s(soap, tag, nullptr, \"ns1:%s\");" % (op.name, op.name))
    o("        default:")
    o("            break;")
    o("    }")
    o("    *type = 0;")
    o("    const char* t = *soap->type ? soap->type : soap->tag;")
    for c in reversed(types):
        o("    if (!soap_match_tag(soap, t, %s)) {" % cstr(c.xml))
        o("        *type = SOAP_TYPE_%s;" % c.name)
        o("        return soap_in_%s(soap, tag, nullptr, nullptr);" % c.name)
        o("    }")
    for b in BUILTIN_TYPES:
        if not b.by_name:
            continue
        o("    if (!soap_match_tag(soap, t, %s)) {" % cstr(b.xml))
        o("        *type = %s;" % b.type_const)
        if b.is_text:
            o("        char** r = soap_in_%s(soap, tag, nullptr, nullptr);" % b.rw)
            o("        return r ? *r : nullptr;")
        else:
            o("        return soap_in_%s(soap, tag, nullptr, nullptr);" % b.rw)
        o("    }")
    for e in sorted(s.enums.values(), key=lambda e: -e.id):
        o("    if (!soap_match_tag(soap, t, %s)) {" % cstr(e.xml))
        o("        *type = SOAP_TYPE_%s;" % e.name)
        o("        return soap_in_%s(soap, tag, nullptr, nullptr);" % e.name)
        o("    }")
    o("    t = soap->tag;")
    for c in reversed(elements):
        o("    if (!soap_match_tag(soap, t, %s)) {" % cstr(c.xml))
        o("        *type = SOAP_TYPE_%s;" % c.name)
        o("        return soap_in_%s(soap, tag, nullptr, nullptr);" % c.name)
        o("    }")
    o("    soap->error = SOAP_TAG_MISMATCH;")
    o("    return nullptr;")
    o("}")
    o()
    # soap_putelement
    o("extern \"C\" HALVEX_WS_HOOK int soap_putelement(struct soap* soap, const void* ptr, const char* tag, int id, int type) {")
    o("    switch (type) {")
    for b in BUILTIN_TYPES:
        if b.is_text:
            o("        case %s: {" % b.type_const)
            o("            char* s = static_cast<char*>(const_cast<void*>(ptr));")
            o("            return soap_out_%s(soap, tag, id, &s, %s);" % (b.rw, cstr(b.xml)))
            o("        }")
        elif b.obj:
            o("        case %s:" % b.type_const)
            o("            return static_cast<const %s*>(ptr)->soap_out(soap, tag, id, %s);" % (b.ctype, cstr(b.xml)))
        else:
            o("        case %s:" % b.type_const)
            o("            return soap_out_%s(soap, tag, id, static_cast<const %s*>(ptr), %s);" % (b.rw, b.ctype, cstr(b.xml)))
    for e in sorted(s.enums.values(), key=lambda e: e.id):
        o("        case SOAP_TYPE_%s:" % e.name)
        o("            return soap_out_%s(soap, tag, id, static_cast<const enum %s*>(ptr), %s);" % (e.name, e.name, cstr(e.xml)))
    for c in types:
        o("        case SOAP_TYPE_%s:" % c.name)
        o("            return static_cast<const %s*>(ptr)->soap_out(soap, tag, id, %s);" % (c.name, cstr(c.xml)))
    for c in elements:
        o("        case SOAP_TYPE_%s:" % c.name)
        o("            return static_cast<const %s*>(ptr)->soap_out(soap, %s, id, nullptr);" % (c.name, cstr(c.xml)))
    for pid, t in sorted(s.pointers.items()):
        p = s.pointer_name(t)
        o("        case SOAP_TYPE_%s:" % p)
        o("            return soap_out_%s(soap, tag, id, static_cast<%s* const*>(ptr), %s);" % (p, s.ctype(t), cstr(t)))
    for op in s.operations:
        o("        case SOAP_TYPE_PointerTo_ns1__%s:" % op.name)
        o("            return soap_out_PointerTo_ns1__%s(soap, tag, id, static_cast<_ns1__%s* const*>(ptr), \"ns1:%s\");"
          % (op.name, op.name, op.name))
    for op in s.operations:
        o("        case SOAP_TYPE___ns1__%s:" % op.name)
        o("            return soap_out___ns1__%s(soap, tag, id, static_cast<const struct __ns1__%s*>(ptr), \"-ns1:%s\");"
          % (op.name, op.name, op.name))
    o("        default:")
    o("            return SOAP_OK;")
    o("    }")
    o("}")
    o()
    # soap_markelement
    o("extern \"C\" HALVEX_WS_HOOK void soap_markelement(struct soap* soap, const void* ptr, int type) {")
    o("    switch (type) {")
    for b in BUILTIN_TYPES:
        if b.obj:
            o("        case %s:" % b.type_const)
            o("            static_cast<const %s*>(ptr)->soap_serialize(soap);" % b.ctype)
            o("            break;")
    for c in s.class_list():
        o("        case SOAP_TYPE_%s:" % c.name)
        o("            static_cast<const %s*>(ptr)->soap_serialize(soap);" % c.name)
        o("            break;")
    for op in s.operations:
        o("        case SOAP_TYPE___ns1__%s:" % op.name)
        o("            soap_serialize___ns1__%s(soap, static_cast<const struct __ns1__%s*>(ptr));" % (op.name, op.name))
        o("            break;")
    o("        default:")
    o("            break;")
    o("    }")
    o("}")
    o()
    o("extern \"C\" HALVEX_WS_HOOK void* soap_dupelement(struct soap* soap, const void* ptr, int type) {")
    o("    (void)soap;")
    o("    (void)ptr;")
    o("    (void)type;")
    o("    return nullptr;")
    o("}")
    o()
    o("extern \"C\" HALVEX_WS_HOOK void soap_delelement(const void* ptr, int type) {")
    o("    (void)ptr;")
    o("    (void)type;")
    o("}")
    o()
    # soap_instantiate
    o("void* soap_instantiate(struct soap* soap, int t, const char* type, const char* arrayType, size_t* n) {")
    o("    switch (t) {")
    for b in BUILTIN_TYPES:
        if b.instantiable:
            o("        case %s:" % b.type_const)
            o("            return soap_instantiate_%s(soap, -1, type, arrayType, n);" % b.name)
    for c in s.class_list():
        o("        case SOAP_TYPE_%s:" % c.name)
        o("            return soap_instantiate_%s(soap, -1, type, arrayType, n);" % c.name)
    for lid, t in sorted(s.lists.items()):
        o("        case SOAP_TYPE_%s:" % s.list_name(t))
        o("            return soap_instantiate_%s(soap, -1, type, arrayType, n);" % s.list_name(t))
    for op in s.operations:
        o("        case SOAP_TYPE___ns1__%s:" % op.name)
        o("            return soap_instantiate___ns1__%s(soap, -1, type, arrayType, n);" % op.name)
    for rec, _ in ENVELOPE_RECORDS:
        o("        case SOAP_TYPE_SOAP_ENV__%s:" % rec)
        o("            return soap_instantiate_SOAP_ENV__%s(soap, -1, type, arrayType, n);" % rec)
    o("        default:")
    o("            return nullptr;")
    o("    }")
    o("}")
    o()
    # soap_fdelete
    o("namespace {")
    o("template <typename T>")
    o("void halvex_ws_delete(struct soap_clist* p) {")
    o("    if (p->size < 0)")
    o("        delete static_cast<T*>(p->ptr);")
    o("    else")
    o("        delete[] static_cast<T*>(p->ptr);")
    o("}")
    o("}  // namespace")
    o()
    o("int soap_fdelete(struct soap* soap, struct soap_clist* p) {")
    o("    (void)soap;")
    o("    switch (p->type) {")
    deletables = [(b.type_const, b.ctype) for b in BUILTIN_TYPES if b.instantiable]
    deletables += [("SOAP_TYPE_%s" % c.name, c.name) for c in s.class_list()]
    deletables += [("SOAP_TYPE_%s" % s.list_name(t), list_ctype(s, t)) for _, t in sorted(s.lists.items())]
    deletables += [("SOAP_TYPE___ns1__%s" % op.name, "struct __ns1__%s" % op.name) for op in s.operations]
    deletables += [("SOAP_TYPE_SOAP_ENV__%s" % r, "struct SOAP_ENV__%s" % r)
                   for r, _ in ENVELOPE_RECORDS]
    for tc, ct in deletables:
        o("        case %s:" % tc)
        o("            halvex_ws_delete<%s>(p);" % ct)
        o("            return SOAP_OK;")
    o("        default:")
    o("            return SOAP_ERR;")
    o("    }")
    o("}")
    o()
    # container insert and forward copies
    o("void soap_container_insert(struct soap* soap, int st, int tt, void* p, size_t index, const void* q, size_t n) {")
    o("    (void)soap;")
    o("    (void)st;")
    o("    (void)n;")
    o("    switch (tt) {")
    for lid, t in sorted(s.lists.items()):
        ln = s.list_name(t)
        vt = list_ctype(s, t)
        o("        case SOAP_TYPE_%s: {" % ln)
        o("            %s* v = static_cast<%s*>(p);" % (vt, vt))
        o("            if (index >= v->size()) return;")
        if s.list_by_value(t):
            o("            if (&(*v)[index] != q) (*v)[index] = *static_cast<const %s*>(q);" % s.ctype(t))
        else:
            o("            (*v)[index] = *static_cast<%s* const*>(q);" % s.ctype(t))
        o("            return;")
        o("        }")
    o("        default:")
    o("            return;")
    o("    }")
    o("}")
    o()
    o("void halvex_ws_finsert(struct soap* soap, int t, int tt, void* p, size_t index, const void* q, void** x) {")
    o("    (void)x;")
    o("    switch (tt) {")
    for lid, t in sorted(s.lists.items()):
        o("        case SOAP_TYPE_%s:" % s.list_name(t))
    o("            soap_container_insert(soap, t, tt, p, index, q, 0);")
    o("            return;")
    for b in BUILTIN_TYPES:
        if b.instantiable:
            o("        case %s:" % b.type_const)
            o("            soap_copy_%s(soap, t, tt, p, index, q, 0);" % b.name)
            o("            return;")
    for c in s.class_list():
        o("        case SOAP_TYPE_%s:" % c.name)
        o("            soap_copy_%s(soap, t, tt, p, index, q, 0);" % c.name)
        o("            return;")
    o("        default:")
    o("            return;")
    o("    }")
    o("}")
    return o.text()


# ---------------------------------------------------------------------------
# Test support: member tables, filling and member-by-member comparison.


def emit_testsupport(s):
    o = Out()
    o(HEADER_NOTE.rstrip())
    o("// Test tooling only: not part of the plug-in.")
    o('#include "webservice/device_ws_types.h"')
    o('#include "webservice/ws_test_support.h"')
    o()
    o("#include <cstring>")
    o("#include <string>")
    o()
    o("namespace wstest {")
    o()
    o("const std::vector<MemberInfo>& members(int type_id) {")
    o("    static const std::vector<MemberInfo> none;")
    o("    switch (type_id) {")
    for c in s.class_list():
        o("        case SOAP_TYPE_%s: {" % c.name)
        items = ", ".join("{%s, %s, %s}" % (cstr(m.elem), cstr(m.occurs), cstr(m.xmltype)) for m in c.members(s.classes))
        o("            static const std::vector<MemberInfo> v{%s};" % items)
        o("            return v;")
        o("        }")
    o("        default:")
    o("            return none;")
    o("    }")
    o("}")
    o()
    o("const char* xml_name(int type_id) {")
    o("    switch (type_id) {")
    for c in s.class_list():
        o("        case SOAP_TYPE_%s: return %s;" % (c.name, cstr(c.xml)))
    o("        default: return nullptr;")
    o("    }")
    o("}")
    o()
    o("const char* class_name(int type_id) {")
    o("    switch (type_id) {")
    for c in s.class_list():
        o("        case SOAP_TYPE_%s: return %s;" % (c.name, cstr(c.name)))
    o("        default: return nullptr;")
    o("    }")
    o("}")
    o()
    o("std::vector<int> all_type_ids() {")
    o("    return {%s};" % ", ".join("SOAP_TYPE_%s" % c.name for c in s.types_only()))
    o("}")
    o()
    o("std::vector<int> all_element_ids() {")
    o("    return {%s};" % ", ".join("SOAP_TYPE_%s" % c.name for c in s.elements()))
    o("}")
    o()
    o("const std::vector<OperationInfo>& operations() {")
    o("    static const std::vector<OperationInfo> v{")
    for op in s.operations:
        o("        {%d, %s, SOAP_TYPE_%s, SOAP_TYPE_%s, SOAP_TYPE_PointerTo_ns1__%s, SOAP_TYPE___ns1__%s, %s},"
          % (op.k, cstr(op.name), op.request.name, op.response.name, op.name, op.name,
             cstr(op.response.result.elem) if op.response.result else "nullptr"))
    o("    };")
    o("    return v;")
    o("}")
    o()
    o("int out_body(struct soap* soap, int k, const void* request) {")
    o("    (void)soap;")
    o("    (void)request;")
    o("    switch (k) {")
    for op in s.operations:
        o("        case %d: {" % op.k)
        o("            struct __ns1__%s w;" % op.name)
        o("            soap_default___ns1__%s(soap, &w);" % op.name)
        o("            w.ns1__%s = static_cast<%s*>(const_cast<void*>(request));" % (op.name, op.request.name))
        o("            soap_serialize___ns1__%s(soap, &w);" % op.name)
        o("            return soap_out___ns1__%s(soap, \"-ns1:%s\", -1, &w, \"\");" % (op.name, op.name))
        o("        }")
    o("        default:")
    o("            return SOAP_ERR;")
    o("    }")
    o("}")
    o()
    o("void* in_body(struct soap* soap, int k, void** request) {")
    o("    (void)soap;")
    o("    (void)request;")
    o("    switch (k) {")
    for op in s.operations:
        o("        case %d: {" % op.k)
        o("            struct __ns1__%s* w = soap_in___ns1__%s(soap, \"-ns1:%s\", nullptr, \"\");" % (op.name, op.name, op.name))
        o("            if (w) *request = w->ns1__%s;" % op.name)
        o("            return w;")
        o("        }")
    o("        default:")
    o("            return nullptr;")
    o("    }")
    o("}")
    o()
    # forward declarations
    for c in s.class_list():
        o("static void fill_%s(Filler&, %s*, int depth);" % (c.name, c.name))
        o("static std::string diff_%s(const %s*, const %s*);" % (c.name, c.name, c.name))
    o()

    def fill_value(m, v):
        t = m.xmltype
        if s.is_enum(t):
            return ["%s = static_cast<enum %s>(%d);" % (v, s.ctype(t), len(s.type_of(t).words) - 1)]
        b = s.builtin(t)
        if not b or not b.fill:
            raise SchemaError("%s: the test tooling cannot fill a member of type %s" % (m.where, t))
        return [b.fill.format(v=v, local=cstr(m.local))]

    def new_obj(t, var):
        c = s.type_of(t)
        lines = []
        if c.derived:
            ids = [c] + c.derived
            lines.append("switch (f.pick(%d)) {" % len(ids))
            for i, d in enumerate(ids):
                lines.append("    case %d: {" % i)
                lines.append("        %s* o = soap_instantiate_%s(f.soap, -1, nullptr, nullptr, nullptr);" % (d.name, d.name))
                lines.append("        fill_%s(f, o, depth - 1);" % d.name)
                lines.append("        %s = o;" % var)
                lines.append("        break;")
                lines.append("    }")
            lines.append("}")
        else:
            lines.append("%s = soap_instantiate_%s(f.soap, -1, nullptr, nullptr, nullptr);" % (var, c.name))
            lines.append("fill_%s(f, %s, depth - 1);" % (c.name, var))
        return lines

    for c in s.class_list():
        n = c.name
        o("static void fill_%s(Filler& f, %s* a, int depth) {" % (n, n))
        o("    (void)f;")
        o("    (void)a;")
        o("    (void)depth;")
        for m in c.members(s.classes):
            v = "a->%s" % m.local
            t = m.xmltype
            if m.occurs == "1":
                for ln in fill_value(m, v):
                    o("    " + ln)
            elif m.occurs in ("0..1", "1 nil"):
                if s.is_class(t):
                    o("    if (depth > 0) {")
                    for ln in new_obj(t, v):
                        o("        " + ln)
                    o("    }")
                else:
                    ct = s.ctype(t)
                    o("    %s = static_cast<%s*>(soap_malloc(f.soap, sizeof(%s)));" % (v, ct, ct))
                    if s.builtin(t).instantiable:
                        o("    %s = soap_instantiate_%s(f.soap, -1, nullptr, nullptr, nullptr);" % (v, s.builtin(t).name))
                    for ln in fill_value(m, "*" + v):
                        o("    " + ln)
            else:
                if s.list_by_value(t):  # three texts, the middle one empty
                    o("    %s.push_back(f.text(\"a\"));" % v)
                    o("    %s.push_back(\"\");" % v)
                    o("    %s.push_back(f.text(\"c\"));" % v)
                else:
                    o("    if (depth > 0) {")
                    o("        for (int i = 0; i < f.list_length; ++i) {")
                    o("            %s* item = nullptr;" % s.ctype(t))
                    for ln in new_obj(t, "item"):
                        o("            " + ln)
                    o("            %s.push_back(item);" % v)
                    o("        }")
                    o("    }")
        o("}")
        o()

    for c in s.class_list():
        n = c.name
        o("static std::string diff_%s(const %s* e, const %s* a) {" % (n, n, n))
        o("    (void)e;")
        o("    (void)a;")
        o("    std::string d;")
        for m in c.members(s.classes):
            t = m.xmltype
            path = cstr("." + m.local)
            if m.occurs == "1":
                if s.is_object(t):
                    o("    if (!same_bytes(e->%s, a->%s)) return %s;" % (m.local, m.local, path))
                else:
                    o("    if (!(e->%s == a->%s)) return %s;" % (m.local, m.local, path))
            elif m.occurs in ("0..1", "1 nil"):
                nil = "true" if m.occurs == "1 nil" else "false"
                if s.is_class(t):
                    o("    d = diff_pointer(e->%s, a->%s, SOAP_TYPE_%s, %s);" % (m.local, m.local, s.ctype(t), nil))
                    o("    if (!d.empty()) return %s + d;" % path)
                else:
                    if m.occurs == "1 nil":
                        # Written as an empty element, so read back as an empty value.
                        empty = ("a->%s->__size != 0" % m.local if s.is_object(t)
                                 else "!(*a->%s == %s())" % (m.local, s.ctype(t)))
                        o("    if (!e->%s && !exact_nulls()) {" % m.local)
                        o("        if (!a->%s || %s) return %s \" not read as empty\";" % (m.local, empty, path))
                        o("    } else if (!e->%s != !a->%s) {" % (m.local, m.local))
                        o("        return %s;" % path)
                        o("    }")
                    same = ("!same_bytes(*e->%s, *a->%s)" if s.is_object(t) else "!(*e->%s == *a->%s)") \
                        % (m.local, m.local)
                    o("    if (e->%s && a->%s && %s) return %s;" % (m.local, m.local, same, path))
                    if m.occurs != "1 nil":
                        o("    if (!e->%s != !a->%s) return %s;" % (m.local, m.local, path))
            else:
                if s.list_by_value(t):
                    o("    if (e->%s != a->%s) return %s;" % (m.local, m.local, path))
                else:
                    o("    if (e->%s.size() != a->%s.size()) return %s \" length\";" % (m.local, m.local, path))
                    o("    for (size_t i = 0; i < e->%s.size(); ++i) {" % m.local)
                    o("        d = diff_pointer(e->%s[i], a->%s[i], SOAP_TYPE_%s, false);" % (m.local, m.local, s.ctype(t)))
                    o("        if (!d.empty()) return %s \"[\" + std::to_string(i) + \"]\" + d;" % path)
                    o("    }")
        o("    return d;")
        o("}")
        o()
    o("void fill(Filler& f, void* obj, int type_id, int depth) {")
    o("    switch (type_id) {")
    for c in s.class_list():
        o("        case SOAP_TYPE_%s: fill_%s(f, static_cast<%s*>(obj), depth); break;" % (c.name, c.name, c.name))
    o("        default: break;")
    o("    }")
    o("}")
    o()
    o("std::string diff(const void* expected, const void* actual, int type_id) {")
    o("    switch (type_id) {")
    for c in s.class_list():
        o("        case SOAP_TYPE_%s: return diff_%s(static_cast<const %s*>(expected), static_cast<const %s*>(actual));"
          % (c.name, c.name, c.name, c.name))
    o("        default: return \"unknown type\";")
    o("    }")
    o("}")
    o()
    o("int out(struct soap* soap, const void* obj, int type_id, const char* tag) {")
    o("    switch (type_id) {")
    for c in s.class_list():
        o("        case SOAP_TYPE_%s: return static_cast<const %s*>(obj)->soap_out(soap, tag, -1, \"\");" % (c.name, c.name))
    o("        default: return SOAP_ERR;")
    o("    }")
    o("}")
    o()
    o("void* in(struct soap* soap, void* obj, int type_id, const char* tag) {")
    o("    switch (type_id) {")
    for c in s.class_list():
        o("        case SOAP_TYPE_%s: return static_cast<%s*>(obj)->soap_in(soap, tag, nullptr);" % (c.name, c.name))
    o("        default: return nullptr;")
    o("    }")
    o("}")
    o()
    o("}  // namespace wstest")
    return o.text()


# ---------------------------------------------------------------------------


def chunks(items, count):
    count = max(1, count)
    size = (len(items) + count - 1) // count if items else 0
    return [items[i * size:(i + 1) * size] for i in range(count)]


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def core_outputs(s, args):
    """The generator's own outputs: (file name, "core" or "test", text producer)."""
    outs = [("device_ws_types.h", "core", lambda: emit_header(s)),
            ("device_ws_builtin.h", "core", emit_builtin_header),
            ("device_ws_builtin.cpp", "core", emit_builtin_cpp)]
    for i, part in enumerate(chunks(s.types_only(), args.class_chunks)):
        outs.append(("device_ws_classes_%d.cpp" % i, "core", lambda part=part: emit_class_chunk(s, part)))
    if s.elements():
        for i, part in enumerate(chunks(s.elements(), args.message_chunks)):
            outs.append(("device_ws_messages_%d.cpp" % i, "core", lambda part=part: emit_class_chunk(s, part)))
    if s.operations:
        outs.append(("device_ws_wrappers.cpp", "core", lambda: emit_operations(s)))
    items = [("pointer", pid, t) for pid, t in sorted(s.pointers.items())]
    items += [("list", lid, t) for lid, t in sorted(s.lists.items())]
    for i, part in enumerate(chunks(items, args.pointer_chunks)):
        outs.append(("device_ws_pointers_%d.cpp" % i, "core", lambda part=part, i=i: emit_pointer_chunk(s, part, i == 0)))
    outs.append(("device_ws_dispatch.cpp", "core", lambda: emit_dispatch(s)))
    outs.append(("device_ws_testsupport.cpp", "test", lambda: emit_testsupport(s)))
    return outs


def load_modules(gen_dir):
    """Imports the generator modules client_*.py beside this file, in sorted order."""
    import importlib.util

    # Modules that `import wsgen` get this very module, not a second copy.
    sys.modules.setdefault("wsgen", sys.modules[__name__])
    if gen_dir not in sys.path:
        sys.path.insert(0, gen_dir)
    mods = []
    for name in sorted(os.listdir(gen_dir)):
        if not (name.startswith("client_") and name.endswith(".py")):
            continue
        spec = importlib.util.spec_from_file_location(name[:-3], os.path.join(gen_dir, name))
        mod = importlib.util.module_from_spec(spec)
        sys.modules[name[:-3]] = mod
        spec.loader.exec_module(mod)
        if not (callable(getattr(mod, "outputs", None)) and callable(getattr(mod, "emit", None))):
            # A stand-alone script with its own build rule: not a hook module.
            print("wsgen: %s defines no outputs() and emit(); not run" % name, file=sys.stderr)
            continue
        mods.append(mod)
    return mods


def module_outputs(mod, s):
    core = list(mod.outputs(s))
    test = list(mod.test_outputs(s)) if callable(getattr(mod, "test_outputs", None)) else []
    return core, test


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("paths", nargs="+", metavar="SCHEMA... OUTDIR")
    ap.add_argument("--class-chunks", type=int, default=6)
    ap.add_argument("--message-chunks", type=int, default=6)
    ap.add_argument("--pointer-chunks", type=int, default=2)
    ap.add_argument("--list-outputs", action="store_true")
    args = ap.parse_args(argv)
    if len(args.paths) < 2:
        ap.error("need at least one schema and the output directory")
    schemas, outdir = args.paths[:-1], args.paths[-1]
    try:
        s = parse(schemas)
        mods = load_modules(os.path.dirname(os.path.abspath(__file__)))
        own = core_outputs(s, args)
        listed = [(name, kind) for name, kind, _ in own]
        for mod in mods:
            core, test = module_outputs(mod, s)
            listed += [(n, "core") for n in core] + [(n, "test") for n in test]
        seen = set()
        for name, _ in listed:
            if name in seen:
                raise SchemaError("output %s is listed twice" % name)
            seen.add(name)
    except SchemaError as e:
        print("wsgen: %s" % e, file=sys.stderr)
        return 1
    if args.list_outputs:
        for name, kind in listed:
            print("%s %s" % (kind, name))
        return 0
    out = os.path.join(outdir, "webservice")
    for name, _, produce in own:
        write_if_changed(os.path.join(out, name), produce())
    for mod in mods:
        core, test = module_outputs(mod, s)
        mod.emit(s, out)
        missing = [n for n in core + test if not os.path.exists(os.path.join(out, n))]
        if missing:
            print("wsgen: module %s did not write %s" % (mod.__name__, ", ".join(missing)), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
