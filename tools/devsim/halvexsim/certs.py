"""Test certificates made with the openssl command at start-up.

A trusted test CA signs one server certificate per address (IP
subject-alternative name). For fault injection there is also a second,
untrusted CA, and certificates of the trusted CA for a different address.
"""

import os
import subprocess
import threading

MISMATCH_ADDRESS = "127.0.0.254"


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

    def _make_leaf(self, stem, ca_stem, address):
        key = os.path.join(self.dir, stem + ".key")
        csr = os.path.join(self.dir, stem + ".csr")
        cert = os.path.join(self.dir, stem + ".pem")
        ext = os.path.join(self.dir, stem + ".ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectAltName=IP:%s\n" % address)
        self._run(["req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + address])
        self._run(["x509", "-req", "-in", csr, "-CA", os.path.join(self.dir, ca_stem + ".pem"),
                   "-CAkey", os.path.join(self.dir, ca_stem + ".key"), "-set_serial",
                   str(int.from_bytes(os.urandom(8), "big")), "-days", "3", "-extfile", ext,
                   "-out", cert])
        return cert, key

    def leaf(self, address, variant="trusted"):
        """(cert file, key file) for the address.

        variant: "trusted" (signed by the test CA), "untrusted" (signed by a CA
        that no trust store holds) or "mismatch" (test CA, another address).
        """
        with self._lock:
            k = (address, variant)
            if k in self._leaves:
                return self._leaves[k]
            if variant == "trusted":
                res = self._make_leaf("srv-" + address, "ca", address)
            elif variant == "untrusted":
                if self._rogue is None:
                    self._rogue = self._make_ca("rogue-ca", "Devsim Untrusted CA")
                res = self._make_leaf("rogue-" + address, "rogue-ca", address)
            elif variant == "mismatch":
                res = self._make_leaf("mismatch-" + address, "ca", MISMATCH_ADDRESS)
            else:
                raise ValueError("unknown certificate variant %r" % variant)
            self._leaves[k] = res
            return res
