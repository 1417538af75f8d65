#!/usr/bin/env python3
"""The core's floors run one way.

Reads the `#include "..."` lines of src/ and fails on:
  - an include that goes up a floor;
  - `Manager` named in a folder below the registry;
  - a loop of units (a header and its source count as one unit).

    floor_check.py SRC_DIR            check, print what is wrong, exit 1 on any fault
    floor_check.py SRC_DIR --report   also print the folder-to-folder arrows
"""
import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

# Bottom to top. A folder may include its own floor or one below.
FLOORS = ["host", "channels", "registry", "functions", "remote", "entry"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
MANAGER = re.compile(r"\bManager\b")
COMMENTS = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRINGS = re.compile(r'"(?:\\.|[^"\\])*"')


def unit_of(path: Path, src: Path) -> str:
    rel = path.relative_to(src)
    return str(rel.with_suffix(""))


def resolve(include: str, source: Path, src: Path):
    """The file an include names, inside src/, or None for one from elsewhere."""
    for base in (source.parent, src):
        candidate = (base / include).resolve()
        if candidate.is_file() and src.resolve() in candidate.parents:
            return candidate
    return None


def strongly_connected(graph):
    """Tarjan's components, iteratively (the graph of a large tree would overflow recursion)."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = 0
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                out.append(sorted(component))
    return out


def check(src: Path):
    src = src.resolve()
    faults = []
    graph = defaultdict(set)
    arrows = defaultdict(int)
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".hpp"))
    for path in files:
        rel = path.relative_to(src)
        folder = rel.parts[0] if len(rel.parts) > 1 else ""
        if folder not in FLOORS:
            faults.append(f"{rel}: folder '{folder}' is on no floor")
            continue
        unit = unit_of(path, src)
        graph[unit]
        text = path.read_text(encoding="utf-8")
        for line_no, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = resolve(m.group(1), path, src)
            if target is None:
                continue
            trel = target.relative_to(src)
            tfolder = trel.parts[0] if len(trel.parts) > 1 else ""
            tunit = unit_of(target, src)
            if tunit != unit:
                graph[unit].add(tunit)
            if tfolder != folder:
                arrows[(folder, tfolder)] += 1
            if tfolder in FLOORS and FLOORS.index(tfolder) > FLOORS.index(folder):
                faults.append(f"{rel}:{line_no}: includes {trel}, a floor up ({folder} -> {tfolder})")
        if FLOORS.index(folder) < FLOORS.index("registry"):
            code = STRINGS.sub('""', COMMENTS.sub("", text))
            for line_no, line in enumerate(code.splitlines(), 1):
                if MANAGER.search(line):
                    faults.append(f"{rel}:{line_no}: names Manager below the registry")
    for component in strongly_connected(graph):
        if len(component) > 1:
            faults.append(f"a loop of {len(component)} units: " + ", ".join(component))
    return faults, arrows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("src", type=Path)
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    faults, arrows = check(args.src)
    if args.report:
        for (a, b), n in sorted(arrows.items()):
            print(f"{a} -> {b}: {n}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s)", file=sys.stderr)
        return 1
    print("floors: every include runs down or level, Manager stays in the registry and above, no loop")
    return 0


if __name__ == "__main__":
    sys.exit(main())
