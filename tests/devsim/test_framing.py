"""Byte layouts of the simulator's media and talk-back packets against
hand-computed vectors, and the identity answer against the openssl command."""

import base64
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "devsim"))

from halvexsim import framing, media  # noqa: E402


def h(text):
    return bytes.fromhex("".join(text.split()))


class PacketHeaderTest(unittest.TestCase):
    def test_header_fields_are_big_endian_words(self):
        hdr = framing.packet_header(1, 7, 0x10, 0x1234, 0x0000000102030405, 1)
        self.assertEqual(hdr, h("""
            12345679 00000001 00000007 00000010 00001234
            00000001 02030405 00000000 00000000 00000001"""))

    def test_timestamp_splits_high_and_low(self):
        ts = 1766738400123456  # microseconds, high word non-zero
        hdr = framing.packet_header(2, 0, 0, 0, ts, 0)
        self.assertEqual(hdr[20:24], (ts >> 32).to_bytes(4, "big"))
        self.assertEqual(hdr[24:28], (ts & 0xFFFFFFFF).to_bytes(4, "big"))
        self.assertEqual(framing.parse_packet_header(hdr)["ts_us"], ts)


class VideoPacketTest(unittest.TestCase):
    def test_key_frame_with_codec_header_and_extension_block(self):
        pkt = framing.video_packet(3, 0x10, b"\xAA\xBB\xCC\xDD\xEE\xFF", True, 1280, 720, "h264",
                                   display=(1920, 1080), regions=[(1, (1, 2, 3, 4))])
        expected = h("""
            12345679 00000001 00000003 00000028 00000006 00000000 00000010 00000000 00000000 00000001
            00000000 00000500 000002d0 68323634 00000000 00000000 00000000
            01000080
            dadadada 0a000000 04000000 8007 3804
            dadadada 0f000000 08000000 0100 0200 0300 0400
            aabbccddeeff""")
        self.assertEqual(pkt, expected)

    def test_region_kinds_map_to_item_types(self):
        block = framing.extension_block(None, [(0, (9, 9, 9, 9)), (2, (5, 6, 7, 8))])
        self.assertEqual(block, h("""
            01000080
            dadadada 000f0000 08000000 0900 0900 0900 0900
            dadadada f0000000 08000000 0500 0600 0700 0800"""))

    def test_delta_frame_has_no_codec_header_and_empty_block(self):
        pkt = framing.video_packet(4, 0, b"123456", False, 640, 360, "h264")
        self.assertEqual(len(pkt), 40 + 6)
        self.assertEqual(pkt[12:16], b"\0\0\0\0")
        self.assertEqual(pkt[36:40], b"\0\0\0\0")


class OtherPacketsTest(unittest.TestCase):
    def test_audio_packet_with_aac_configuration(self):
        cfg = framing.audio_config_block(b"\x15\x88")
        self.assertEqual(cfg, h("""
            01000080 dadadada 0a000010 00000000 0100 0200 1588 0000"""))
        pkt = framing.audio_packet(9, 0x20, b"\x01\x02", 2, 2, 128000, "aac", cfg)
        self.assertEqual(pkt, h("""
            12345679 00000002 00000009 00000018 00000002 00000000 00000020 00000000 00000000 00000000
            00000000 02 02 0000 0001f400 61616300 00000000 0000000000000000""") + cfg + b"\x01\x02")

    def test_parameter_block_packet(self):
        pkt = framing.params_packet(1, 0, (b"\x11" * 2, b"\x22", b"\x33" * 3), skipped=(b"\x44", b""))
        self.assertEqual(pkt[40:], h("""
            00000001 00000000 00000002 00000001 00000003 44 1111 22 333333"""))
        self.assertEqual(pkt[4:8], b"\0\0\0\x05")

    def test_metadata_packet_carries_kind_and_tag(self):
        pkt = framing.metadata_packet(5, 0, 3, b"<x/>")
        self.assertEqual(pkt[36:40], b"\0\0\0\x03")
        self.assertEqual(pkt[16:20], b"\0\0\0\x04")
        self.assertEqual(pkt[40:60], h("00000000 6f7633 00 00000000 00000000 00000000"))
        self.assertEqual(pkt[60:], b"<x/>")

    def test_end_packet(self):
        self.assertEqual(framing.end_packet(2), h("""
            12345679 00000003 00000002 00000000 00000000 00000000 00000000 00000000 00000000 00000000"""))


class TalkHeaderTest(unittest.TestCase):
    GOOD = h("""
        12345679 00000002 00000001 00000000 000000a0
        00000000 00000000 00000000 00000000
        00000002 00000000 00 00 0000 00001f40
        67373131 75000000 00000000 00000000""")

    def test_good_header_passes(self):
        self.assertEqual(framing.talk_header(1, 160), self.GOOD)
        fields, problems = framing.check_talk_header(self.GOOD)
        self.assertEqual(problems, [])
        self.assertEqual((fields["seq"], fields["length"]), (1, 160))

    def test_faults_are_named(self):
        cases = [
            (44, b"\x01", "offsets 40-47"),
            (36, b"\0\0\0\x01", "offset 36"),
            (0, b"\x12\x34\x56\x78", "magic"),
            (48, b"\0\0\x3e\x80", "sample rate"),
            (52, b"g711a", "codec field"),
        ]
        for offset, patch, word in cases:
            bad = bytearray(self.GOOD)
            bad[offset:offset + len(patch)] = patch
            _, problems = framing.check_talk_header(bytes(bad))
            self.assertTrue(any(word in p for p in problems), (offset, problems))


class IdentityAnswerTest(unittest.TestCase):
    def test_matches_openssl_command_line(self):
        key = os.urandom(256)
        challenge = os.urandom(32)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "input")
            with open(path, "wb") as f:
                f.write(key + challenge)
            digest = subprocess.run(["openssl", "dgst", "-sha1", "-binary", path], check=True,
                                    stdout=subprocess.PIPE).stdout
            answer = subprocess.run(["openssl", "base64", "-A"], input=digest, check=True,
                                    stdout=subprocess.PIPE).stdout.decode().strip()
        self.assertEqual(framing.identity_answer(base64.b64encode(key).decode(),
                                                 base64.b64encode(challenge).decode()), answer)

    def test_order_is_key_then_challenge(self):
        a = base64.b64encode(b"A").decode()
        b = base64.b64encode(b"B").decode()
        self.assertNotEqual(framing.identity_answer(a, b), framing.identity_answer(b, a))
        # SHA-1("AB")
        self.assertEqual(framing.identity_answer(a, b),
                         base64.b64encode(bytes.fromhex("06d945942aa26a61be18c3e22bf19bbca8dd2b5d")).decode())


class AccessUnitTest(unittest.TestCase):
    def test_frames_split_at_delimiters(self):
        aud = b"\x00\x00\x00\x01\x09\xf0"
        sps = b"\x00\x00\x00\x01\x67\x42\x00\x1e"
        pps = b"\x00\x00\x01\x68\xce\x3c\x80"
        idr = b"\x00\x00\x01\x65\x88\x84\x00"
        p1 = b"\x00\x00\x00\x01\x41\x9a\x02"
        p2 = b"\x00\x00\x01\x41\x9a\x04\x00\x00"
        frames = media.split_access_units(aud + sps + pps + idr + aud + p1 + aud + p2)
        self.assertEqual(frames, [(True, sps + pps + idr), (False, p1), (False, p2)])


if __name__ == "__main__":
    unittest.main()
