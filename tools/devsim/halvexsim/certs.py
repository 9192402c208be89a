"""Test certificates made with the openssl command at start-up.

A trusted test CA signs one server certificate per address (IP
subject-alternative name). For fault injection there is also a second,
untrusted CA, certificates of the trusted CA for a different address, and
certificates of the trusted CA that are right in one name field and wrong in
the other (see VARIANTS).
"""

import os
import subprocess
import threading

MISMATCH_ADDRESS = "127.0.0.254"


def _wildcard_of(address):
    # "*.0.0.10" for 127.0.0.10: a text match of the address would accept it.
    return "*." + address.split(".", 1)[1]


# variant -> (signing CA, common name, subjectAltName or None), given the address.
VARIANTS = {
    "trusted": lambda a: ("ca", a, "IP:" + a),
    "untrusted": lambda a: ("rogue-ca", a, "IP:" + a),
    "mismatch": lambda a: ("ca", MISMATCH_ADDRESS, "IP:" + MISMATCH_ADDRESS),
    # Right address only in the common name, which a SAN makes irrelevant.
    "san_other_cn_right": lambda a: ("ca", a, "IP:" + MISMATCH_ADDRESS),
    # Right address in the SAN, a wrong common name: must be accepted.
    "san_right_cn_other": lambda a: ("ca", MISMATCH_ADDRESS, "IP:" + a),
    # The address as a DNS name: an IP peer matches only an IP entry.
    "dns_san": lambda a: ("ca", a, "DNS:" + a),
    # No SAN at all, the address in the common name: no IP entry to match.
    "cn_only": lambda a: ("ca", a, None),
    # A wildcard DNS entry that covers the address's text.
    "wildcard": lambda a: ("ca", a, "DNS:" + _wildcard_of(a)),
}


class CertStore:
    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "pki")
        os.makedirs(self.dir, exist_ok=True)
        self._lock = threading.Lock()
        self._leaves = {}
        self.ca_file = self._make_ca("ca", "Devsim Test CA")
        self._rogue = None

    def _run(self, args):
        res = subprocess.run(["openssl"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=60)
        if res.returncode != 0:
            raise RuntimeError("openssl %s failed: %s" % (args[0], res.stderr.decode(errors="replace")))

    def _make_ca(self, stem, cn):
        key = os.path.join(self.dir, stem + ".key")
        cert = os.path.join(self.dir, stem + ".pem")
        self._run(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key, "-out", cert, "-days", "3", "-subj", "/CN=" + cn,
                   "-addext", "basicConstraints=critical,CA:TRUE",
                   "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        return cert

    def _make_leaf(self, stem, ca_stem, cn, san):
        key = os.path.join(self.dir, stem + ".key")
        csr = os.path.join(self.dir, stem + ".csr")
        cert = os.path.join(self.dir, stem + ".pem")
        ext = os.path.join(self.dir, stem + ".ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n")
            if san:
                f.write("subjectAltName=%s\n" % san)
        self._run(["req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + cn])
        self._run(["x509", "-req", "-in", csr, "-CA", os.path.join(self.dir, ca_stem + ".pem"),
                   "-CAkey", os.path.join(self.dir, ca_stem + ".key"), "-set_serial",
                   str(int.from_bytes(os.urandom(8), "big")), "-days", "3", "-extfile", ext,
                   "-out", cert])
        return cert, key

    @property
    def rogue_ca_file(self):
        """The untrusted CA (made on first use)."""
        with self._lock:
            return self._rogue_ca()

    def _rogue_ca(self):
        if self._rogue is None:
            self._rogue = self._make_ca("rogue-ca", "Devsim Untrusted CA")
        return self._rogue

    def leaf(self, address, variant="trusted"):
        """(cert file, key file) for the address; variant is a key of VARIANTS."""
        with self._lock:
            k = (address, variant)
            if k in self._leaves:
                return self._leaves[k]
            if variant not in VARIANTS:
                raise ValueError("unknown certificate variant %r" % variant)
            ca_stem, cn, san = VARIANTS[variant](address)
            if ca_stem == "rogue-ca":
                self._rogue_ca()
            stem = {"trusted": "srv", "untrusted": "rogue"}.get(variant, variant)
            res = self._make_leaf(stem + "-" + address, ca_stem, cn, san)
            self._leaves[k] = res
            return res
