"""The built-in types of the device_ws data layer: the one table that wsgen.py reads.

Everything the generated code knows of a built-in type comes from its row here: its
type id (SOAP_TYPE_<name>), its reader and writer declarations, the bodies of the
thin ones, its cases in the dispatch by id and by name, and how a schema member of
that type is defaulted, serialized, filled and compared in the generated code. The
generated header webservice/device_ws_builtin.h holds the ids and declarations,
device_ws_builtin.cpp the generated bodies; the bodies of the "custom" rows
(std::string, bool, base64 data) are hand-written in webservice/types/ws_builtin.cpp.
"""


class Builtin:
    """One built-in type.

    name       SOAP_TYPE_<name>, and the reader/writer suffix unless `rw` says otherwise
    id         the type id (a wire contract with the engine: never change one)
    xml        the XML type name ("xsd:int")
    ctype      the C++ type
    body       "engine": soap_out_/soap_in_ wrap the engine's soap_out<engine>/soap_in<engine>,
                         and an empty element reads as SOAP_TYPE instead of SOAP_EMPTY;
               "text":   a char* text read and written by the engine's string converters,
                         `text_flag` is the engine's reading mode (1 text, 2 qualified name);
               "custom": hand-written bodies in webservice/types/ws_builtin.cpp
    rw         suffix of soap_out_<rw>/soap_in_<rw> (default: name)
    engine     suffix of the engine's soap_out<engine>/soap_in<engine> (default: rw)
    alias      a second id macro name for the same id
    schema     the type that a schema member of this XML type gets (one per XML name)
    pointee    name part of the pointer type PointerTo<pointee>; None: no pointer type
    obj        an object with its own soap_out/soap_serialize/soap_default methods and
               a data buffer (__ptr, __size): written, marked and compared as such
    instantiable  the context creates, copies and deletes it (soap_instantiate_/soap_new_/
               soap_copy_ generated, cases in the dispatch)
    by_name    chosen for its XML name when a reply names a type (xsi:type or tag)
    conv       has the text converters soap_<name>2s / soap_s2<name> (hand-written)
    no_tag     its member reader also runs while the error is SOAP_NO_TAG (strings)
    list_by_value  a list of it holds values (std::vector<ctype>), not pointers
    default    statement that resets a required member ({v}: the member)
    serialize  how a required member is marked before writing: "embedded", "object" or None
    fill       test tooling: statement that fills a member ({v}: the member, {local}:
               its name as a C string); None: the test tooling cannot fill it
    """

    def __init__(self, name, tid, xml, ctype, body, rw=None, engine=None, alias=None, schema=False,
                 pointee=None, obj=False, instantiable=False, by_name=True, conv=False, no_tag=False,
                 list_by_value=False, text_flag=None, default="{v} = 0;", serialize=None, fill=None):
        self.name = name
        self.id = tid
        self.xml = xml
        self.ctype = ctype
        self.body = body
        self.rw = rw or name
        self.engine = engine or self.rw
        self.alias = alias
        self.schema = schema
        self.pointee = pointee
        self.obj = obj
        self.instantiable = instantiable
        self.by_name = by_name
        self.conv = conv
        self.no_tag = no_tag
        self.list_by_value = list_by_value
        self.text_flag = text_flag
        self.default = default
        self.serialize = serialize
        self.fill = fill

    @property
    def type_const(self):
        return "SOAP_TYPE_" + self.name

    @property
    def is_text(self):
        """A char* text: readers return char**, the dispatch hands out the char*."""
        return self.body == "text"

    def param(self):
        """The writer's value parameter type ("const int*", "char* const*")."""
        if self.ctype.endswith("*"):
            return "%s const*" % self.ctype
        return "const %s*" % self.ctype


