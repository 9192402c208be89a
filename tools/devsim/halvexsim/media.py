"""Frame sources and the packet sequences of live and export streams."""

import shutil
import subprocess
import sys
import threading
import time

from . import framing

FILETIME_EPOCH_DELTA_US = 11644473600 * 1000000


def _nal_units(stream):
    """Splits an Annex-B byte stream into NAL units (with their start codes)."""
    starts = []
    i = 0
    n = len(stream)
    while True:
        j = stream.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        s = j - 1 if j > 0 and stream[j - 1] == 0 else j
        starts.append((s, j + 3))
        i = j + 3
    units = []
    for k, (s, hdr) in enumerate(starts):
        e = starts[k + 1][0] if k + 1 < len(starts) else n
        if hdr < n:
            units.append((stream[hdr] & 0x1F, stream[s:e]))
    return units


def _ffmpeg_h264(width, height, fps, frames):
    exe = shutil.which("ffmpeg")
    if not exe:
        return None
    cmd = [exe, "-hide_banner", "-loglevel", "error", "-f", "lavfi",
           "-i", "testsrc2=size=%dx%d:rate=%d" % (width, height, fps), "-frames:v", str(frames),
           "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-profile:v", "baseline",
           "-pix_fmt", "yuv420p", "-g", str(fps), "-bsf:v", "h264_metadata=aud=insert", "-f", "h264", "-"]
    try:
        res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if res.returncode != 0 or not res.stdout:
        sys.stderr.write("devsim: ffmpeg failed, using synthetic frames: %s\n"
                         % res.stderr.decode(errors="replace")[:300])
        return None
    frames_out = split_access_units(res.stdout)
    if not frames_out or not frames_out[0][0]:
        return None
    return frames_out


def split_access_units(stream):
    """Annex-B H.264 with access unit delimiters -> [(key frame, bytes)].

    The delimiters themselves are dropped; a frame is a key frame when it
    holds an IDR slice (parameter sets travel with it)."""
    aus = []
    cur = []
    for nal_type, unit in _nal_units(stream):
        if nal_type == 9:
            if cur:
                aus.append(cur)
            cur = []
            continue
        cur.append((nal_type, unit))
    if cur:
        aus.append(cur)
    return [(any(t == 5 for t, _ in au), b"".join(u for _, u in au)) for au in aus]


def _synthetic(codec, index, key, size):
    tag = index.to_bytes(4, "big")
    if codec == "h264":
        if key:
            head = (b"\x00\x00\x00\x01\x67\x42\xc0\x1e" + tag + b"\x00\x00\x00\x01\x68\xce\x3c\x80"
                    + b"\x00\x00\x00\x01\x65\x88" + tag)
        else:
            head = b"\x00\x00\x00\x01\x41\x9a" + tag
    elif codec == "jpeg":
        head = b"\xff\xd8\xff\xe0" + tag
        return head + bytes((index + i) & 0xFF for i in range(max(0, size - len(head) - 2))) + b"\xff\xd9"
    else:
        head = codec.encode()[:8] + tag
    return head + bytes((index * 7 + i) & 0xFF for i in range(max(0, size - len(head))))


class FrameSource:
    """A loop of video frames for one codec, size and rate."""

    _cache = {}
    _lock = threading.Lock()

    def __init__(self, frames, real):
        self.frames = frames
        self.real = real

    @classmethod
    def get(cls, codec, width, height, fps, media):
        key_interval = int(media.get("key_interval", fps))
        use_ffmpeg = media.get("ffmpeg", "auto") != "off"
        sizes = (int(media.get("key_frame_bytes", 4000)), int(media.get("frame_bytes", 800)))
        k = (codec, width, height, fps, key_interval, use_ffmpeg, sizes)
        with cls._lock:
            src = cls._cache.get(k)
            if src is None:
                frames = None
                if use_ffmpeg and codec == "h264":
                    frames = _ffmpeg_h264(width, height, fps, max(fps * 2, 2))
                real = frames is not None
                if frames is None:
                    count = max(key_interval * 2, 2)
                    frames = []
                    for i in range(count):
                        key = i % key_interval == 0
                        frames.append((key, _synthetic(codec, i, key, sizes[0] if key else sizes[1])))
                src = cls(frames, real)
                cls._cache[k] = src
            return src


