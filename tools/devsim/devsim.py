#!/usr/bin/env python3
"""Simulated Halvex devices and enterprise server for tests and the demo.

Usage: devsim.py --scenario FILE [--workdir DIR] [--log FILE]

Prints "DEVSIM READY control=<url> ca=<file>" on standard output once every
listener is up, then serves until SIGTERM or SIGINT (or POST /shutdown on
the control endpoint).
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from halvexsim import server  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--scenario", required=True, help="scenario JSON file")
    ap.add_argument("--workdir", help="directory for certificates (default: a new temporary directory)")
    ap.add_argument("--log", help="append the request log to this file, one JSON object per line")
    ap.add_argument("--control-port", type=int, help="port of the control endpoint (default: scenario or any)")
    args = ap.parse_args()
    scenario = server.load_scenario(args.scenario)
    if args.control_port is not None:
        scenario.setdefault("control", {})["port"] = args.control_port
    workdir = args.workdir or tempfile.mkdtemp(prefix="devsim-")
    try:
        sim = server.Simulator(scenario, workdir, args.log)
        server.main_loop(sim)
    except (OSError, ValueError, RuntimeError, KeyError) as e:
        sys.stderr.write("devsim: %s\n" % e)
        sys.stdout.write("DEVSIM FAILED %s\n" % str(e).replace("\n", " "))
        sys.stdout.flush()
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
