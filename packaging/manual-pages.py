#!/usr/bin/env python3
"""Manual pages made from the tools' own --help, so that a page and the help cannot drift.

    manual-pages.py cli  KALVORA-CLI  VERSION OUT     kalvora-cli(1), every command
    manual-pages.py conf KALVORA-CLI  VERSION OUT     kalvora.conf(5), the options of `log`
    manual-pages.py plot KALVORA-PLOT VERSION OUT     kalvora-plot(1), the chart and its commands
    manual-pages.py sim  KALVORA-CHAMBER-SIM VERSION OUT     kalvora-chamber-sim(1)
    manual-pages.py options PAGE [PART]     the options a page documents, one a line; PART keeps
                                            those of one command ("audit show") or one section
                                            ("OPTIONS")
    manual-pages.py commands PAGE           the commands its COMMANDS section describes
    manual-pages.py examples PAGE           the command lines of its EXAMPLES, one a line

A help text has a usage line, paragraphs of description, and blocks headed by a line that ends
in ":" ("Options:", "Exit status:", "Commands:"). A paragraph may open with "Exit status: " too,
and a paragraph of options under no heading is the "Options" block. An option entry starts with
"  -", its names and value stand apart from its description by two spaces or more, or on a line
of their own.

The help has no examples; those of a page are commands of the manual (docs/), listed here.
"""
import os
import re
import subprocess
import sys

HEADING = re.compile(r"[A-Z][^:]*:")
EXIT_STATUS_OPENING = "Exit status: "
# The blocks that hold a program's own options; others of options are groups of their own.
OWN_OPTIONS = ("Options", "Options of every command")


def run_help(program, *arguments):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
    return subprocess.run([program, *arguments, "--help"], check=True, capture_output=True,
                          text=True, env=environment).stdout


def roff(text):
    """Escapes running text for roff."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def plain(text):
    """roff text back as written (the escapes roff() and the pages use)."""
    escapes = {"e": "\\", "-": "-", "&": "", "fB": "", "fI": "", "fR": "", "fP": ""}
    return re.sub(r"\\(e|-|&|f[BIRP])", lambda match: escapes[match.group(1)], text)


class Help:
    def __init__(self, text):
        lines = text.rstrip("\n").split("\n")
        self.usage = lines[0].removeprefix("Usage: ").strip()
        self.description = []  # paragraphs, each a list of lines
        self.blocks = {}        # heading -> lines
        self._read(lines[1:])
        # (heading, options) of every block of options, the program's own first
        self.option_groups = [(heading, parse_options(block))
                              for heading, block in self.blocks.items()
                              if block and block[0].startswith("  -")]
        self.option_groups.sort(key=lambda group: group[0] not in OWN_OPTIONS)
        self.options = [option for _, group in self.option_groups for option in group]

    def _read(self, lines):
        heading = None
        paragraph = []
        for line in lines:
            if heading is not None:
                if line.startswith(" ") and line.strip():
                    self.blocks[heading].append(line)
                    continue
                if not line.strip() and not self.blocks[heading]:
                    continue
                heading = None  # a blank or unindented line ends the block
            if HEADING.fullmatch(line):
                self._add_paragraph(paragraph)
                paragraph = []
                heading = line[:-1]
                self.blocks[heading] = []
            elif line.strip():
                paragraph.append(line)
            else:
                self._add_paragraph(paragraph)
                paragraph = []
        self._add_paragraph(paragraph)

    def _add_paragraph(self, paragraph):
        if not paragraph:
            return
        if paragraph[0].startswith("  -"):
            self.blocks.setdefault("Options", []).extend(paragraph)
        elif paragraph[0].startswith(EXIT_STATUS_OPENING):
            self.blocks["Exit status"] = [paragraph[0].removeprefix(EXIT_STATUS_OPENING)]
            self.blocks["Exit status"] += paragraph[1:]
        else:
            self.description.append(paragraph)

    def exit_status(self):
        return " ".join(line.strip() for line in self.blocks.get("Exit status", []))


def parse_options(block):
    options = []
    for line in block:
        if line.startswith("  -"):
            head, _, rest = line.strip().partition("  ")
            names = []
            value = ""
            for part in head.split(", "):
                name, _, part_value = part.partition(" ")
                names.append(name)
                value = part_value.strip() or value
            options.append([names, value, rest.strip()])
        elif options and line.startswith("    "):
            options[-1][2] = (options[-1][2] + " " + line.strip()).strip()
    return options


def parse_arguments(block):
    """The entries of an "Arguments:" block: (name, description)."""
    arguments = []
    for line in block:
        if line.startswith("  ") and not line.startswith("   "):
            name, _, rest = line.strip().partition("  ")
            arguments.append([name, rest.strip()])
        elif arguments:
            arguments[-1][1] = (arguments[-1][1] + " " + line.strip()).strip()
    return arguments


def paragraph_roff(lines):
    # Indented lines (lists, examples) keep their breaks; the rest is running text.
    if any(line.startswith(" ") for line in lines):
        return ".PP\n.nf\n" + roff("\n".join(lines)) + "\n.fi\n"
    return ".PP\n" + roff(" ".join(line.strip() for line in lines)) + "\n"


def description_roff(help):
    return "".join(paragraph_roff(p) for p in help.description)


def option_roff(names, value, description, as_key=False):
    if as_key:
        tag = "\\fB%s\\fR" % roff(names[-1].lstrip("-"))
        if value:
            tag += "=\\fI%s\\fR" % roff(value)
    else:
        tag = ", ".join("\\fB%s\\fR" % roff(name) for name in names)
        if value:
            tag += " \\fI%s\\fR" % roff(value)
    return ".TP\n%s\n%s\n" % (tag, roff(description))


def options_roff(options):
    return "".join(option_roff(*option) for option in options)


def option_groups_roff(help):
    """A program's own options, then each further group under its heading."""
    text = ""
    for heading, options in help.option_groups:
        if heading not in OWN_OPTIONS:
            text += ".SS %s\n" % roff(heading)
        text += options_roff(options)
    return text


