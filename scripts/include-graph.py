#!/usr/bin/env python3
"""The folders of the source tree and which includes which.

    scripts/include-graph.py          list every arrow between folders and
                                      fail on one that runs back up
    scripts/include-graph.py --dot    the same as a Graphviz drawing
                                      (... --dot | dot -Tsvg > house.svg)

Folders sit in layers, lowest first. A file may include its own folder and
any lower layer; an include of a folder in the same or a higher layer is an
arrow that runs back up (and, between folders, the start of a circle). Code
outside ui/, app/ and the tools never includes Qt Widgets.
"""
import os
import re
import sys
from collections import defaultdict

LAYERS = [
    ["platform"],
    ["base"],
    ["download", "install"],
    ["games"],
    ["data"],
    ["session"],
    ["ui"],
    ["app", "tools/orvane-get", "tools/orvane-demo", "tools/orvane-append-manifest"],
]
WIDGETS_ALLOWED = {"ui", "app", "tools/orvane-demo"}
# The one platform file that speaks to the window system belongs to the
# window's library and may include Qt Widgets.
WIDGET_FILES = {"platform/nativewindow.cpp", "platform/nativewindow.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^>"]+)[>"]', re.M)
WIDGET_HEADERS = re.compile(r'^Q(Widget|Dialog|MainWindow|Application|Label|PushButton|'
                            r'AbstractButton|LineEdit|Layout|[HV]BoxLayout|Menu|'
                            r'StyledItemDelegate|ListView|TableView|ScrollArea|MessageBox)$'
                            r'|^QtWidgets')


def layer_of(folder):
    for i, names in enumerate(LAYERS):
        if folder in names:
            return i
    return None


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "tools" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else None


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders = [f for names in LAYERS for f in names]
    edges = defaultdict(list)  # (from, to) -> [file]
    faults = []
    for folder in folders:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                text = open(full, encoding="utf-8").read()
                for inc in INCLUDE.findall(text):
                    if WIDGET_HEADERS.search(inc) and folder not in WIDGETS_ALLOWED \
                            and rel not in WIDGET_FILES:
                        faults.append(f"{rel}: Qt Widgets ({inc}) outside the window's code")
                    target = folder_of(inc)
                    if target is None or target == folder or layer_of(target) is None:
                        continue
                    edges[(folder, target)].append(rel)
    for (src, dst), files in sorted(edges.items()):
        if layer_of(dst) >= layer_of(src):
            faults.append(f"{src} -> {dst} runs back up: " + ", ".join(sorted(set(files))))

    if "--dot" in sys.argv:
        print("digraph house {\n  rankdir=BT;\n  node [shape=box];")
        for i, names in enumerate(LAYERS):
            present = [n for n in names if os.path.isdir(os.path.join(root, n))]
            if present:
                print("  { rank=same; " + " ".join(f'"{n}";' for n in present) + " }")
        for (src, dst), files in sorted(edges.items()):
            bad = layer_of(dst) >= layer_of(src)
            style = ' [color=red, penwidth=2]' if bad else ""
            print(f'  "{src}" -> "{dst}"{style};  // {len(set(files))} files')
        print("}")
    else:
        for (src, dst), files in sorted(edges.items()):
            print(f"{src} -> {dst} ({len(set(files))} files)")
    for f in faults:
        print("include-graph: " + f, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
