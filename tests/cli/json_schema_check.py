#!/usr/bin/env python3
"""Holds vk540-cli's JSON lines to the schema in the manual's page on them.

Usage: json_schema_check.py SCHEMA_PAGE SAMPLES_PROGRAM

The page's one ```json block is the schema (JSON Schema, draft 2020-12). Every line the samples
program prints must validate against it, and every field the schema names must be emitted by some
line: a documented field the program never writes is as wrong as one it writes undocumented.
"""
import json
import re
import subprocess
import sys

import jsonschema


def schema_from(page):
    blocks = re.findall(r"^```json\n(.*?)^```", open(page, encoding="utf-8").read(), re.S | re.M)
    if len(blocks) != 1:
        sys.exit(f"{page}: {len(blocks)} json blocks, one schema expected")
    return json.loads(blocks[0])


def resolve(schema, node):
    while "$ref" in node:
        node = schema["$defs"][node["$ref"].rsplit("/", 1)[1]]
    return node


def declared(schema, node, prefix, paths):
    """The paths of every property the schema names under `node`."""
    node = resolve(schema, node)
    for choice in node.get("oneOf", []) + node.get("anyOf", []):
        declared(schema, choice, prefix, paths)
    if "items" in node:
        declared(schema, node["items"], prefix + "[]", paths)
    for name, sub in node.get("properties", {}).items():
        path = f"{prefix}.{name}"
        paths.add(path)
        declared(schema, sub, path, paths)


def emitted(value, prefix, paths):
    if isinstance(value, dict):
        for name, sub in value.items():
            path = f"{prefix}.{name}"
            paths.add(path)
            emitted(sub, path, paths)
    elif isinstance(value, list):
        for sub in value:
            emitted(sub, prefix + "[]", paths)


def main():
    page, program = sys.argv[1:3]
    schema = schema_from(page)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    lines = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    seen, wanted, failures = set(), set(), []
    for event in schema["oneOf"]:
        name = resolve(schema, event)["properties"]["event"]["const"]
        declared(schema, event, name, wanted)
    for line in lines.splitlines():
        value = json.loads(line)
        for error in validator.iter_errors(value):
            failures.append(f"{line}\n  {error.message}")
        emitted(value, value.get("event", "?"), seen)
    for path in sorted(wanted - seen):
        failures.append(f"the schema names {path}, which no event emits")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(lines.splitlines())} lines valid; {len(wanted)} documented fields all emitted")


if __name__ == "__main__":
    main()
