#!/usr/bin/env python3
"""Every line of the mutant lists must still change the file it names.

A list line is `FILE | PERL-SUBSTITUTION | LABEL`; the mutate tool applies the
substitution with `perl -0pi -e` to a copy of FILE. When the code it was written
against has moved on, the substitution matches nothing and the mutant silently
stops being run. This check applies each substitution the same way (to the
file's text, not in place) and names every line that changes nothing.

usage: mutant_lists_apply.py SOURCE_DIR

Only a git checkout is checked: the mutation tool runs the tests on copies
without git metadata whose sources it has changed on purpose, and there a
list line that no longer applies says nothing about the lists (exit 77, which
CTest reports as skipped).
"""
import glob
import os
import subprocess
import sys


def parse(line):
    """Splits a list line as the mutate tool does: FILE up to the first '|',
    LABEL after the last one, the substitution in between."""
    if "|" not in line:
        return None
    file, rest = line.split("|", 1)
    if "|" not in rest:
        return None
    sub, label = rest.rsplit("|", 1)
    return file.strip(), sub.strip(), label.strip()


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    if not os.path.exists(os.path.join(root, ".git")):
        print("%s is no git checkout: the lists are checked only against checked-out sources" % root)
        return 77
    lists = sorted(glob.glob(os.path.join(root, "tools", "mutants", "*.txt")))
    if not lists:
        print("no mutant lists under %s/tools/mutants" % root)
        return 1
    failures = []
    checked = 0
    for path in lists:
        name = os.path.relpath(path, root)
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            if not line.strip() or line.startswith("#"):
                continue
            where = "%s:%d: %s" % (name, number, line)
            parts = parse(line)
            if parts is None:
                failures.append(where + "\n    not FILE | SUBSTITUTION | LABEL")
                continue
            file, sub, _label = parts
            target = os.path.join(root, file)
            if not os.path.isfile(target):
                failures.append(where + "\n    no such file: " + file)
                continue
            with open(target, "rb") as f:
                before = f.read()
            run = subprocess.run(["perl", "-0pe", sub, target], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            checked += 1
            if run.returncode != 0:
                failures.append(where + "\n    perl failed: " + run.stderr.decode(errors="replace").strip())
            elif run.stdout == before:
                failures.append(where + "\n    the substitution changes nothing in " + file)
    for failure in failures:
        print(failure)
    print("%d mutant lines checked, %d do not apply" % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
