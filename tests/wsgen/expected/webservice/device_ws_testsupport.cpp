// Generated from the device_ws schema by webservice/gen/wsgen.py. Do not edit.
// Test tooling only: not part of the plug-in.
#include "webservice/device_ws_types.h"
#include "webservice/ws_test_support.h"

#include <cstring>
#include <string>

namespace wstest {

const std::vector<MemberInfo>& members(int type_id) {
    static const std::vector<MemberInfo> none;
    switch (type_id) {
        case SOAP_TYPE_ns1__Shape: {
            static const std::vector<MemberInfo> v{{"ns1:name", "1", "xsd:string"}, {"ns1:colour", "1", "ns1:Colour"}, {"ns1:created", "0..1", "xsd:dateTime"}};
            return v;
        }
        case SOAP_TYPE_ns1__Circle: {
            static const std::vector<MemberInfo> v{{"ns1:name", "1", "xsd:string"}, {"ns1:colour", "1", "ns1:Colour"}, {"ns1:created", "0..1", "xsd:dateTime"}, {"ns1:radius", "1", "xsd:double"}};
            return v;
        }
        case SOAP_TYPE_ns1__Drawing: {
            static const std::vector<MemberInfo> v{{"ns1:shape", "0..n", "ns1:Shape"}, {"ns1:labels", "0..n", "xsd:string"}, {"ns1:background", "1 nil", "ns1:Shape"}, {"ns1:thumbnail", "0..1", "xsd:base64Binary"}};
            return v;
        }
        case SOAP_TYPE__ns1__Draw: {
            static const std::vector<MemberInfo> v{{"ns1:drawing", "1 nil", "ns1:Drawing"}, {"ns1:copies", "1", "xsd:int"}};
            return v;
        }
        case SOAP_TYPE__ns1__DrawResponse: {
            static const std::vector<MemberInfo> v{{"ns1:DrawResult", "1", "xsd:boolean"}};
            return v;
        }
        default:
            return none;
    }
}

const char* xml_name(int type_id) {
    switch (type_id) {
        case SOAP_TYPE_ns1__Shape: return "ns1:Shape";
        case SOAP_TYPE_ns1__Circle: return "ns1:Circle";
        case SOAP_TYPE_ns1__Drawing: return "ns1:Drawing";
        case SOAP_TYPE__ns1__Draw: return "ns1:Draw";
        case SOAP_TYPE__ns1__DrawResponse: return "ns1:DrawResponse";
        default: return nullptr;
    }
}

const char* class_name(int type_id) {
    switch (type_id) {
        case SOAP_TYPE_ns1__Shape: return "ns1__Shape";
        case SOAP_TYPE_ns1__Circle: return "ns1__Circle";
        case SOAP_TYPE_ns1__Drawing: return "ns1__Drawing";
        case SOAP_TYPE__ns1__Draw: return "_ns1__Draw";
        case SOAP_TYPE__ns1__DrawResponse: return "_ns1__DrawResponse";
        default: return nullptr;
    }
}

std::vector<int> all_type_ids() {
    return {SOAP_TYPE_ns1__Shape, SOAP_TYPE_ns1__Circle, SOAP_TYPE_ns1__Drawing};
}

std::vector<int> all_element_ids() {
    return {SOAP_TYPE__ns1__Draw, SOAP_TYPE__ns1__DrawResponse};
}

const std::vector<OperationInfo>& operations() {
    static const std::vector<OperationInfo> v{
        {0, "Draw", SOAP_TYPE__ns1__Draw, SOAP_TYPE__ns1__DrawResponse, SOAP_TYPE_PointerTo_ns1__Draw, SOAP_TYPE___ns1__Draw, "ns1:DrawResult"},
    };
    return v;
}

int out_body(struct soap* soap, int k, const void* request) {
    (void)soap;
    (void)request;
    switch (k) {
        case 0: {
            struct __ns1__Draw w;
            soap_default___ns1__Draw(soap, &w);
            w.ns1__Draw = static_cast<_ns1__Draw*>(const_cast<void*>(request));
            soap_serialize___ns1__Draw(soap, &w);
            return soap_out___ns1__Draw(soap, "-ns1:Draw", -1, &w, "");
        }
        default:
            return SOAP_ERR;
    }
}

void* in_body(struct soap* soap, int k, void** request) {
    (void)soap;
    (void)request;
    switch (k) {
        case 0: {
            struct __ns1__Draw* w = soap_in___ns1__Draw(soap, "-ns1:Draw", nullptr, "");
            if (w) *request = w->ns1__Draw;
            return w;
        }
        default:
            return nullptr;
    }
}

static void fill_ns1__Shape(Filler&, ns1__Shape*, int depth);
static std::string diff_ns1__Shape(const ns1__Shape*, const ns1__Shape*);
static void fill_ns1__Circle(Filler&, ns1__Circle*, int depth);
static std::string diff_ns1__Circle(const ns1__Circle*, const ns1__Circle*);
static void fill_ns1__Drawing(Filler&, ns1__Drawing*, int depth);
static std::string diff_ns1__Drawing(const ns1__Drawing*, const ns1__Drawing*);
static void fill__ns1__Draw(Filler&, _ns1__Draw*, int depth);
static std::string diff__ns1__Draw(const _ns1__Draw*, const _ns1__Draw*);
static void fill__ns1__DrawResponse(Filler&, _ns1__DrawResponse*, int depth);
static std::string diff__ns1__DrawResponse(const _ns1__DrawResponse*, const _ns1__DrawResponse*);

static void fill_ns1__Shape(Filler& f, ns1__Shape* a, int depth) {
    (void)f;
    (void)a;
    (void)depth;
    a->name = f.text("name");
    a->colour = static_cast<enum ns1__Colour>(2);
    a->created = static_cast<time_t*>(soap_malloc(f.soap, sizeof(time_t)));
    *a->created = f.time();
}

static void fill_ns1__Circle(Filler& f, ns1__Circle* a, int depth) {
    (void)f;
    (void)a;
    (void)depth;
    a->name = f.text("name");
    a->colour = static_cast<enum ns1__Colour>(2);
    a->created = static_cast<time_t*>(soap_malloc(f.soap, sizeof(time_t)));
    *a->created = f.time();
    a->radius = f.real();
}

static void fill_ns1__Drawing(Filler& f, ns1__Drawing* a, int depth) {
    (void)f;
    (void)a;
    (void)depth;
    if (depth > 0) {
        for (int i = 0; i < f.list_length; ++i) {
            ns1__Shape* item = nullptr;
            switch (f.pick(2)) {
                case 0: {
                    ns1__Shape* o = soap_instantiate_ns1__Shape(f.soap, -1, nullptr, nullptr, nullptr);
                    fill_ns1__Shape(f, o, depth - 1);
                    item = o;
                    break;
                }
                case 1: {
                    ns1__Circle* o = soap_instantiate_ns1__Circle(f.soap, -1, nullptr, nullptr, nullptr);
                    fill_ns1__Circle(f, o, depth - 1);
                    item = o;
                    break;
                }
            }
            a->shape.push_back(item);
        }
    }
    a->labels.push_back(f.text("a"));
    a->labels.push_back("");
    a->labels.push_back(f.text("c"));
    if (depth > 0) {
        switch (f.pick(2)) {
            case 0: {
                ns1__Shape* o = soap_instantiate_ns1__Shape(f.soap, -1, nullptr, nullptr, nullptr);
                fill_ns1__Shape(f, o, depth - 1);
                a->background = o;
                break;
            }
            case 1: {
                ns1__Circle* o = soap_instantiate_ns1__Circle(f.soap, -1, nullptr, nullptr, nullptr);
                fill_ns1__Circle(f, o, depth - 1);
                a->background = o;
                break;
            }
        }
    }
    a->thumbnail = static_cast<xsd__base64Binary*>(soap_malloc(f.soap, sizeof(xsd__base64Binary)));
    a->thumbnail = soap_instantiate_xsd__base64Binary(f.soap, -1, nullptr, nullptr, nullptr);
    f.bytes(*a->thumbnail);
}

static void fill__ns1__Draw(Filler& f, _ns1__Draw* a, int depth) {
    (void)f;
    (void)a;
    (void)depth;
    if (depth > 0) {
        a->drawing = soap_instantiate_ns1__Drawing(f.soap, -1, nullptr, nullptr, nullptr);
        fill_ns1__Drawing(f, a->drawing, depth - 1);
    }
    a->copies = f.number32();
}

static void fill__ns1__DrawResponse(Filler& f, _ns1__DrawResponse* a, int depth) {
    (void)f;
    (void)a;
    (void)depth;
    a->DrawResult = true;
}

static std::string diff_ns1__Shape(const ns1__Shape* e, const ns1__Shape* a) {
    (void)e;
    (void)a;
    std::string d;
    if (!(e->name == a->name)) return ".name";
    if (!(e->colour == a->colour)) return ".colour";
    if (e->created && a->created && !(*e->created == *a->created)) return ".created";
    if (!e->created != !a->created) return ".created";
    return d;
}

static std::string diff_ns1__Circle(const ns1__Circle* e, const ns1__Circle* a) {
    (void)e;
    (void)a;
    std::string d;
    if (!(e->name == a->name)) return ".name";
    if (!(e->colour == a->colour)) return ".colour";
    if (e->created && a->created && !(*e->created == *a->created)) return ".created";
    if (!e->created != !a->created) return ".created";
    if (!(e->radius == a->radius)) return ".radius";
    return d;
}

static std::string diff_ns1__Drawing(const ns1__Drawing* e, const ns1__Drawing* a) {
    (void)e;
    (void)a;
    std::string d;
    if (e->shape.size() != a->shape.size()) return ".shape" " length";
    for (size_t i = 0; i < e->shape.size(); ++i) {
        d = diff_pointer(e->shape[i], a->shape[i], SOAP_TYPE_ns1__Shape, false);
        if (!d.empty()) return ".shape" "[" + std::to_string(i) + "]" + d;
    }
    if (e->labels != a->labels) return ".labels";
    d = diff_pointer(e->background, a->background, SOAP_TYPE_ns1__Shape, true);
    if (!d.empty()) return ".background" + d;
    if (e->thumbnail && a->thumbnail && !same_bytes(*e->thumbnail, *a->thumbnail)) return ".thumbnail";
    if (!e->thumbnail != !a->thumbnail) return ".thumbnail";
    return d;
}

static std::string diff__ns1__Draw(const _ns1__Draw* e, const _ns1__Draw* a) {
    (void)e;
    (void)a;
    std::string d;
    d = diff_pointer(e->drawing, a->drawing, SOAP_TYPE_ns1__Drawing, true);
    if (!d.empty()) return ".drawing" + d;
    if (!(e->copies == a->copies)) return ".copies";
    return d;
}

static std::string diff__ns1__DrawResponse(const _ns1__DrawResponse* e, const _ns1__DrawResponse* a) {
    (void)e;
    (void)a;
    std::string d;
    if (!(e->DrawResult == a->DrawResult)) return ".DrawResult";
    return d;
}

void fill(Filler& f, void* obj, int type_id, int depth) {
    switch (type_id) {
        case SOAP_TYPE_ns1__Shape: fill_ns1__Shape(f, static_cast<ns1__Shape*>(obj), depth); break;
        case SOAP_TYPE_ns1__Circle: fill_ns1__Circle(f, static_cast<ns1__Circle*>(obj), depth); break;
        case SOAP_TYPE_ns1__Drawing: fill_ns1__Drawing(f, static_cast<ns1__Drawing*>(obj), depth); break;
        case SOAP_TYPE__ns1__Draw: fill__ns1__Draw(f, static_cast<_ns1__Draw*>(obj), depth); break;
        case SOAP_TYPE__ns1__DrawResponse: fill__ns1__DrawResponse(f, static_cast<_ns1__DrawResponse*>(obj), depth); break;
        default: break;
    }
}

std::string diff(const void* expected, const void* actual, int type_id) {
    switch (type_id) {
        case SOAP_TYPE_ns1__Shape: return diff_ns1__Shape(static_cast<const ns1__Shape*>(expected), static_cast<const ns1__Shape*>(actual));
        case SOAP_TYPE_ns1__Circle: return diff_ns1__Circle(static_cast<const ns1__Circle*>(expected), static_cast<const ns1__Circle*>(actual));
        case SOAP_TYPE_ns1__Drawing: return diff_ns1__Drawing(static_cast<const ns1__Drawing*>(expected), static_cast<const ns1__Drawing*>(actual));
        case SOAP_TYPE__ns1__Draw: return diff__ns1__Draw(static_cast<const _ns1__Draw*>(expected), static_cast<const _ns1__Draw*>(actual));
        case SOAP_TYPE__ns1__DrawResponse: return diff__ns1__DrawResponse(static_cast<const _ns1__DrawResponse*>(expected), static_cast<const _ns1__DrawResponse*>(actual));
        default: return "unknown type";
    }
}

int out(struct soap* soap, const void* obj, int type_id, const char* tag) {
    switch (type_id) {
        case SOAP_TYPE_ns1__Shape: return static_cast<const ns1__Shape*>(obj)->soap_out(soap, tag, -1, "");
        case SOAP_TYPE_ns1__Circle: return static_cast<const ns1__Circle*>(obj)->soap_out(soap, tag, -1, "");
        case SOAP_TYPE_ns1__Drawing: return static_cast<const ns1__Drawing*>(obj)->soap_out(soap, tag, -1, "");
        case SOAP_TYPE__ns1__Draw: return static_cast<const _ns1__Draw*>(obj)->soap_out(soap, tag, -1, "");
        case SOAP_TYPE__ns1__DrawResponse: return static_cast<const _ns1__DrawResponse*>(obj)->soap_out(soap, tag, -1, "");
        default: return SOAP_ERR;
    }
}

void* in(struct soap* soap, void* obj, int type_id, const char* tag) {
    switch (type_id) {
        case SOAP_TYPE_ns1__Shape: return static_cast<ns1__Shape*>(obj)->soap_in(soap, tag, nullptr);
        case SOAP_TYPE_ns1__Circle: return static_cast<ns1__Circle*>(obj)->soap_in(soap, tag, nullptr);
        case SOAP_TYPE_ns1__Drawing: return static_cast<ns1__Drawing*>(obj)->soap_in(soap, tag, nullptr);
        case SOAP_TYPE__ns1__Draw: return static_cast<_ns1__Draw*>(obj)->soap_in(soap, tag, nullptr);
        case SOAP_TYPE__ns1__DrawResponse: return static_cast<_ns1__DrawResponse*>(obj)->soap_in(soap, tag, nullptr);
        default: return nullptr;
    }
}

}  // namespace wstest