# In id order. The dispatch lists them in this order.
BUILTIN_TYPES = [
    Builtin("int", 1, "xsd:int", "int", "engine", schema=True, pointee="int",
            serialize="embedded", fill="{v} = f.number32();"),
    Builtin("byte", 3, "xsd:byte", "char", "engine"),
    Builtin("string", 4, "xsd:string", "char*", "text", text_flag=1, by_name=False),
    Builtin("_QName", 5, "xsd:QName", "char*", "text", text_flag=2),
    Builtin("xsd__base64Binary", 8, "xsd:base64Binary", "xsd__base64Binary", "custom", schema=True,
            pointee="xsd__base64Binary", obj=True, instantiable=True, default="{v}.soap_default(soap);",
            serialize="object", fill="f.bytes({v});"),
    Builtin("unsignedInt", 9, "xsd:unsignedInt", "unsigned int", "engine"),
    Builtin("unsignedByte", 10, "xsd:unsignedByte", "unsigned char", "engine", schema=True,
            pointee="unsignedByte"),
    Builtin("time", 299, "xsd:dateTime", "time_t", "engine", rw="dateTime", alias="dateTime", schema=True,
            pointee="time", serialize="embedded", fill="{v} = f.time();"),
    Builtin("LONG64", 300, "xsd:long", "LONG64", "engine", schema=True, pointee="LONG64",
            serialize="embedded", fill="{v} = f.number64();"),
    Builtin("std__string", 301, "xsd:string", "std::string", "custom", schema=True, pointee="std__string",
            instantiable=True, no_tag=True, list_by_value=True, default="{v}.clear();",
            serialize="embedded", fill="{v} = f.text({local});"),
    Builtin("bool", 303, "xsd:boolean", "bool", "custom", schema=True, conv=True,
            default="{v} = false;", fill="{v} = true;"),
    Builtin("double", 329, "xsd:double", "double", "engine", schema=True,
            default="{v} = 0.0;", fill="{v} = f.real();"),
]

# The built-in type of each XML type that a schema member may use.
SCHEMA_TYPES = {b.xml: b for b in BUILTIN_TYPES if b.schema}


def check_table():
    """The table's own invariants; a broken row fails the generator, not the compiler."""
    seen_ids, seen_names, by_name = {}, set(), {}
    for b in BUILTIN_TYPES:
        if b.id in seen_ids:
            raise ValueError("built-in type id %d of %s is already taken by %s" % (b.id, b.name, seen_ids[b.id]))
        seen_ids[b.id] = b.name
        if b.name in seen_names:
            raise ValueError("built-in type %s listed twice" % b.name)
        seen_names.add(b.name)
        if b.by_name:
            if b.xml in by_name:
                raise ValueError("XML type %s is chosen by name for both %s and %s" % (b.xml, by_name[b.xml], b.name))
            by_name[b.xml] = b.name
        if b.body not in ("engine", "text", "custom"):
            raise ValueError("built-in type %s: unknown body kind %s" % (b.name, b.body))
    if len(SCHEMA_TYPES) != len([b for b in BUILTIN_TYPES if b.schema]):
        raise ValueError("two built-in types serve one schema XML type")
    for rec, tid in ENVELOPE_RECORDS:
        if tid in seen_ids:
            raise ValueError("envelope type id %d of %s is already taken by %s" % (tid, rec, seen_ids[tid]))
        seen_ids[tid] = "SOAP_ENV__" + rec


def reserved_ids():
    """Type id -> description of every built-in and envelope type (a schema may not reuse them)."""
    ids = {b.id: "the built-in type " + b.name for b in BUILTIN_TYPES}
    ids.update((tid, "the envelope record SOAP_ENV__" + rec) for rec, tid in ENVELOPE_RECORDS)
    return ids


# The SOAP envelope records (structures hand-written in webservice/types/ws_runtime.h):
# type id macros, and their cases in the creation and deletion dispatch.
ENVELOPE_RECORDS = [("Header", 798), ("Code", 799), ("Detail", 801), ("Reason", 804), ("Fault", 805)]


check_table()
