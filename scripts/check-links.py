#!/usr/bin/env python3
"""Checks that every relative link and anchor in the repository's Markdown files leads
somewhere: the file exists, and an anchor (#name) is a heading of that file, as GitHub
names headings. Prints each broken link and exits with 1 when there is one.

    python3 scripts/check-links.py [ROOT]

The files are those git tracks; a tree without git or without its repository (the
source as an archive) is walked instead, leaving out build output and hidden folders.
"""
import os
import re
import shutil
import subprocess
import sys
import unicodedata
from pathlib import Path

LINK = re.compile(r'!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)')
HEADING = re.compile(r'^(#{1,6})\s+(.*?)\s*#*\s*$')
FENCE = re.compile(r'^\s*(```|~~~)')


def slug(title):
    """GitHub's anchor for a heading: lower case, punctuation dropped, spaces to hyphens."""
    title = re.sub(r'`([^`]*)`', r'\1', title)
    title = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', title)
    kept = ''.join(c for c in title.lower()
                   if c in ' -_' or unicodedata.category(c)[0] in 'LNM')
    return kept.replace(' ', '-')


def lines_outside_code(text):
    fenced = False
    for line in text.split('\n'):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced and not line.startswith('    '):
            yield line


def anchors(path, cache={}):
    if path not in cache:
        seen, names = {}, set()
        for line in lines_outside_code(path.read_text(encoding='utf-8')):
            m = HEADING.match(line)
            if m:
                base = slug(m.group(2))
                n = seen.get(base, 0)
                seen[base] = n + 1
                names.add(base if n == 0 else f'{base}-{n}')
        cache[path] = names
    return cache[path]


# Folders of build output, below the root, that a walk leaves out.
BUILD_OUTPUT = {Path('build'), Path('bench', 'out')}


def markdown_files(root):
    if shutil.which('git'):
        listed = subprocess.run(['git', '-C', str(root), 'ls-files', '-z', '--', '*.md'],
                                capture_output=True, text=True)
        inside = subprocess.run(['git', '-C', str(root), 'rev-parse', '--show-prefix'],
                                capture_output=True, text=True)
        # Only the root of a repository of its own: a copy inside another repository's
        # folder would list that repository's files.
        if listed.returncode == 0 and inside.returncode == 0 and not inside.stdout.strip():
            return sorted(name for name in listed.stdout.split('\0') if name)
    files = []
    for folder, subfolders, names in os.walk(root):
        here = Path(folder).relative_to(root)
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith('.') and here / d not in BUILD_OUTPUT)
        files += [(here / n).as_posix() for n in names if n.endswith('.md')]
    return sorted(files)


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    files = markdown_files(root)
    broken = 0
    for name in files:
        md = root / name
        for number, line in enumerate(md.read_text(encoding='utf-8').split('\n'), 1):
            for m in LINK.finditer(re.sub(r'`[^`]*`', '', line)):
                target = m.group(1)
                if re.match(r'^[a-z][a-z0-9+.-]*:', target, re.I):
                    continue  # a web address or mailto: not ours to check offline
                path, _, anchor = target.partition('#')
                dest = (md.parent / path).resolve() if path else md
                problem = None
                if not dest.exists():
                    problem = 'no such file'
                elif anchor and (dest.suffix != '.md' or anchor not in anchors(dest)):
                    problem = f'no heading #{anchor}'
                if problem:
                    broken += 1
                    print(f'{name}:{number}: {target}: {problem}')
    print(f'check-links: {len(files)} Markdown files, {broken} broken links')
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main())