def arguments_roff(help):
    return "".join(".TP\n\\fI%s\\fR\n%s\n" % (roff(name), roff(description))
                   for name, description in parse_arguments(help.blocks.get("Arguments", [])))


def header(name, section, version, summary):
    # Not hyphenated: an option or a path broken across lines cannot be copied from the page.
    return ('.TH %s %s "" "Kalvora %s" "%s"\n.nh\n.SH NAME\n%s \\- %s\n'
            % (name.upper(), section, version,
               "File Formats" if section == "5" else "User Commands", roff(name), roff(summary)))


def synopsis_line(usage):
    """A usage line with the program and command words bold, the arguments italic."""
    words = []
    for word in usage.split():
        if re.fullmatch(r"[a-z][a-z|-]*", word):
            words.append("\\fB%s\\fR" % roff(word))
        elif re.match(r"[A-Z]", word):
            words.append("\\fI%s\\fR" % roff(word))
        else:
            words.append(roff(word))
    return " ".join(words) + "\n"


def synopsis_roff(usages):
    return ".SH SYNOPSIS\n" + ".br\n".join(synopsis_line(usage) for usage in usages)


def block_roff(lines):
    return ".nf\n" + roff("\n".join(line[2:] if line.startswith("  ") else line
                                    for line in lines)) + "\n.fi\n"


def command_roff(sub):
    """A command's subsection: its description, options, arguments and exit status."""
    text = ".SS %s\n" % roff(sub.usage) + description_roff(sub)
    for heading, block in sub.blocks.items():
        if heading not in ("Options", "Arguments", "Exit status"):
            text += ".PP\n%s:\n%s" % (roff(heading), block_roff(block))
    text += ".PP\nOptions:\n.RS\n" + options_roff(sub.options) + ".RE\n"
    if "Arguments" in sub.blocks:
        text += ".PP\nArguments:\n.RS\n" + arguments_roff(sub) + ".RE\n"
    if "Exit status" in sub.blocks:
        text += ".PP\nExit status: %s\n" % roff(sub.exit_status())
    return text


def exit_status_roff(program, top, commands):
    """The program's exit status, then that of each command that says its own."""
    text = ".SH EXIT STATUS\n.PP\n%s\n" % roff(top.exit_status())
    for command, sub in commands:
        if "Exit status" in sub.blocks:
            text += ".PP\n\\fB%s %s\\fR: %s\n" % (roff(program), roff(command),
                                                  roff(sub.exit_status()))
    return text


def examples_roff(examples):
    """(what it does, command lines) pairs as EXAMPLES."""
    text = ".SH EXAMPLES\n"
    for what, lines in examples:
        text += ".PP\n%s\n.PP\n.RS 4\n.nf\n%s\n.fi\n.RE\n" % (roff(what), roff("\n".join(lines)))
    return text


