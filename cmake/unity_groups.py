#!/usr/bin/env python3
"""Writes cmake/SedgeUnityGroups.cmake: which sources of each library and test
program compile together in one unity source.

Usage: cmake/unity_groups.py BUILD_DIR [--fresh] [--libraries[=NAME,...]]
  (BUILD_DIR: a build of the default preset configured with -DSEDGE_BUILD_SPEEDUPS=OFF,
  whose compile commands name every source)

Only the sources listed there are grouped; a source added later compiles on its
own until this is run again. The groups already listed are kept as they are (so
their unity sources stay in the compiler cache) and only the sources no group
lists yet are grouped, into new groups, in the test programs only unless
--libraries (or --libraries= with the libraries' names) is given; --fresh
regroups every source. Sources are grouped so that no two in one group
declare the same internal name (anonymous namespaces, statics, file-scope
types; a name in a named namespace is told from the same name in another, and
a repeated using-declaration is no clash), after a test source with
using-directives or -declarations a group takes only sources with the same
ones, and sources that define macros or are listed in KEEP_ALONE stay alone.
"""
import json
import os
import re
import sys
from collections import defaultdict

GROUP_SIZE = 8
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Sources that break or change meaning when compiled together with others.
KEEP_ALONE = set(
    line.split('#')[0].strip()
    for line in open(os.path.join(ROOT, 'cmake', 'unity_keep_alone.txt'))
    if line.split('#')[0].strip())

KEYWORDS = set('''alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class
const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default delete
do double dynamic_cast else enum explicit export extern false float for friend goto if inline int long
mutable namespace new noexcept not nullptr operator or private protected public register reinterpret_cast
requires return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
std size_t uint8_t uint16_t uint32_t uint64_t int8_t int16_t int32_t int64_t override final'''.split())


def strip_code(text):
    """Drops comments, string and character literals and preprocessor lines."""
    text = re.sub(r'//[^\n]*|/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'R"(\w*)\(.*?\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\\n])*'", "''", text)
    text = re.sub(r'^\s*#(?:[^\n]*\\\n)*[^\n]*', ' ', text, flags=re.M)
    return text


def scope_text(text):
    """The text at file and namespace scope, with every other block's body left
    out, by enclosing named namespace ('' for the file scope and unnamed ones)."""
    out = defaultdict(list)
    stack = []  # per open block: its namespace path, or None for any other block
    i = 0
    n = len(text)
    start = 0

    def path():
        return stack[-1] if stack else ''
    while i < n:
        c = text[i]
        if c == '{':
            head = text[start:i]
            ns = re.search(r'\bnamespace\b\s*([\w:]*)\s*$', head)
            is_ns = ns is not None or re.search(r'extern\s*""\s*$', head) is not None
            scoped = None not in stack
            if scoped:
                out[path()].append(head)
                out[path()].append(';')
            if scoped and is_ns:
                stack.append(path() + (ns.group(1) + '::' if ns and ns.group(1) else ''))
            else:
                stack.append(None)
            start = i + 1
        elif c == '}':
            if None not in stack:
                out[path()].append(text[start:i])
                out[path()].append(';')
            if stack:
                stack.pop()
            start = i + 1
        elif c == ';' and None not in stack:
            out[path()].append(text[start:i + 1])
            start = i + 1
        elif c == ';':
            start = i + 1
        i += 1
    if None not in stack:
        out[path()].append(text[start:])
    return {p: ''.join(parts) for p, parts in out.items()}


def internal_names(path):
    raw = open(path, encoding='utf-8', errors='replace').read()
    defines = set(re.findall(r'^\s*#\s*define\s+(\w+)', raw, flags=re.M))
    undefs = set(re.findall(r'^\s*#\s*undef\s+(\w+)', raw, flags=re.M))
    names = set()
    declared_by_using = set()
    # A name declared in a named namespace is told apart from the same name in
    # another one: lookup finds the innermost first.
    for scope, text in scope_text(strip_code(raw)).items():
        # Namespace names, namespace aliases (which may be repeated) and base classes
        # are not names a source declares.
        text = re.sub(r'\bnamespace\s+\w+\s*=\s*[\w:]+\s*;', ';', text)
        text = re.sub(r'\bnamespace\s+[\w:]*\s*;', ';', text)
        text = re.sub(r'\b((?:class|struct)\s+\w+(?:\s+final)?)\s*:[^;{]*;', r'\1;', text)
        # A using-declaration may be repeated: it is kept apart from the names declared.
        declared_by_using.update(scope + x for x in re.findall(r'\busing\s+[\w:]+::(\w+)\s*;', text))
        text = re.sub(r'\busing\s+[\w:]+::\w+\s*;', ';', text)
        found = set()
        for pattern in (r'\b(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)',
                        r'\busing\s+(\w+)\s*=',
                        r'\btypedef\b[^;]*?(\w+)\s*;',
                        r'(\w+)\s*\(',
                        r'(\w+)\s*(?:=|\[|;|\{)'):
            found.update(re.findall(pattern, text))
        found -= KEYWORDS
        names.update(scope + x for x in found
                     if not x.isdigit() and not re.fullmatch(r'[A-Z0-9_]*(TEST|SUITE)[A-Z0-9_]*', x))
    using = frozenset(' '.join(u.split()) for u in
                      re.findall(r'^\s*(using\s+(?:namespace\s+[\w:]+|[\w:]+::\w+)\s*;)', raw, flags=re.M))
    # A using-directive brings its namespace's names into the file's scope.
    for ns in re.findall(r'^\s*using\s+namespace\s+([\w:]+)\s*;', raw, flags=re.M):
        names.update(x[len(ns) + 2:] for x in list(names) if x.startswith(ns + '::'))
    return names, declared_by_using, bool(defines - undefs), using


