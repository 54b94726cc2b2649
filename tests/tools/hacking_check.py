#!/usr/bin/env python3
"""HACKING.md against the build it describes.

  hacking_check.py layers SOURCE_DIR
      the arrows drawn under "## Layers" are the USES (marked *) and SEES of every
      zarpel_layer() in src/CMakeLists.txt and cmake/ZarpelWeb.cmake, no more, no fewer
  hacking_check.py tests SOURCE_DIR BUILD_DIR
      every CTest test has a timeout and a name that starts with its folder of tests/; every
      label is named in HACKING.md, and every test HACKING.md names exists
"""
import json
import os
import re
import subprocess
import sys

KEYWORDS = {"SOURCES", "HEADERS", "PRIVATE_HEADERS", "USES", "SEES", "LINKS"}


def cmake_layers(source_dir):
    """{layer: (uses, sees)} as the CMake files declare them."""
    text = ""
    for name in ("src/CMakeLists.txt", "cmake/ZarpelWeb.cmake"):
        with open(os.path.join(source_dir, name)) as f:
            text += re.sub(r"#[^\n]*", "", f.read()) + "\n"
    # Lists kept in a variable (the terminal's layers) stand for their values.
    variables = {}
    for m in re.finditer(r"\bset\((\w+)((?:\s+[\w${}]+)+)\)", text):
        values = m.group(2).split()
        if values and all(v.startswith("zarpel_") for v in values):
            variables[m.group(1)] = values
    layers = {}
    for m in re.finditer(r"\bzarpel_layer\(([^)]*)\)", text):
        words = m.group(1).split()
        name, lists, current = words[0], {"USES": set(), "SEES": set()}, None
        for w in words[1:]:
            if w in KEYWORDS:
                current = w
            elif current in lists:
                v = re.fullmatch(r"\$\{(\w+)\}", w)
                lists[current].update(variables.get(v.group(1), []) if v else [w])
        layers[name] = (lists["USES"], lists["SEES"])
    return layers


def hacking_text(source_dir):
    with open(os.path.join(source_dir, "HACKING.md")) as f:
        return f.read()


def drawn_layers(text):
    """{layer: (uses, sees)} as the drawing under "## Layers" has them."""
    section = text.split("\n## Layers\n", 1)[1]
    block = section.split("```\n", 2)[1]
    block = re.sub(r"\([^)]*\)", "", block)  # the remarks in brackets, over several lines
    entries, name = {}, None
    for line in block.splitlines():
        m = re.match(r"(\S+)\s+->(.*)", line)
        if m:
            name = m.group(1)
            entries[name] = m.group(2)
        elif name is not None:
            entries[name] += " " + line
    layers = {}
    for name, rest in entries.items():
        if not name.startswith("zarpel_"):
            continue  # the tools, drawn in words
        uses, sees = set(), set()
        for item in (i.strip() for i in rest.split(",")):
            if item in ("", "nothing"):
                continue
            (uses if item.endswith("*") else sees).add(item.rstrip("*"))
        layers[name] = (uses, sees)
    return layers


def check_layers(source_dir):
    built, drawn = cmake_layers(source_dir), drawn_layers(hacking_text(source_dir))
    problems = []
    for name in sorted(set(built) | set(drawn)):
        if name not in drawn:
            problems.append(f"{name}: a layer of the build that HACKING.md does not draw")
        elif name not in built:
            problems.append(f"{name}: drawn in HACKING.md, but no layer of the build")
        else:
            for kind, b, d in zip(("USES (*)", "SEES"), built[name], drawn[name]):
                if b != d:
                    problems.append(f"{name} {kind}: the build has {sorted(b)}, HACKING.md {sorted(d)}")
    return problems, len(built)


def check_tests(source_dir, build_dir):
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir, capture_output=True,
                           text=True, check=True)
    tests = json.loads(shown.stdout)["tests"]
    folders = {d for d in os.listdir(os.path.join(source_dir, "tests"))
               if os.path.isdir(os.path.join(source_dir, "tests", d))}
    names, labels, problems = set(), set(), []
    for t in tests:
        name = t["name"]
        names.add(name)
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if float(props.get("TIMEOUT", 0)) <= 0:
            problems.append(f"{name}: no timeout")
        if name.split(".", 1)[0] not in folders or "." not in name:
            problems.append(f"{name}: the name does not start with its folder of tests/")
        labels.update(props.get("LABELS", []))
    text = hacking_text(source_dir)
    for label in sorted(labels):
        if f"`{label}`" not in text:
            problems.append(f"label {label}: not named in HACKING.md")
    # `folder.name` or `folder.name.<pattern>` in backticks: a test, or a family of them.
    for m in sorted(set(re.findall(r"`((?:%s)\.[\w.<>]+)`" % "|".join(sorted(folders)), text))):
        prefix = m.split("<", 1)[0]
        if not (m in names or ("<" in m and any(n.startswith(prefix) for n in names))):
            problems.append(f"{m}: HACKING.md names a test that does not exist")
    return problems, len(tests)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "layers":
        problems, count = check_layers(sys.argv[2])
        what = "layers"
    elif len(sys.argv) == 4 and sys.argv[1] == "tests":
        problems, count = check_tests(sys.argv[2], sys.argv[3])
        what = "tests"
    else:
        print(__doc__)
        return 2
    for p in problems:
        print(p)
    if not count:
        print(f"no {what} found: the parsing is broken")
        return 1
    print(f"{count} {what} checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