def command_names(top):
    names = []
    for line in top.blocks.get("Commands", []):
        match = re.match(r"^  ([a-z][a-z-]+)", line)
        if match and match.group(1) not in names:
            names.append(match.group(1))
    return names


CLI_EXAMPLES = [
    ("The chambers that answer on a USB adapter's line, one bus address a line:",
     ["kalvora-cli scan --port /dev/serial/by-id/usb-FTDI_USB-RS485_Cable_XXXXXXXX-if00-port0"]),
    ("One reading of chamber 3, as JSON:", ["kalvora-cli read 3 --json"]),
    ("A trial run of a service's configuration into a scratch folder, stopped with Ctrl+C:",
     ["mkdir -p /tmp/trial",
      "kalvora-cli log --config /etc/kalvora/bench1.conf --dir /tmp/trial --period 2 "
      "--record-every 10"]),
    ("Log chambers 1, 3 and 5 to 8 with readings CSV files and the page on port 9731:",
     ["kalvora-cli log 1,3,5-8 --dir /var/lib/kalvora/bench1 --csv --http 127.0.0.1:9731"]),
    ("Test the alarm channels of a configuration, as the service's user:",
     ["sudo -u kalvora kalvora-cli alarm-test --config /etc/kalvora/bench1.conf"]),
    ("Check a program file (its steps, duration and end), then write it to chamber 3:",
     ["kalvora-cli write-program --dry-run thermocycle.csv",
      "kalvora-cli write-program 3 thermocycle.csv"]),
    ("Start program 2 on chamber 3:", ["kalvora-cli start-program 3 2"]),
    ("A set-point for chamber 2 through a logger's shared link COM2:",
     ["kalvora-cli set-point 2 25 --port COM2"]),
    ("Check the audit trail, then show December's writes to chamber 3:",
     ["kalvora-cli audit verify /var/lib/kalvora/audit/audit-*.jsonl",
      "kalvora-cli audit show /var/lib/kalvora/audit/audit-2026-12.jsonl --chamber 3 "
      "--from 2026-12-01"]),
    ("The lab's page of every chamber that Prometheus scrapes:",
     ["kalvora-cli lab --prometheus http://prometheus:9090 --http 0.0.0.0:9730 \\",
      "    --http-host lab-pc --web-config /etc/kalvora/web.yml"]),
]

# The manual's pages installed beside the package's README, for FILES.
MANUAL = "/usr/share/doc/kalvora"


def cli_page(program, version):
    top = Help(run_help(program))
    commands = [(name, Help(run_help(program, name))) for name in command_names(top)]
    page = header("kalvora-cli", "1", version,
                  "log and control climatic test chambers from the command line")
    page += synopsis_roff(["kalvora-cli COMMAND [options] [arguments]"] +
                          [sub.usage for _, sub in commands])
    page += ".SH DESCRIPTION\n" + description_roff(top)
    page += ".SH COMMANDS\n" + "".join(command_roff(sub) for _, sub in commands)
    page += ".SH OPTIONS\n" + options_roff(top.options)
    page += exit_status_roff("kalvora-cli", top, commands)
    page += """.SH ENVIRONMENT
.TP
\\fBKALVORA_COM\\fIn\\fR
The device that port COM\\fIn\\fR opens, before the mappings of the files below.
.TP
\\fBQT_LOGGING_RULES\\fR
"kalvora.line.debug=true" traces every frame on the line to standard error.
.SH FILES
.TP
.I /etc/kalvora/\\fIinstance\\fP.conf
The options of \\fBkalvora\\-cli log\\fR for the unit \\fBkalvora\\-log@\\fIinstance\\fR; see
\\fBkalvora.conf\\fR(5).
.TP
.I /var/lib/kalvora/\\fIinstance\\fP/
The logs, readings CSV files, events journal and audit trail of that unit.
.TP
.I ~/.config/kalvora/ports.conf, /etc/kalvora/ports.conf
Port mappings, lines COM\\fIn\\fR=\\fIDEVICE\\fR.
.TP
.I /etc/kalvora/audit.conf
The lab's audit trail of writes (audit=on, audit\\-reason=required, audit\\-dir=); see
.I /usr/share/doc/kalvora/audit.md.
.TP
.I /etc/kalvora/calibration.yaml
The lab's calibration file, read by \\fBlog\\fR when it exists.
.TP
.I /usr/share/doc/kalvora/quickstart.md
From the package to a running logging service.
.TP
.I /usr/share/doc/kalvora/kalvora\\-cli.md
The manual's page of kalvora\\-cli; programs.md, events.md, http\\-api.md and lab.md beside it.
"""
    page += examples_roff(CLI_EXAMPLES)
    page += """.SH SEE ALSO
.BR kalvora.conf (5),
.BR kalvora (1),
.BR kalvora\\-plot (1),
.BR kalvora\\-chamber\\-sim (1)
"""
    return page


