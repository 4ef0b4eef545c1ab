#!/usr/bin/env python3
"""Finds circles between the units of each folder of product code.

A unit is a header and the .cpp of the same stem. A .cpp without a header of
its own belongs to the unit it implements: the header of the same stem in a
subfolder (qtbridge.cpp and internal/qtbridge.h), else the unit whose classes
it defines the most members of (ftpobjectwindows.cpp defines ftpObject's);
a .cpp that defines nothing of another unit is a unit of its own. Unit A
depends on unit B of the same folder when A's .h or .cpp includes B's .h. A folder's subfolders (receiver/views,
platform/ui/internal) belong to the folder, as they belong to its library.
Includes are the only evidence: a call from one unit into another needs the
callee's header, so a call circle shows here as an include circle.

Every circle found is printed as a chain of units with the include line that
makes each step. The exit status is 1 when a folder named with --clean has a
circle, else 0; the other folders are reported only.

    tools/unitcycles.py [--root DIR] [--clean FOLDER ...] [FOLDER ...]
"""

import argparse
import collections
import os
import re
import sys

PRODUCT_FOLDERS = [
    "platform/base", "platform/os", "platform/inet", "platform/ui",
    "foundation", "descriptor", "ftp", "repository", "transfer", "receiver",
    "maintenance", "librarian",
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# "class Name {", "struct Name : Base", "class Name final" (not "class Name;").
CLASS = re.compile(r'^\s*(?:class|struct)\s+(?:\[\[[^]]*\]\]\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?(?:[:{]|$)')
# A member defined outside its class, at the start of a line:
# "int ftpObject::showConnectWindow()", "IBase::Boolean AVaskWindow::f(".
MEMBER = re.compile(r'\b([A-Za-z_]\w*)::~?[A-Za-z_]\w*\s*\(')


def product_folders(root):
    folders = list(PRODUCT_FOLDERS)
    programs = os.path.join(root, "programs")
    if os.path.isdir(programs):
        for name in sorted(os.listdir(programs)):
            if os.path.isdir(os.path.join(programs, name)):
                folders.append("programs/" + name)
    return folders


def class_units(root, headers):
    """Returns {class name: unit} for the classes the headers define."""
    owners = {}
    for unit, path in headers:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for line in f:
                match = CLASS.match(line)
                if match:
                    owners.setdefault(match.group(1), unit)
    return owners


def defined_members(root, path):
    """Counts the classes whose members the file defines, by class name."""
    counts = collections.Counter()
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for line in f:
            if not line[:1].isalpha() or line.rstrip().endswith(";"):
                continue
            match = MEMBER.search(line.split("(", 1)[0] + "(")
            if match:
                counts[match.group(1)] += 1
    return counts


def read_units(root, folder):
    """Returns {unit: [file paths relative to root]} for one folder."""
    units = collections.defaultdict(list)
    base = os.path.join(root, folder)
    loose = []
    for directory, subdirs, files in os.walk(base):
        subdirs.sort()
        for name in sorted(files):
            stem, ext = os.path.splitext(name)
            if ext not in (".h", ".cpp"):
                continue
            path = os.path.relpath(os.path.join(directory, name), root)
            unit = os.path.relpath(os.path.join(directory, stem), base)
            if ext == ".cpp" and not os.path.isfile(os.path.join(directory, stem + ".h")):
                loose.append((unit, path))
                continue
            units[unit].append(path)
    headers = [(unit, path) for unit, paths in units.items() for path in paths if path.endswith(".h")]
    by_stem = collections.defaultdict(list)
    for unit, _ in headers:
        by_stem[os.path.basename(unit)].append(unit)
    owners = class_units(root, headers)
    for unit, path in loose:
        home = None
        namesakes = by_stem.get(os.path.basename(unit), [])
        if len(namesakes) == 1:
            home = namesakes[0]
        else:
            votes = collections.Counter()
            for name, count in defined_members(root, path).items():
                if name in owners:
                    votes[owners[name]] += count
            if votes:
                home = sorted(votes.items(), key=lambda item: (-item[1], item[0]))[0][0]
        units[home or unit].append(path)
    return units


def unit_of_include(root, folder, including_file, target, units):
    """The unit of `folder` whose header `target` names, or None."""
    candidates = [target,
                  os.path.normpath(os.path.join(os.path.dirname(including_file), target))]
    for candidate in candidates:
        if not candidate.endswith(".h"):
            continue
        if not candidate.startswith(folder + "/"):
            continue
        if not os.path.isfile(os.path.join(root, candidate)):
            continue
        unit = candidate[len(folder) + 1:-2]
        if unit in units:
            return unit
    return None


def read_edges(root, folder, units):
    """Returns {unit: {unit it depends on: 'file:line: text'}}."""
    edges = collections.defaultdict(dict)
    for unit, files in units.items():
        for path in files:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    other = unit_of_include(root, folder, path, match.group(1), units)
                    if other is None or other == unit or other in edges[unit]:
                        continue
                    edges[unit][other] = "%s:%d: %s" % (path, number, line.strip())
    return edges


def strong_components(nodes, edges):
    """Tarjan's algorithm, iterative; components of more than one unit."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    result = []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    result.append(sorted(component))
    return result


def shortest_cycle_through(unit, members, edges):
    """The shortest chain unit -> ... -> unit inside one component."""
    previous = {unit: None}
    queue = collections.deque([unit])
    while queue:
        node = queue.popleft()
        for child in sorted(edges.get(node, {})):
            if child not in members:
                continue
            if child == unit:
                chain = [node]
                while previous[chain[-1]] is not None:
                    chain.append(previous[chain[-1]])
                chain.reverse()
                return chain + [unit]
            if child not in previous:
                previous[child] = node
                queue.append(child)
    return None


def canonical(chain):
    ring = chain[:-1]
    turn = ring.index(min(ring))
    return tuple(ring[turn:] + ring[:turn])


def folder_cycles(root, folder):
    units = read_units(root, folder)
    edges = read_edges(root, folder, units)
    cycles = []
    components = strong_components(sorted(units), edges)
    for component in components:
        members = set(component)
        seen = set()
        for unit in component:
            chain = shortest_cycle_through(unit, members, edges)
            if chain and canonical(chain) not in seen:
                seen.add(canonical(chain))
                cycles.append(chain)
    return components, cycles, edges


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--clean", nargs="*", default=[],
                        help="folders that must have no circle (exit status 1 otherwise)")
    parser.add_argument("folders", nargs="*", help="folders to check (default: all product code)")
    args = parser.parse_args()

    folders = args.folders or product_folders(args.root)
    for folder in args.clean:
        if folder not in folders:
            folders.append(folder)
    failed = []
    for folder in folders:
        if not os.path.isdir(os.path.join(args.root, folder)):
            print("%s: no such folder" % folder)
            failed.append(folder)
            continue
        components, cycles, edges = folder_cycles(args.root, folder)
        if not cycles:
            print("%s: no circle" % folder)
            continue
        print("%s: %d circle(s)" % (folder, len(cycles)))
        for component in components:
            print("  units that reach each other: " + " ".join(component))
        for chain in cycles:
            print("  " + " -> ".join(chain))
            for a, b in zip(chain, chain[1:]):
                print("      " + edges[a][b])
        if folder in args.clean:
            failed.append(folder)
    if failed:
        print("circles in folders that must be clean: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
