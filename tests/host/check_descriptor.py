#!/usr/bin/env python3
"""Checks the plug-in's descriptor document with a strict JSON parser against ExpectedTables.h.

Usage: check_descriptor.py EXPECTED_TABLES_H COMMAND...   (COMMAND prints the document, e.g. orvik-describe)
"""
import json
import re
import struct
import subprocess
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def read_expected(path):
    text = open(path, encoding="utf-8").read()
    params = []
    row = re.compile(r'^\s*\{(\d+), "([^"]*)", "([^"]*)", "([^"]*)", "(\w+)", ([-\d.e]+), ([-\d.e]+), ([-\d.e]+), '
                     r'(true|false), (\d+), "([^"]*)", "([^"]*)"\},$', re.M)
    for m in row.finditer(text):
        params.append({"index": int(m[1]), "id": m[2], "name": m[3], "unit": m[4], "kind": m[5],
                       "min": float(m[6]), "max": float(m[7]), "default": float(m[8]), "log": m[9] == "true",
                       "decimals": int(m[10]), "choices": m[11].split("|") if m[11] else []})
    programs = []
    for m in re.finditer(r'^\s*\{"([^"]*)", "([^"]*)"\},$', text, re.M):
        values = [p["default"] for p in params]
        ids = [p["id"] for p in params]
        for item in m[2].split(", "):
            key, value = item.split(" ")[:2]
            values[ids.index(key)] = float(value)
        programs.append({"name": m[1], "values": values})
    return params, programs


def strict_object(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key in %s" % keys)
    return pairs  # keep the order to check it


def refuse_constant(name):
    raise ValueError("not JSON: %s" % name)


failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def main():
    params, programs = read_expected(sys.argv[1])
    assert len(params) == 66 and len(programs) == 77, (len(params), len(programs))
    out = subprocess.run(sys.argv[2:], check=True, stdout=subprocess.PIPE).stdout
    document = out.decode("utf-8")
    check(document.endswith("\n") and document.count("\n") == 1, "one line")
    document = document[:-1]
    # Compact: no whitespace outside strings.
    outside = re.sub(r'"(?:[^"\\]|\\.)*"', '""', document)
    check(not re.search(r"\s", outside), "whitespace outside strings")

    doc = json.loads(document, object_pairs_hook=strict_object, parse_constant=refuse_constant)
    top = dict(doc)
    check([k for k, _ in doc] == ["sdkTools", "name", "vendor", "uniqueId", "version", "isInstrument", "mpe",
                                  "numInputs", "numOutputs", "params", "programs"], "top-level keys in order")
    for key, value in [("sdkTools", 1), ("name", "Orvik"), ("vendor", "Quilmot"), ("uniqueId", 1364161142),
                       ("version", 1000), ("isInstrument", True), ("mpe", False), ("numInputs", 0),
                       ("numOutputs", 2)]:
        check(top.get(key) == value and type(top.get(key)) is type(value), "%s is %r" % (key, top.get(key)))

    param_keys = ["index", "id", "name", "unit", "kind", "min", "max", "default", "skew", "log", "decimals",
                  "choices"]
    check(len(top["params"]) == 66, "66 parameters")
    for got, want in zip(top["params"], params):
        where = "parameter %d" % want["index"]
        check([k for k, _ in got] == param_keys, where + ": keys in order")
        g = dict(got)
        for key in ["index", "id", "name", "unit", "kind", "log", "decimals", "choices"]:
            check(g[key] == want[key], "%s: %s is %r, expected %r" % (where, key, g[key], want[key]))
        for key in ["min", "max", "default"]:
            check(f32(g[key]) == f32(want[key]), "%s: %s is %r, expected %r" % (where, key, g[key], want[key]))
        check(g["skew"] == 1, where + ": skew 1")
        if want["kind"] == "choice":
            check(g["max"] == len(want["choices"]) - 1, where + ": choice range")

    check(len(top["programs"]) == 77, "77 programs")
    for k, (got, want) in enumerate(zip(top["programs"], programs)):
        where = "program %d" % k
        check([key for key, _ in got] == ["name", "values"], where + ": keys in order")
        g = dict(got)
        check(g["name"] == want["name"], "%s: name %r" % (where, g["name"]))
        check(len(g["values"]) == 66, where + ": 66 values")
        for i, (a, b) in enumerate(zip(g["values"], want["values"])):
            check(f32(a) == f32(b), "%s: value %d is %r, expected %r" % (where, i, a, b))
            p = params[i]
            check(p["min"] <= a <= p["max"], "%s: value %d outside the range" % (where, i))
            if p["kind"] != "float":
                check(a == int(a) and type(a) is int, "%s: value %d is not a whole number" % (where, i))

    for f in failures[:40]:
        print("FAIL:", f)
    print("descriptor: %s (66 parameters, 77 programs checked)" % ("failed" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
