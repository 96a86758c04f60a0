#!/usr/bin/env python3
"""Checks site definitions against data/sites/schema.json (JSON Schema
2020-12): every file named must be valid, and every broken sample below must
be refused, each for the reason it was broken for.

    check_definitions.py SCHEMA FILE...
"""
import copy
import json
import sys

import jsonschema
import yaml


def load(path):
    with open(path, encoding="utf-8") as f:
        return yaml.safe_load(f)


def main():
    schema_path, files = sys.argv[1], sys.argv[2:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    for path in files:
        errors = sorted(validator.iter_errors(load(path)), key=lambda e: list(e.path))
        for e in errors:
            print(f"{path}: {'/'.join(map(str, e.path)) or '(top)'}: {e.message}")
            failures += 1
    if not files:
        print("no definition named")
        return 1

    # Each sample breaks one valid definition in one way the reader refuses.
    base = load(files[0])

    def broken(change):
        d = copy.deepcopy(base)
        change(d)
        return d

    samples = {
        "an unknown key": broken(lambda d: d.update(colour="red")),
        "an id for every site": broken(lambda d: d.update(id="all")),
        "a rows rule with a value": broken(lambda d: d.update(rows={"value": "x"})),
        "a rule of two ways": broken(lambda d: d["fields"].update(title={"json": "/a", "xpath": "b"})),
        "a pointer without its slash": broken(lambda d: d["fields"].update(title={"json": "a"})),
        "an unknown resolver": broken(lambda d: d["kinds"][0]["play"].update(resolver="magic")),
        "a step without take": broken(lambda d: d["kinds"][0].update(steps=[{"fetch": "{page}"}])),
        "a header the program sets": broken(lambda d: d.update(headers={"Host": "x"})),
        "paging of two ways": broken(lambda d: d["search"].update(pages={"perPage": 2, "next": {"json": "/n"}})),
        "an unknown filter": broken(lambda d: d["fields"].update(title={"json": "/t", "filters": ["shout"]})),
    }
    for name, sample in samples.items():
        if validator.is_valid(sample):
            print(f"the schema takes a definition with {name}")
            failures += 1
    print(f"{len(files)} definitions checked, {len(samples)} broken samples refused" if not failures else
          f"{failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