CONF_EXAMPLES = [
    ("A trial run of the file by hand, into a scratch folder, stopped with Ctrl+C; then the "
     "service:",
     ["kalvora-cli log --config /etc/kalvora/bench1.conf --dir /tmp/trial --period 2 "
      "--record-every 10",
      "sudo systemctl enable --now kalvora-log@bench1"]),
    ("Its alarm channels, tested as the service's user:",
     ["sudo -u kalvora kalvora-cli alarm-test --config /etc/kalvora/bench1.conf"]),
]


def conf_page(program, version):
    log = Help(run_help(program, "log"))
    page = header("kalvora.conf", "5", version,
                  "options file of the Kalvora logging service (kalvora-cli log)")
    page += ".SH SYNOPSIS\n/etc/kalvora/\\fIinstance\\fR.conf\n"
    page += """.SH DESCRIPTION
The logging service \\fBkalvora\\-log@\\fIinstance\\fR runs \\fBkalvora\\-cli log \\-\\-config
/etc/kalvora/\\fIinstance\\fB.conf\\fR. The file holds the options of \\fBkalvora\\-cli log\\fR,
one a line, with or without the leading dashes: \\fBperiod=4\\fR, \\fB\\-\\-period 4\\fR. A flag
stands alone or takes yes/no, true/false or 1/0 (\\fBcsv\\fR, \\fBcsv=no\\fR). A line starting
with "#" is a comment. \\fBchambers=\\fR gives the list of chambers. Options given on the
command line win over the file's. A value the option refuses, and an unknown option, stop the
start with exit status 2, naming the file and the line.
.PP
\\fBport=\\fR and \\fBchambers=\\fR must be set: without \\fBport=\\fR the logger opens COM1,
which is /dev/ttyS0. Name a USB adapter by its /dev/serial/by\\-id/ path, which survives a
replug.
.SH THE LOGGER
"""
    page += description_roff(log)
    page += ".SH OPTIONS\n"
    page += "".join(option_roff(*option, as_key=True) for option in log.options
                    if option[0][-1] not in ("--help", "--config"))
    page += """.SH FILES
.TP
.I /etc/kalvora/example.conf
A commented example.
.TP
.I /var/lib/kalvora/\\fIinstance\\fP/
The logs, readings CSV files and events journal of the service, readable by the group
\\fBkalvora\\fR.
.TP
.I /usr/share/doc/kalvora/quickstart.md
From the package to a running logging service.
.SH EXAMPLES
.PP
/etc/kalvora/bench1.conf for chambers on one bus, with the page, alarms and mail:
.PP
.RS 4
.nf
# chambers on the first bus
port=/dev/serial/by\\-id/usb\\-FTDI_USB\\-RS485_Cable_XXXXXXXX\\-if00\\-port0
chambers=1,3,5\\-8
period=4
record\\-every=60
csv
http=127.0.0.1:9731
alarm=* silent 5m
alarm=1,3 high 60 delay=2m
alarm\\-mail=duty@example.org
smtp=smtp://mail.example.org:587
smtp\\-auth=/etc/kalvora/smtp\\-auth
.fi
.RE
"""
    page += examples_roff(CONF_EXAMPLES).removeprefix(".SH EXAMPLES\n")
    page += """.SH SEE ALSO
.BR kalvora\\-cli (1),
.BR systemctl (1),
.BR journalctl (1)
"""
    return page


def plot_commands(help_text):
    """The commands the help points to ("see kalvora-plot report --help"), in the order named,
    wherever the help's lines happen to break."""
    named = re.findall(r"kalvora-plot\s+([a-z]+)\s+--help", help_text)
    return list(dict.fromkeys(named))


