"""Byte layouts of the device's media and talk-back streams.

Media packet header: ten big-endian 32-bit words (40 bytes). The codec,
audio, parameter-block and metadata sub-headers that follow it are
big-endian too; the extension block of a video packet and the audio
configuration block are little-endian.
"""

import base64
import hashlib
import struct

MAGIC = 0x12345679

PT_VIDEO = 1
PT_AUDIO = 2
PT_END = 3
PT_PARAMS = 5
PT_META = 7

EXT_BLOCK_MARKER = 0x80000001
EXT_ITEM_MARKER = 0xDADADADA
EXT_DISPLAY_SIZE = 10
# Region kind -> extension item type.
REGION_ITEM_TYPE = {1: 15, 2: 240, 0: 3840}

HEADER_LEN = 40
CODEC_HEADER_LEN = 28
AUDIO_HEADER_LEN = 28
SUB_HEADER_LEN = 20
TALK_HEADER_LEN = 68

U32 = 0xFFFFFFFF


def packet_header(ptype, seq, block_len, payload_len, ts_us, flags, magic=MAGIC):
    """The 40-byte header; ts_us is split into its high and low 32 bits."""
    ts = ts_us & 0xFFFFFFFFFFFFFFFF
    return struct.pack(">10I", magic & U32, ptype & U32, seq & U32, block_len & U32,
                       payload_len & U32, ts >> 32, ts & U32, 0, 0, flags & U32)


def codec_header(width, height, codec):
    """28 bytes: unused word, width, height, 16-byte NUL-padded codec name."""
    name = codec.encode("ascii")[:15]
    return struct.pack(">III", 0, width & U32, height & U32) + name.ljust(16, b"\0")


def extension_block(display=None, regions=()):
    """Little-endian block: marker, then items (marker, type, length, data).

    display: (width, height) or None. regions: iterable of (kind, (a, b, c, d)).
    Returns b"" when there is nothing to carry.
    """
    items = b""
    if display is not None:
        items += struct.pack("<III", EXT_ITEM_MARKER, EXT_DISPLAY_SIZE, 4)
        items += struct.pack("<HH", display[0] & 0xFFFF, display[1] & 0xFFFF)
    by_kind = {}
    for kind, values in regions:
        by_kind.setdefault(kind, []).append(values)
    for kind in sorted(by_kind):
        data = b"".join(struct.pack("<4H", *[v & 0xFFFF for v in vals]) for vals in by_kind[kind])
        items += struct.pack("<III", EXT_ITEM_MARKER, REGION_ITEM_TYPE[kind], len(data)) + data
    if not items:
        return b""
    return struct.pack("<I", EXT_BLOCK_MARKER) + items


def video_packet(seq, ts_us, payload, key, width, height, codec, display=None, regions=()):
    ext = extension_block(display, regions)
    hdr = packet_header(PT_VIDEO, seq, len(ext), len(payload), ts_us, 1 if key else 0)
    body = codec_header(width, height, codec) if key else b""
    return hdr + body + ext + payload


def audio_header(channels, rate_code, value, codec):
    """28 bytes: unused word, channel count (s8), rate code (s8, x 8000 Hz),
    2 unused, big-endian value, 8-byte codec name, 8 unused."""
    name = codec.encode("ascii")[:7]
    return (struct.pack(">IbbHI", 0, channels, rate_code, 0, value & U32)
            + name.ljust(8, b"\0") + b"\0" * 8)


def audio_config_block(config):
    """Little-endian configuration block carrying 1 to 29 codec bytes."""
    if not 1 <= len(config) <= 29:
        raise ValueError("audio configuration must hold 1 to 29 bytes")
    block = struct.pack("<III", EXT_BLOCK_MARKER, EXT_ITEM_MARKER, 0x1000000A)
    block += b"\0" * 4 + bytes([1, 0]) + struct.pack("<H", len(config)) + config
    return block.ljust(24, b"\0")


def audio_packet(seq, ts_us, payload, channels, rate_code, value, codec, config=b""):
    hdr = packet_header(PT_AUDIO, seq, len(config), len(payload), ts_us, 0)
    return hdr + audio_header(channels, rate_code, value, codec) + config + payload


def params_packet(seq, ts_us, blocks, skipped=(b"", b"")):
    """Parameter blocks: 20-byte sub-header of five lengths, then two skipped
    fields and blocks 1, 2 and 3."""
    b1, b2, b3 = blocks
    fields = (skipped[0], skipped[1], b1, b2, b3)
    sub = struct.pack(">5I", *[len(f) for f in fields])
    rest = sub + b"".join(fields)
    return packet_header(PT_PARAMS, seq, 0, len(rest), ts_us, 0) + rest


def metadata_packet(seq, ts_us, kind, payload, tag=b"ov3"):
    sub = (b"\0" * 4 + tag).ljust(SUB_HEADER_LEN, b"\0")[:SUB_HEADER_LEN]
    return packet_header(PT_META, seq, 0, len(payload), ts_us, kind) + sub + payload


def end_packet(seq, ts_us=0):
    return packet_header(PT_END, seq, 0, 0, ts_us, 0)


def parse_packet_header(data):
    words = struct.unpack(">10I", data[:HEADER_LEN])
    return {"magic": words[0], "type": words[1], "seq": words[2], "block_len": words[3],
            "payload_len": words[4], "ts_us": (words[5] << 32) | words[6], "flags": words[9]}


TALK_CODEC_FIELD = b"g711u" + b"\0" * 11


def talk_header(seq, length):
    """The 68-byte header a client puts before each talk-back packet."""
    return (struct.pack(">5I", MAGIC, PT_AUDIO, seq, 0, length) + b"\0" * 16
            + struct.pack(">I", 2) + b"\0" * 4 + b"\0\0\0\0"
            + struct.pack(">I", 8000) + TALK_CODEC_FIELD)


def check_talk_header(data):
    """Parses a 68-byte talk-back header: (fields, list of problems)."""
    if len(data) != TALK_HEADER_LEN:
        return {}, ["header is %d bytes, not 68" % len(data)]
    magic, ptype, seq, zero12, length = struct.unpack(">5I", data[:20])
    fields = {"magic": magic, "type": ptype, "seq": seq, "length": length}
    problems = []
    if magic != MAGIC:
        problems.append("magic 0x%08x" % magic)
    if ptype != PT_AUDIO:
        problems.append("packet type %d" % ptype)
    if zero12 != 0:
        problems.append("offset 12 holds %d" % zero12)
    if data[20:36] != b"\0" * 16:
        problems.append("offsets 20-35 not zero")
    (word36,) = struct.unpack(">I", data[36:40])
    if word36 != 2:
        problems.append("offset 36 holds %d" % word36)
    if data[40:48] != b"\0" * 8:
        problems.append("offsets 40-47 not zero")
    (rate,) = struct.unpack(">I", data[48:52])
    if rate != 8000:
        problems.append("sample rate %d" % rate)
    if data[52:68] != TALK_CODEC_FIELD:
        problems.append("codec field %r" % data[52:68])
    return fields, problems


def identity_answer(key_b64, challenge_b64):
    """base64(SHA-1(key bytes || challenge bytes)), the answer a client gives
    to the identity challenge."""
    key = base64.b64decode(key_b64)
    challenge = base64.b64decode(challenge_b64)
    return base64.b64encode(hashlib.sha1(key + challenge).digest()).decode("ascii")