def audio_payload(codec, samples):
    if codec == "g711":
        return b"\xff" * samples
    if codec == "g711a":
        return b"\xd5" * samples
    if codec == "pcm":
        return b"\x00\x00" * samples
    if codec == "aac":
        return bytes((0x21, 0x10)) + bytes(i & 0xFF for i in range(60))
    return bytes(i & 0xFF for i in range(max(8, samples // 2)))


AAC_CONFIG_8K_MONO = b"\x15\x88"

METADATA_SAMPLE = (b'<?xml version="1.0" encoding="UTF-8"?><MetaData><Motion level="%d">'
                   b'<Box x="10" y="20" w="30" h="40"/></Motion></MetaData>')


class StreamPlan:
    """What one stream path delivers, resolved when the request was made."""

    def __init__(self, kind, video=None, audio=None, data=None, start_s=0, end_s=0):
        self.kind = kind          # "live" or "export"
        self.video = video        # dict of the video encoder, or None
        self.audio = audio        # dict of the audio encoder, or None
        self.data = data          # dict of the metadata encoder, or None
        self.start_s = start_s
        self.end_s = end_s


def packet_sequence(plan, media, now_us):
    """Yields (due time in seconds of time.monotonic, packet bytes, packet kind).

    now_us: a function giving the device clock in microseconds since 1970.
    """
    v = plan.video or {}
    codec = v.get("codec", "h264")
    width = int(v.get("width", 640))
    height = int(v.get("height", 360))
    fps = max(1, int(round(float(v.get("fps", 25)))))
    src = FrameSource.get(codec, width, height, fps, media) if plan.video else None
    display = media.get("display_size")
    regions = [(int(r[0]), tuple(int(x) for x in r[1:5])) for r in media.get("regions", [])]
    params = media.get("param_blocks", False)
    meta_every = max(1, int(media.get("metadata_every", fps)))
    seq = 0
    t0 = time.monotonic()
    if plan.kind == "export":
        epoch = media.get("export_epoch", "filetime")
        start_us = plan.start_s * 1000000 + (FILETIME_EPOCH_DELTA_US if epoch == "filetime" else 0)
        duration = max(0, plan.end_s - plan.start_s)
        count = min(int(media.get("export_max_frames", 100)), duration * fps)
        speed = float(media.get("export_speed", 0))  # 0: as fast as the socket takes it
        # The export begins this many frames before a key frame (a recording cut between
        # key frames): its first frames are delta frames without a codec header.
        lead = max(0, int(media.get("export_leading_delta_frames", 0)))
    else:
        count = None
        lead = 0
    i = 0
    while count is None or i < count:
        if plan.kind == "export":
            ts = start_us + i * 1000000 // fps
            due = t0 + (i / fps / speed if speed > 0 else 0)
        else:
            ts = now_us()
            due = t0 + i / fps
        if src is not None:
            key, payload = src.frames[(i - lead) % len(src.frames)]
            if params and key:
                seq += 1
                yield due, framing.params_packet(seq, ts, (b"\x01" * 16, b"\x02" * 8, b"\x03" * 4)), "params"
            seq += 1
            yield due, framing.video_packet(seq, ts, payload, key, width, height, codec,
                                            tuple(display) if display and key else None,
                                            regions), "video"
        if plan.audio is not None:
            a = plan.audio
            acodec = a.get("codec", "g711")
            channels = int(a.get("channels", 1))
            rate = int(a.get("samp_rate", 8000))
            samples = max(1, rate // fps)
            config = AAC_CONFIG_8K_MONO if acodec in ("aac", "adpcm") else b""
            block = framing.audio_config_block(config) if config else b""
            seq += 1
            yield due, framing.audio_packet(seq, ts, audio_payload(acodec, samples), channels,
                                            max(1, rate // 8000), int(media.get("audio_value", 64000)) * channels,
                                            acodec, block), "audio"
        if plan.data is not None and i % meta_every == 0:
            seq += 1
            yield due, framing.metadata_packet(seq, ts, int(media.get("metadata_kind", 0)),
                                               METADATA_SAMPLE % (i % 100)), "metadata"
        i += 1
    if plan.kind == "export":
        seq += 1
        yield time.monotonic(), framing.end_packet(seq), "end"


def reply_header(min_len, extra=""):
    """An HTTP reply header of at least min_len bytes that names octet-stream."""
    base = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-cache\r\n" + extra
    end = "\r\n"
    pad_name = "X-Devsim-Pad: "
    need = min_len - len(base) - len(end) - len(pad_name) - 2
    if need > 0:
        base += pad_name + "p" * need + "\r\n"
    return (base + end).encode("ascii")