PLOT_EXAMPLES = [
    ("Chamber 3's logs as a chart in a window (the space keeps out chambers 13 and 23):",
     ["kalvora-plot /var/lib/kalvora/bench1/ЖЫМ№3\\ *.txt"]),
    ("A test report of chamber 3 for today, from its readings and the events journal:",
     ["kalvora-plot report /var/lib/kalvora/bench1/ЖЫМ№3\\ *.csv "
      "/var/lib/kalvora/bench1/events.jsonl \\",
      "    --from \"$(date +%F)\" -o chamber3.pdf --title \"Испытание 42\""]),
    ("A report judged with the lab's calibration:",
     ["kalvora-plot report logs/*.csv --calibration lab-calibration.yaml -o report.pdf"]),
    ("The conditions of every step, held to 0.5 K and the programmed rates to 30 %:",
     ["kalvora-plot conditions \"ЖЫМ№1 09.06.2026 23_00_00.csv\" --tolerance 0.5 "
      "--rate-tolerance 30"]),
    ("The conditions of every chamber as JSON, the set-points from a program file:",
     ["kalvora-plot conditions logs/*.txt --program prog2.csv --chamber all --json"]),
    ("A program file's profile, into a PNG picture:",
     ["kalvora-plot program thermocycle.csv -o profile.png"]),
]


def plot_page(program, version):
    top_text = run_help(program)
    top = Help(top_text)
    commands = [(name, Help(run_help(program, name))) for name in plot_commands(top_text)]
    page = header("kalvora-plot", "1", version,
                  "chart the temperature logs of climatic test chambers, and test reports")
    page += synopsis_roff([top.usage] + [sub.usage for _, sub in commands])
    page += ".SH DESCRIPTION\n" + description_roff(top)
    page += ".SH OPTIONS\n" + option_groups_roff(top) + arguments_roff(top)
    for heading, block in top.blocks.items():
        if heading not in ("Options", "Exit status", "Arguments"):
            page += ".SH %s\n%s" % (roff(heading.upper()), block_roff(block))
    if commands:
        page += ".SH COMMANDS\n" + "".join(command_roff(sub) for _, sub in commands)
    page += exit_status_roff("kalvora-plot", top, commands)
    page += """.SH ENVIRONMENT
.TP
\\fBDISPLAY\\fR, \\fBWAYLAND_DISPLAY\\fR
The display of the window. Without either, and always for \\fBreport\\fR, \\fBconditions\\fR,
\\fB\\-o\\fR and \\fB\\-\\-csv\\fR, it draws without a display (QT_QPA_PLATFORM=offscreen,
unless QT_QPA_PLATFORM is set).
.SH FILES
.TP
.I /var/lib/kalvora/\\fIinstance\\fP/
The logs, readings CSV files and events journal of the logging service
\\fBkalvora\\-log@\\fIinstance\\fR.
.TP
.I ~/Documents/Kalvora/
The logs of the window program.
.TP
.I /etc/kalvora/calibration.yaml
The lab's calibration file, read by \\fBreport\\fR and \\fBconditions\\fR when it exists.
.TP
.I /usr/share/doc/kalvora/kalvora\\-plot.md
The manual's page of kalvora\\-plot; reports.md, conditions.md, programs.md and
calibration.md beside it.
"""
    page += examples_roff(PLOT_EXAMPLES)
    page += ".SH SEE ALSO\n.BR kalvora\\-cli (1),\n.BR kalvora (1),\n.BR kalvora.conf (5)\n"
    return page


# Until the simulator's help says its exit status.
SIM_EXIT_STATUS = ("0 ended by SIGINT, SIGTERM or SIGHUP (the link removed), or after --help or "
                   "--version; 1 the pseudo-terminal, its link or the --trace file cannot be "
                   "made; 2 wrong command line.")

SIM_EXAMPLES = [
    ("Two chambers on /tmp/ttySIM, every request and reply printed, and the window program on "
     "them:",
     ["kalvora-chamber-sim --link /tmp/ttySIM --chamber 1 --chamber 2 --verbose &",
      "KALVORA_COM1=/tmp/ttySIM kalvora"]),
    ("A minute a second, with overshoot and noise on the temperature:",
     ["kalvora-chamber-sim --link /tmp/ttySIM --speed-up 60 --overshoot 1.5 "
      "--temperature-noise 0.3 &"]),
    ("An adapter unplugged 10 s in, back 3 s later; then unplugged once more:",
     ["kalvora-chamber-sim --link /tmp/ttySIM --vanish-after 10 --vanish-for 3 &",
      "kill -USR1 %1"]),
    ("Chamber 1's set temperature made to read 75.5 °C while it serves:",
     ["mkfifo /tmp/sim-in",
      "kalvora-chamber-sim --link /tmp/ttySIM --commands </tmp/sim-in &",
      "exec 3>/tmp/sim-in",
      "echo \"raw 1 2=755\" >&3"]),
]


