#!/usr/bin/env python3
"""Checks that no library of src/ uses one on its own floor or above.

    check_floors.py FLOORS SRC_PARENT LINKS

FLOORS is the floors table (tools/floors.txt: "floor library folder" lines
and "allow USER USED" exceptions). SRC_PARENT is the folder the table's
folders are relative to (the checkout). LINKS is written by CMake: one line
"library: linked libraries..." for every library target under src/.

A use is a link to a library of the table, or an #include "a/b.h" of
src/a/b.h where src/a (the longest folder of the table that holds the file)
belongs to a library of the table. Each use must go to a lower floor unless an "allow"
line lists it. A library that CMake builds under src/ but the table lacks
is an error too, so a new library gets its floor. Prints every fault and
exits 1 when there is one.
"""
import os
import re
import sys

# Quoted includes name files under src/ (the one include folder of the build).
INCLUDE_ROOT = 'src'
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = ('.h', '.hpp', '.cpp', '.cc', '.c')


def read_floors(path):
    floors, folders, allowed, faults = {}, {}, set(), []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            words = line.split('#', 1)[0].split()
            if not words:
                continue
            if words[0] == 'allow' and len(words) == 3:
                allowed.add((words[1], words[2]))
            elif len(words) == 3 and words[0].isdigit():
                floors[words[1]] = int(words[0])
                folders[os.path.normpath(words[2])] = words[1]
            else:
                faults.append(f'{path}:{number}: not "floor library folder" '
                              f'nor "allow USER USED": {line.strip()}')
    for user, used in sorted(allowed):
        for name in (user, used):
            if name not in floors:
                faults.append(f'{path}: allow {user} {used}: {name} has no floor')
    return floors, folders, allowed, faults


def read_links(path):
    links = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            if ':' not in line:
                continue
            name, used = line.split(':', 1)
            links[name.strip()] = used.split()
    return links


def owner(folders, folder):
    """The library whose folder holds `folder` (the longest match), or None."""
    while folder and folder != os.sep:
        if folder in folders:
            return folders[folder]
        folder = os.path.dirname(folder)
    return None


def faults_of_use(floors, allowed, user, used, where):
    if used == user or (user, used) in allowed:
        return []
    if floors[used] < floors[user]:
        return []
    return [f'{where}: {user} (floor {floors[user]}) uses {used} '
            f'(floor {floors[used]}), not below it']


def check(floors_path, root, links_path):
    floors, folders, allowed, faults = read_floors(floors_path)
    links = read_links(links_path)
    for lib in sorted(links):
        if lib not in floors:
            faults.append(f'{floors_path}: library {lib} has no floor')
            continue
        for used in links[lib]:
            if used in floors:
                faults += faults_of_use(floors, allowed, lib, used,
                                        f'target_link_libraries({lib} ... {used})')
    for folder, lib in sorted(folders.items()):
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            faults.append(f'{floors_path}: folder {folder} of {lib} does not exist')
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            rel_dir = os.path.relpath(dirpath, root)
            # A sub-folder with a floor of its own is checked as its library.
            dirnames[:] = sorted(d for d in dirnames
                                 if os.path.join(rel_dir, d) not in folders)
            for name in sorted(filenames):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or '/' not in m.group(1):
                            continue
                        target = os.path.normpath(os.path.join(INCLUDE_ROOT, m.group(1)))
                        used = owner(folders, os.path.dirname(target))
                        if used is None:
                            continue
                        faults += faults_of_use(floors, allowed, lib, used,
                                                f'{rel}:{number}: #include "{m.group(1)}"')
    return faults


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    faults = check(argv[1], argv[2], argv[3])
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} use(s) against the floors in {argv[1]}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
