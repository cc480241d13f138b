#!/usr/bin/env python3
"""Validates quordl --json lines against the records' JSON Schema.

Usage: validate_records.py SCHEMA LINES_FILE
Each line of LINES_FILE is one record. Prints every line that fails, with why; exit status 1
when any does, 2 when the validator itself is missing or the schema is not valid.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("the jsonschema module is missing (Debian: python3-jsonschema; scripts/setup.sh installs it)")
    sys.exit(2)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    try:
        jsonschema.Draft202012Validator.check_schema(schema)
    except jsonschema.SchemaError as error:
        print("the schema is not valid: " + error.message)
        return 2
    validator = jsonschema.Draft202012Validator(schema)
    failed = 0
    with open(sys.argv[2], encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            try:
                record = json.loads(line)
            except json.JSONDecodeError as error:
                print(f"{line}\n  not JSON: {error}")
                failed += 1
                continue
            errors = sorted(validator.iter_errors(record), key=lambda e: list(e.path))
            if errors:
                failed += 1
                print(line)
                for error in errors:
                    print("  " + error.message)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