def sim_page(program, version):
    top = Help(run_help(program))
    page = header("kalvora-chamber-sim", "1", version,
                  "simulated climatic test chambers on a pseudo-terminal")
    page += synopsis_roff([top.usage])
    page += ".SH DESCRIPTION\n" + description_roff(top)
    page += ".SH OPTIONS\n" + option_groups_roff(top)
    page += ".SH EXIT STATUS\n.PP\n%s\n" % roff(top.exit_status() or SIM_EXIT_STATUS)
    page += """.SH FILES
.TP
\\fIPATH\\fR of \\fB\\-\\-link\\fR
A symbolic link to the pseudo-terminal the chambers answer on, made at the start and removed at
the end.
.TP
\\fIFILE\\fR of \\fB\\-\\-trace\\fR
The line's record, appended to.
.TP
.I /usr/share/doc/kalvora/simulator.md
The manual's page of the simulator.
"""
    page += examples_roff(SIM_EXAMPLES)
    page += ".SH SEE ALSO\n.BR kalvora (1),\n.BR kalvora\\-cli (1),\n.BR pty (7)\n"
    return page


def sections(text):
    """{heading: its text} of a page's .SH sections, and of each .SS as "SH/SS"."""
    parts = {}
    section = subsection = None
    for line in text.split("\n"):
        if line.startswith(".SH "):
            section, subsection = plain(line[4:]).strip('"'), None
            parts[section] = ""
        elif line.startswith(".SS ") and section:
            subsection = section + "/" + plain(line[4:]).strip('"')
            parts[subsection] = ""
        elif section:
            parts[section] += line + "\n"
            if subsection:
                parts[subsection] += line + "\n"
    return parts


def commands_of(usage):
    """The commands a usage line names: "kalvora-cli audit verify|show [options] FILE..." names
    audit verify and audit show."""
    words = []
    for word in usage.split()[1:]:
        if word.startswith("["):
            continue
        if not re.fullmatch(r"[a-z][a-z|-]*", word):
            break
        words.append(word)
    if not words:
        return []
    return [" ".join(words[:-1] + [last]) for last in words[-1].split("|")]


def documented_commands(text):
    return [command for heading in sections(text) if heading.startswith("COMMANDS/")
            for command in commands_of(heading.removeprefix("COMMANDS/"))]


def documented_options(text):
    """The option names a text documents: --name in a .TP tag, or name= in kalvora.conf(5)."""
    names = set()
    for tag in re.findall(r"^\.TP\n(.*)$", text, flags=re.M):
        for match in re.finditer(r"\\fB((?:\\-)*[a-z][a-z0-9\\-]*)\\fR", tag):
            name = match.group(1).replace("\\-", "-")
            names.add(name if name.startswith("-") else "--" + name)
    return sorted(names)


def part_of(text, part):
    """A section of a page ("OPTIONS"), or the subsection of a command ("audit show")."""
    for heading, body in sections(text).items():
        if heading == part or (heading.startswith("COMMANDS/")
                               and part in commands_of(heading.removeprefix("COMMANDS/"))):
            return body
    return ""


def documented_examples(text):
    """The command lines of the EXAMPLES, a line ending in "\\" joined to the next."""
    commands = []
    shown = False
    pending = ""
    for line in sections(text).get("EXAMPLES", "").split("\n"):
        if line in (".nf", ".fi"):
            shown = line == ".nf"
        elif shown and not line.startswith("."):
            line = pending + plain(line)
            pending = line[:-1] if line.endswith("\\") else ""
            if not pending:
                commands.append(re.sub(r"\s+", " ", line).strip())
    return commands


def main():
    kind = sys.argv[1]
    if kind in ("options", "commands", "examples"):
        text = open(sys.argv[2], encoding="utf-8").read()
        if kind == "options":
            found = documented_options(part_of(text, sys.argv[3]) if len(sys.argv) > 3 else text)
        else:
            found = (documented_commands if kind == "commands" else documented_examples)(text)
        print("\n".join(found))
        return
    program, version, out = sys.argv[2:5]
    make = {"cli": cli_page, "conf": conf_page, "plot": plot_page, "sim": sim_page}[kind]
    with open(out, "w", encoding="utf-8") as page:
        page.write(make(program, version))


if __name__ == "__main__":
    main()
