#!/usr/bin/env python3
"""Every reference a reader meets on an installed PC names a file the package holds.

    manual_references.py ROOT LISTING SOURCE_DIR

ROOT is the package unpacked (dpkg -x), LISTING its files as dpkg-deb -c lists them, one absolute
path a line. Read are the help of every program and command (run from ROOT), the manual pages
and the manual's pages in /usr/share/doc/kalvora/; each /usr/share/doc/kalvora/ or
/usr/share/kalvora/ path, relative link between pages, `man NAME` and NAME(N) of ours must be in
the listing. A page named as a checkout path (docs/NAME.md) or as "the README" is an error: on a
PC neither exists. The front page, README.md of SOURCE_DIR, is read too: its links must resolve
in the tree. Prints one line per broken reference and exits 1 when there is one.
"""
import gzip
import os
import re
import subprocess
import sys

PACKAGE_PATH = re.compile(r"/usr/share/(?:doc/)?kalvora(?:/[^\s`'\"()<>,;]*)?")
CHECKOUT_PAGE = re.compile(r"\bdocs/[\w.-]+\.md\b")
README = re.compile(r"\bREADME\b(?!\.md)")
MAN_COMMAND = re.compile(r"\bman (kalvora[\w.@-]*)")
MAN_REFERENCE = re.compile(r"\b(kalvora[\w.@-]*) ?\(([1-8])\)")
LINK = re.compile(r"\]\(([^)\s]+)\)")


def run_help(program, *command):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([program, *command, "--help"], env=env, capture_output=True,
                          text=True, timeout=60)
    return done.stdout + done.stderr


def cli_commands(help_text):
    """The commands of kalvora-cli's "Commands:" list: its leading lower-case words."""
    block = help_text.split("Commands:\n", 1)[-1].split("\n\n", 1)[0]
    return [m.group(1).split() for m in re.finditer(r"^  ([a-z][a-z-]*(?: [a-z][a-z-]*)*)",
                                                     block, re.M)]


def help_texts(root):
    """(where, text) for every program's --help and every command's."""
    texts = []
    for name in sorted(os.listdir(os.path.join(root, "usr/bin"))):
        program = os.path.join(root, "usr/bin", name)
        top = run_help(program)
        texts.append((name + " --help", top))
        if name == "kalvora-cli":
            commands = cli_commands(top)
        elif name == "kalvora-plot":
            commands = [[c] for c in dict.fromkeys(re.findall(r"kalvora-plot\s+([a-z]+)\s+--help",
                                                              top))]
        else:
            commands = []
        if name in ("kalvora-cli", "kalvora-plot") and not commands:
            texts.append((name + " --help", "no commands found in: " + top))
        for command in commands:
            texts.append(("%s %s --help" % (name, " ".join(command)), run_help(program, *command)))
    return texts


def manual_pages(root):
    texts = []
    for section in sorted(os.listdir(os.path.join(root, "usr/share/man"))):
        folder = os.path.join(root, "usr/share/man", section)
        for name in sorted(os.listdir(folder)):
            with gzip.open(os.path.join(folder, name), "rt", encoding="utf-8") as page:
                roff = page.read()
            text = re.sub(r"\\f[BIRP]", "", roff).replace("\\-", "-")
            text = re.sub(r"^\.BR? (\S+) \((\d)\)", r"\1(\2)", text, flags=re.M)
            texts.append(("man " + name, text))
    return texts


def has_manual_page(listing, name, section="[1-8]"):
    pattern = re.compile(r"/usr/share/man/man%s/%s\.%s\.gz" % (section, re.escape(name), section))
    return any(pattern.fullmatch(path) for path in listing)


def broken_in_text(where, text, listing):
    """The references of a help text, manual page or page that the package does not hold."""
    broken = []
    for match in PACKAGE_PATH.finditer(text):
        path = match.group(0).rstrip(".:").rstrip("/").replace("*", "").rstrip("/")
        if path not in listing:
            broken.append("%s: %s is not in the package" % (where, match.group(0)))
    for match in CHECKOUT_PAGE.finditer(text):
        broken.append("%s: %s names a page by its place in a checkout" % (where, match.group(0)))
    for match in README.finditer(text):
        line = text[:match.start()].count("\n") + 1
        broken.append("%s:%d: \"README\" names no installed page" % (where, line))
    for match in MAN_COMMAND.finditer(text):
        if not has_manual_page(listing, match.group(1)):
            broken.append("%s: %s: no such manual page" % (where, match.group(0)))
    for match in MAN_REFERENCE.finditer(text):
        if not has_manual_page(listing, match.group(1), match.group(2)):
            broken.append("%s: %s(%s): no such manual page" % (where, *match.groups()))
    return broken


def broken_links(where, text, folder, exists):
    """Relative links (and pictures) of a Markdown page whose target does not exist."""
    broken = []
    for match in LINK.finditer(text):
        target = match.group(1).split("#", 1)[0]
        if not target or re.match(r"[a-z]+:", target):
            continue
        path = os.path.normpath(os.path.join(folder, target))
        if not exists(path):
            broken.append("%s: link to %s, which is not there" % (where, match.group(1)))
    return broken


def main(root, listing_file, source_dir):
    with open(listing_file, encoding="utf-8") as lines:
        listing = {line.strip().rstrip("/") for line in lines if line.strip()}
    doc_dir = "/usr/share/doc/kalvora"
    broken = []
    for where, text in help_texts(root) + manual_pages(root):
        broken += broken_in_text(where, text, listing)
    pages = sorted(p for p in listing if p.startswith(doc_dir + "/") and p.endswith(".md"))
    if doc_dir + "/README.md" not in pages:
        broken.append("%s/README.md, the manual's table of contents, is not in the package" % doc_dir)
    for page in pages:
        with open(root + page, encoding="utf-8") as file:
            text = file.read()
        broken += broken_in_text(page, text, listing)
        broken += broken_links(page, text, doc_dir, lambda path: path in listing)
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as file:
        broken += broken_links("README.md", file.read(), source_dir, os.path.exists)
    for line in broken:
        print("FAIL: " + line)
    print("%d pages of the manual read; %d broken references" % (len(pages), len(broken)))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