def main():
    build = sys.argv[1]
    commands = json.load(open(os.path.join(build, 'compile_commands.json')))
    source_root = os.path.dirname(os.path.dirname(os.path.abspath(build)))
    targets = defaultdict(list)
    for entry in commands:
        m = re.search(r' -o (?:\S*/)?CMakeFiles/(\w+)\.dir/', entry['command'])
        src = os.path.relpath(entry['file'], source_root)
        if not m or src.startswith('..') or not src.endswith('.cpp'):
            continue
        targets[m.group(1)].append(src)
    lines = ['# Generated by cmake/unity_groups.py: sources compiled together in one unity source.',
             '# Sources not listed here compile on their own.']
    grouped = {}
    kept = defaultdict(list)  # target -> [(group name, files)]
    out_path = os.path.join(ROOT, 'cmake', 'SedgeUnityGroups.cmake')
    fresh = '--fresh' in sys.argv[2:]
    if not fresh and os.path.exists(out_path):
        listed = open(out_path).read()
        for body, name in re.findall(r'set_source_files_properties\((.*?)PROPERTIES UNITY_GROUP (\w+)\)', listed, flags=re.S):
            target = name.rsplit('_', 1)[0]
            files = [f for f in body.split() if f in targets.get(target, ()) and f not in KEEP_ALONE]
            if len(files) >= 2:
                kept[target].append((name, files))
                for f in files:
                    grouped[f] = name
    for target in sorted(targets):
        if not target.startswith('Sedge'):
            continue
        for name, files in kept[target]:
            lines.append('set_source_files_properties(')
            lines.extend('  ' + f for f in files)
            lines.append('  PROPERTIES UNITY_GROUP %s)' % name)
        # A program links a library's whole unity object once it needs one of its
        # sources, with the static registrations of the others: new library
        # sources are grouped only when asked (--libraries).
        if not target.endswith('Tests') and not fresh and not any(
                a == '--libraries' or (a.startswith('--libraries=') and target in a[12:].split(','))
                for a in sys.argv[2:]):
            continue
        groups = []  # (folder, files, names, [closed])
        # In the target's own order: a unity source includes its sources in that order.
        order = targets[target] if target.endswith('Tests') else sorted(targets[target])
        for src in order:
            if src in KEEP_ALONE or src in grouped:
                continue
            names, using_names, leaks_macros, using = internal_names(os.path.join(ROOT, src))
            if leaks_macros:
                continue
            # A test source's using-directives and -declarations would reach the
            # sources after it in its group: after it, a group takes only sources
            # with the same ones.
            usings = using if '/Tests/' in src else frozenset()
            placed = False
            for group in groups[-4:]:
                files, used, closed, used_by_using = group[1], group[2], group[3], group[4]
                if ((closed[0] is None or closed[0] == usings) and len(files) < GROUP_SIZE
                        and not (names & (used | used_by_using)) and not (using_names & used)):
                    files.append(src)
                    used.update(names)
                    used_by_using.update(using_names)
                    closed[0] = usings or closed[0]
                    placed = True
                    break
            if not placed:
                groups.append((os.path.dirname(src), [src], set(names), [usings or None], set(using_names)))
        index = max([int(name.rsplit('_', 1)[1]) for name, _ in kept[target]], default=0)
        for _, files, _, _, _ in groups:
            if len(files) < 2:
                continue
            index += 1
            name = '%s_%d' % (target, index)
            for f in files:
                grouped[f] = name
            lines.append('set_source_files_properties(')
            lines.extend('  ' + f for f in files)
            lines.append('  PROPERTIES UNITY_GROUP %s)' % name)
    with open(out_path, 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
