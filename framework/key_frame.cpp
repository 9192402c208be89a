// The key-frame test for frames whose source gives no frame type.
#include <cstddef>
#include <cstring>

#include "framework/network_camera.h"

namespace {

// True when the frame holds at least n bytes at offset `at` and they equal `bytes`.
bool HasBytes(const unsigned char* data, size_t length, size_t at, const unsigned char* bytes, size_t n) {
    return at <= length && n <= length - at && std::memcmp(data + at, bytes, n) == 0;
}

bool Mpeg4KeyFrame(const unsigned char* data, size_t length) {
    static const unsigned char kVisualObjectSequence[] = {0x00, 0x00, 0x01, 0xB0};
    static const unsigned char kVideoObject[] = {0x00, 0x00, 0x01, 0x01};
    static const unsigned char kVideoObjectLayer[] = {0x00, 0x00, 0x01, 0x20};
    return HasBytes(data, length, 0, kVisualObjectSequence, 4) || HasBytes(data, length, 0, kVideoObject, 4) ||
           HasBytes(data, length, 0, kVideoObjectLayer, 4);
}

bool H264KeyFrame(const unsigned char* data, size_t length) {
    static const unsigned char kStartCode[] = {0x00, 0x00, 0x00, 0x01};
    // The first NAL unit is an IDR slice (5) or a sequence parameter set (7).
    return length >= 5 && HasBytes(data, length, 0, kStartCode, 4) && (data[4] & 0x1D) == 5;
}

bool H263KeyFrame(const unsigned char* data, size_t length) {
    return length >= 5 && (data[4] & 0x02) == 0;
}

// Walks the JPEG marker segments behind the start-of-image marker: a comment or APP0
// segment carrying the "#:M1IMG" tag, or a quantisation table once the walk ends,
// marks a full picture.
bool MxpegKeyFrame(const unsigned char* data, size_t length) {
    static const unsigned char kTag[] = {'#', ':', 'M', '1', 'I', 'M', 'G'};
    size_t p = 2;
    while (p + 1 < length && data[p] == 0xFF) {
        const unsigned char marker = data[p + 1];
        if (marker != 0xFE && marker != 0xE0) break;
        if (p + 6 >= length) break;
        if (HasBytes(data, length, p + 4, kTag, sizeof kTag)) return true;
        const size_t segment = 256u * data[p + 2] + data[p + 3];
        p += segment + 2;
    }
    return p + 1 < length && data[p] == 0xFF && data[p + 1] == 0xDB;
}

}  // namespace

bool CNetworkCamera::IsKeyFrame(const unsigned char* data, int length, int codec) {
    if (data == nullptr || length <= 0) return false;
    const size_t n = static_cast<size_t>(length);
    switch (codec) {
        case HALVEX_VIDEO_MPEG4:
        case HALVEX_VIDEO_Q7MPEG4: return Mpeg4KeyFrame(data, n);
        case HALVEX_VIDEO_H264: return H264KeyFrame(data, n);
        case HALVEX_VIDEO_JPEG: return true;
        case HALVEX_VIDEO_H263: return H263KeyFrame(data, n);
        case HALVEX_VIDEO_MXPEG: return MxpegKeyFrame(data, n);
        default: return false;
    }
}
