#!/usr/bin/python3
"""Checks that the README and the index of docs/ show the whole system:

  - every page under docs/ is linked from docs/README.md,
  - every relative link of README.md and docs/README.md leads to a file,
  - every program and plugin that the build makes is named, in backquotes,
    in the README's section "What is here now".

    check_docs.py SOURCE-DIR DELIVERABLES-FILE

DELIVERABLES-FILE holds one line "program NAME" or "plugin NAME" for each
program and plugin target of the build (written by CMake at configure time).
"""
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")
NAME = re.compile(r"`([^`]+)`")


def links(path):
    """The relative link targets of a Markdown file, without anchors."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = []
    for target in LINK.findall(text):
        if re.match(r"^[a-z]+:", target) or target.startswith("#"):
            continue
        found.append(target.split("#", 1)[0])
    return found


def section(path, title):
    """The lines of one "## title" section of a Markdown file."""
    lines = []
    inside = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line[3:].strip() == title
                continue
            if inside:
                lines.append(line)
    return lines


def main():
    root, deliverables = sys.argv[1], sys.argv[2]
    docs = os.path.join(root, "docs")
    readme = os.path.join(root, "README.md")
    index = os.path.join(docs, "README.md")
    faults = []

    for page in (readme, index):
        for target in links(page):
            resolved = os.path.normpath(os.path.join(os.path.dirname(page), target))
            if not os.path.exists(resolved):
                faults.append("%s links to %s, which does not exist" % (os.path.relpath(page, root), target))

    linked = {os.path.normpath(os.path.join(docs, t)) for t in links(index)}
    for folder, _, files in os.walk(docs):
        for name in sorted(files):
            path = os.path.normpath(os.path.join(folder, name))
            if name.endswith(".md") and path != os.path.normpath(index) and path not in linked:
                faults.append("docs/README.md does not link %s" % os.path.relpath(path, root))

    here = section(readme, "What is here now")
    if not here:
        faults.append("README.md has no section \"What is here now\"")
    named = set()
    for line in here:
        named.update(NAME.findall(line))
    with open(deliverables, encoding="utf-8") as f:
        targets = [line.split() for line in f if line.strip()]
    if not targets:
        faults.append("%s lists no program or plugin" % deliverables)
    for kind, name in targets:
        if name not in named:
            faults.append("README.md, \"What is here now\", does not name the %s `%s`" % (kind, name))

    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("%d programs and plugins named, %d pages linked" % (len(targets), len(linked)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
