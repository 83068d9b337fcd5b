#!/usr/bin/env python3
"""Checks talwik's JSON document and HTML page as a user gets them.

  outputs_check.py schema --talwik BIN --generator BIN --source DIR
      runs talwik with --json on several logs, validates each document
      against docs/talwik.schema.json (python3-jsonschema) and checks that
      it agrees with the text report of the same run on every figure.

  outputs_check.py render --talwik BIN --generator BIN --source DIR
      renders the HTML page of a generated log with hostile names in
      headless Chromium and checks, through the rendered DOM, that the
      roster and every section hold the values of the JSON document and
      that the hostile names show as text.

  outputs_check.py screenshots --talwik BIN --generator BIN --source DIR --out DIR
      writes the pictures of the page that the README shows.

A missing jsonschema module or Chromium skips the check (exit 77), except
under CI=true, where it fails.
"""

import argparse
import html.parser
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def missing(what):
    if os.environ.get("CI") == "true":
        print(f"outputs_check: {what} is missing; CI needs it", file=sys.stderr)
        sys.exit(1)
    print(f"outputs_check: {what} is missing; skipped", file=sys.stderr)
    sys.exit(SKIP)


def fail(message):
    print(f"outputs_check: FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def run_talwik(args, talwik, log, workdir, extra):
    report = os.path.join(workdir, "report.txt")
    command = [talwik, *extra, "/I", log, "/O", report]
    result = subprocess.run(command, cwd=workdir, capture_output=True, timeout=300)
    check(result.returncode == 0,
          f"{command} exited {result.returncode}: {result.stderr.decode(errors='replace')}")
    with open(report, "rb") as f:
        return f.read().decode("cp437")


def generate(generator, path, *options):
    subprocess.run([generator, "--out", path, *options], check=True, timeout=300)


# A few calls whose names and file names would be markup if they were not
# escaped. A record that begins with a double quote runs to the next one,
# so the quote stands inside the name.
HOSTILE_NAMES = ["<script>alert(1)</script>", "JOE \"&' BLOW"]
HOSTILE_FILE = "<i>&\"'.ZIP"


def hostile_calls():
    lines = []
    for number, name in enumerate(HOSTILE_NAMES, start=9001):
        lines += [
            f"------------------------  CALLER #  {number}  ------------------------",
            f"{name} called at 23:10 on 12/28/96",
            "Connected at 2400 baud.",
            f"Downloaded C:\\FILES\\{HOSTILE_FILE} via ZMODEM.",
            f"{name} logged off at 23:40",
        ]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def add_hostile_calls(path):
    """Puts the hostile calls before the log's end record."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.rfind(b"This callers log was ended")
    check(end > 0, "the generated log has no end record")
    with open(path, "wb") as f:
        f.write(data[:end] + hostile_calls() + data[end:])


# ---- The text report, read back --------------------------------------------

NUMBER = re.compile(r"-?%?[\d,]*\.?\d+")


def picture_number(text):
    """A number through a picture; one too wide for it has a "%" before it."""
    return float(text.strip().replace(",", "").lstrip("%"))


# The label before each single count of the report, by the object and key
# of the JSON document. Every number of these objects needs one: a count
# the document gains without a label here fails the check.
REPORT_LABELS = {
    "messages": {"deleted": "Messages Deleted:", "sysopComments": "Comments to the Sysop:",
                 "netMail": "Net-Mail Messages:", "chatRequests": "Chat Requests:"},
    "bulletins": {"overFifty": "Read Count For Bulletins Numbered Over 50:"},
    "doors": {"menuExtensions": "Menu Extension Selections:"},
    "downloads": {"batchTransfers": "Batch File Transfers Invoked:",
                  "externalTransfers": "External File Transfers:"},
    "connectRates": {"console": "Console: ", "baud300": " 300 Baud: ", "baud1200": "1200 Baud: ",
                     "baud2400": "2400 Baud: ", "baud9600": "9600 Baud: ",
                     "over9600": "Over 9600: "},
    "exceptions": {
        "baudRateDenials": "Denied access due to baud rate: ",
        "doorPasswordFailures": "Password failure door return: ",
        "incorrectPasswords": "Incorrect password: ", "accessDenials": "Denied Access: ",
        "improperDoorReturns": "Improper return from door: ",
        "secondPasswordFailures": "Second password failure: ",
        "bbsListingAdds": "BBS name added to listing: ", "dosDrops": "DROPPED TO DOS: ",
        "passwordChanges": "Changed password: ", "ansiSelections": "ANSI color selected: ",
        "newUsers": "New User Added: ", "questionnaires": "Questionnaire answered: "},
}


def read_report(text):
    """The figures of a text report, keyed as in the JSON document."""
    lines = text.split("\r\n")
    figures = {}
    summary = re.search(r"TALWIK found that\s*([\d,%]+) users called\s*([\d,%]+) times", text)
    figures["users"] = picture_number(summary.group(1))
    figures["calls"] = picture_number(summary.group(2))
    figures["hours"] = picture_number(
        re.search(r"Total logon time was\s*(%?[\d.]+) hours", text).group(1))
    start = lines.index(next(l for l in lines if l.startswith("------------------ -----"))) + 1
    users = []
    pending = None  # a long name whose numbers follow on the next line
    for line in lines[start:]:
        if line == " ":
            break
        # A value too wide for its picture moves the rest of its row to the
        # right, so a row is read as the name and eight numbers; a name of
        # 22 characters or more stands alone, its numbers on the next line.
        words = line.split()
        numbers = len(words) >= 8 and all(NUMBER.fullmatch(w) for w in words[-8:])
        if not numbers:
            check(pending is None, f"two roster lines without numbers: {line!r}")
            pending = line
            continue
        name = " ".join(words[:-8])
        if pending is not None:
            check(name == "", f"a roster row after a name alone: {line!r}")
            name, pending = " ".join(pending.split()), None
        users.append((name, [picture_number(w) for w in words[-8:]]))
    figures["users_rows"] = users
    numbers = re.search(r"Report For System Call Numbers\s+(\S+) Through\s+(\S+)", text)
    figures["callNumbers"] = (numbers.group(1), numbers.group(2))
    figures["conferences"] = [
        tuple(int(x) for x in m.groups())
        for m in re.finditer(r"Conference:\s*(\d+)\s+Total New Messages:\s*[\d,%]+\s+"
                             r"Public:\s*%?(\d+)\s+Non-Public:\s*%?(\d+)", text)]

    def count(label):
        m = re.search(re.escape(label) + r"\s*%?(\d+)", text)
        check(m is not None, f"no {label!r} in the report")
        return int(m.group(1))

    figures["bulletins"] = [(int(a), int(b)) for a, b in
                            re.findall(r"Bulletin No\.\s*(\d+):\s*%?(\d+)", text)]
    figures["doors"] = [(a, int(b)) for a, b in re.findall(r"Door ([A-Z]):\s*%?(\d+)", text)]
    section = text[text.index("Top File Downloads Report"):text.index("Batch File Transfers")]
    figures["files"] = [(a, int(b)) for a, b in re.findall(r" (\S*):\s*%?(\d+)", section)]
    figures["labelled"] = {obj: {key: count(label) for key, label in labels.items()}
                           for obj, labels in REPORT_LABELS.items()}
    return figures


def hundredths(value):
    """The report's hours: half up at the hundredth of the float's value."""
    return math.floor(value * 100 + 0.5) / 100


def check_agreement(doc, report, where):
    figures = read_report(report)
    summary = doc["summary"]
    check(summary["users"] == figures["users"], f"{where}: users")
    check(summary["calls"] == figures["calls"], f"{where}: calls")
    check(abs(hundredths(summary["hours"]) - figures["hours"]) < 1e-9, f"{where}: hours")
    rows = figures["users_rows"]
    check(len(rows) == len(doc["users"]), f"{where}: {len(rows)} roster rows, "
          f"{len(doc['users'])} users")
    columns = ["calls", "hours", "messages", "uploads", "downloads", "bulletins", "doors", "index"]
    for (name, values), user in zip(rows, doc["users"]):
        check(name == " ".join(user["name"].split()),
              f"{where}: roster {name!r} vs {user['name']!r}")
        for column, value in zip(columns, values):
            expected = hundredths(user[column]) if column == "hours" else user[column]
            check(abs(expected - value) < 1e-9, f"{where}: {name} {column}")
    numbers = doc["callNumbers"]
    if numbers["lowest"] is None:
        check(figures["callNumbers"] == ("%9,999,999", "-1"), f"{where}: call numbers")
    else:
        check(tuple(picture_number(x) for x in figures["callNumbers"]) ==
              (numbers["lowest"], numbers["highest"]), f"{where}: call numbers")
    check(figures["conferences"] == [(c["number"], c["public"], c["nonPublic"])
                                     for c in doc["conferences"]], f"{where}: conferences")
    check(figures["bulletins"] == [(b["number"], b["reads"]) for b in doc["bulletins"]["reads"]],
          f"{where}: bulletins")
    check(figures["doors"] == [(d["letter"], d["uses"]) for d in doc["doors"]["uses"]],
          f"{where}: doors")
    check(figures["files"] == [(f["name"], f["count"]) for f in doc["downloads"]["files"]],
          f"{where}: downloads")
    for obj, counts in figures["labelled"].items():
        numbers = {key: value for key, value in doc[obj].items()
                   if isinstance(value, (int, float)) and not isinstance(value, bool)}
        check(set(numbers) == set(counts), f"{where}: {obj} holds {sorted(numbers)}, the report "
              f"labels {sorted(counts)}")
        for key, value in numbers.items():
            check(counts[key] == value, f"{where}: {obj}.{key} is {value}, the report "
                  f"says {counts[key]}")
    hours = doc["callsByHour"]
    check(sum(hours["hours"]) + hours["otherHours"] == summary["calls"],
          f"{where}: calls by hour do not add up to the calls")


def command_schema(args):
    try:
        import jsonschema
    except ImportError:
        missing(f"the jsonschema module of {sys.executable}")
    with open(os.path.join(args.source, "docs", "talwik.schema.json")) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    with tempfile.TemporaryDirectory() as work:
        logs = {
            "callers.log": os.path.join(args.source, "examples", "callers.log"),
            "no end marker": os.path.join(args.source, "tests", "fixtures",
                                          "report_no_end_marker.log"),
            "just started": os.path.join(args.source, "tests", "fixtures",
                                         "report_just_started.log"),
            "malformed": os.path.join(args.source, "tests", "fixtures", "malformed_records.log"),
        }
        # The busy log's totals and busiest users cross the widths of their
        # pictures ("%2656.41", "%1157").
        for name, options in {"generated": ["--size", "400K", "--seed", "7"],
                              "generated, busy": ["--size", "2M", "--seed", "5"],
                              "generated, no start": ["--size", "60K", "--seed", "8",
                                                      "--no-start", "--no-end", "--commas"]}.items():
            path = os.path.join(work, name.replace(" ", "_").replace(",", "") + ".log")
            generate(args.generator, path, *options)
            logs[name] = path
        empty = os.path.join(work, "empty.log")
        open(empty, "wb").close()
        logs["empty"] = empty
        for name, log in logs.items():
            out = os.path.join(work, "r.json")
            report = run_talwik(args, args.talwik, log, work, ["--json", out])
            with open(out, "rb") as f:
                raw = f.read()
            doc = json.loads(raw.decode("utf-8"))
            errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.path))
            check(not errors, f"{name}: " + "; ".join(
                f"{list(e.path)}: {e.message}" for e in errors[:5]))
            check_agreement(doc, report, name)
            print(f"outputs_check: {name}: valid, agrees with the report")
    return 0


# ---- The rendered page -------------------------------------------------------

def find_chromium():
    for candidate in [os.environ.get("TALWIK_CHROMIUM"), "chromium", "chromium-browser",
                      "google-chrome"]:
        if candidate and shutil.which(candidate):
            return shutil.which(candidate)
    return None


def chromium(page, work, *what):
    browser = find_chromium()
    if browser is None:
        missing("chromium (set TALWIK_CHROMIUM to use another)")
    profile = tempfile.mkdtemp(dir=work)
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", f"--user-data-dir={profile}", *what, "file://" + page]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    result = subprocess.run(command, capture_output=True, timeout=180)
    check(result.returncode == 0, f"chromium exited {result.returncode}: "
          f"{result.stderr.decode(errors='replace')[-2000:]}")
    return result.stdout.decode("utf-8")


class Dom(html.parser.HTMLParser):
    """What the checks read of the rendered DOM: the text of every element
    with a data-field, the rows of every table by its id, and the tags."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.fields = {}
        self.tables = {}
        self.tags = set()
        self.svg_titles = 0
        self._stack = []  # open elements: (tag, attrs)
        self._field = None
        self._table = None
        self._row = None
        self._cell = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.add(tag)
        self._stack.append(tag)
        if "data-field" in attrs:
            self._field = [attrs["data-field"], ""]
        if tag == "table":
            self._table = attrs.get("id", f"table{len(self.tables)}")
            self.tables[self._table] = []
        elif tag == "tr" and self._table is not None:
            self._row = {"class": attrs.get("class", ""), "cells": []}
        elif tag in ("td", "th") and self._row is not None:
            self._cell = ""
        elif tag == "title" and "svg" in self._stack:
            self.svg_titles += 1

    def handle_endtag(self, tag):
        while self._stack and self._stack.pop() != tag:
            pass
        if tag in ("td", "th") and self._cell is not None:
            self._row["cells"].append(self._cell)
            self._cell = None
        elif tag == "tr" and self._row is not None:
            if self._row["cells"]:
                self.tables[self._table].append(self._row)
            self._row = None
        elif tag == "table":
            self._table = None
        if self._field is not None and tag in ("td", "dd", "span", "code"):
            self.fields[self._field[0]] = self._field[1]
            self._field = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        if self._field is not None:
            self._field[1] += data


def value_at(doc, path):
    for key in path.split("."):
        doc = doc[key]
    return doc


def shown(value, hours=False):
    if hours:
        return f"{hundredths(value):.2f}"
    return f"{value:g}" if value != int(value) else str(int(value))


def body_rows(dom, table):
    check(table in dom.tables, f"no table {table} in the rendered page")
    return [row["cells"] for row in dom.tables[table][1:]]  # after the heading row


def check_page(dom, doc):
    # Every figure shown with a data-field holds the JSON's value.
    check(len(dom.fields) > 40, f"only {len(dom.fields)} figures in the page")
    for path, text in dom.fields.items():
        value = value_at(doc, path)
        if isinstance(value, str):
            check(text == value, f"{path}: {text!r} shown, {value!r} in the JSON")
        else:
            hours = path == "summary.hours" or path == "summary.totals.hours" or \
                path.startswith("summary.averages.")
            check(text == shown(value, hours), f"{path}: {text!r} shown, {value} in the JSON")

    roster = [row for row in dom.tables["roster-table"] if row["class"] == "user"]
    check(len(roster) == len(doc["users"]), f"{len(roster)} roster rows for "
          f"{len(doc['users'])} users")
    columns = ["calls", "hours", "messages", "uploads", "downloads", "bulletins", "doors", "index"]
    for row, user in zip(roster, doc["users"]):
        expected = [user["name"]] + [shown(user[c], c == "hours") for c in columns]
        check(row["cells"] == expected, f"roster row {row['cells']} is not {expected}")
    groups = [row["cells"][0] for row in dom.tables["roster-table"] if row["class"] == "group"]
    indices = [int(g.split()[1].rstrip(":")) for g in groups]
    check(indices == sorted(set(indices), reverse=True), f"roster groups {groups}")

    sections = {
        "conference-table": [[str(c["number"]), shown(c["public"] + c["nonPublic"]),
                              shown(c["public"]), shown(c["nonPublic"])]
                             for c in doc["conferences"]],
        "bulletin-table": [[str(b["number"]), shown(b["reads"])]
                           for b in doc["bulletins"]["reads"]],
        "door-table": [[d["letter"], shown(d["uses"])] for d in doc["doors"]["uses"]],
        "download-table": [[f["name"], shown(f["count"])] for f in doc["downloads"]["files"]],
    }
    for table, expected in sections.items():
        check(expected, f"the generated log has no rows for {table}")
        check(body_rows(dom, table) == expected, f"{table} differs from the JSON")
    for section in REPORT_LABELS:
        for key, value in doc[section].items():
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                check(f"{section}.{key}" in dom.fields, f"{section}.{key} is not shown")
    check(dom.svg_titles >= 5, "charts without titles")


def command_render(args):
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "busy.log")
        generate(args.generator, log, "--size", "300K", "--seed", "11")
        add_hostile_calls(log)
        page = os.path.join(work, "r.html")
        out = os.path.join(work, "r.json")
        run_talwik(args, args.talwik, log, work, ["--html", page, "--json", out])
        with open(out, encoding="utf-8") as f:
            doc = json.load(f)
        dom = Dom()
        dom.feed(chromium(page, work, "--dump-dom"))
        check("script" not in dom.tags and "img" not in dom.tags and "i" not in dom.tags,
              f"markup from the log became elements: {sorted(dom.tags)}")
        names = [row["cells"][0] for row in dom.tables["roster-table"] if row["class"] == "user"]
        for hostile in HOSTILE_NAMES:
            check(hostile in names, f"{hostile!r} does not show as text in the roster")
        files = [row[0] for row in body_rows(dom, "download-table")]
        check(HOSTILE_FILE in files, f"{HOSTILE_FILE!r} does not show as text")
        check_page(dom, doc)
        print(f"outputs_check: the rendered page holds the {len(doc['users'])} users and every "
              f"section of the JSON; the hostile names show as text")
    return 0


def command_screenshots(args):
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        busy = os.path.join(work, "busy.log")
        generate(args.generator, busy, "--size", "2M", "--seed", "5")
        shutil.copy(os.path.join(args.source, "examples", "callers.log"), work)
        for name, log in [("callers", "callers.log"), ("busy", "busy.log")]:
            page = os.path.join(work, name + ".html")
            run_talwik(args, args.talwik, log, work, ["--html", page])
            sizes = [(1280, 1900)] + ([(375, 1900)] if name == "busy" else [])
            for width, height in sizes:
                picture = os.path.join(os.path.abspath(args.out), f"html-{name}-{width}.png")
                chromium(page, work, "--hide-scrollbars", f"--window-size={width},{height}",
                         f"--screenshot={picture}")
                print(f"outputs_check: wrote {picture}")
        # The same page as a browser set to a dark theme shows it.
        picture = os.path.join(os.path.abspath(args.out), "html-callers-dark.png")
        chromium(os.path.join(work, "callers.html"), work, "--hide-scrollbars",
                 "--force-dark-mode", "--blink-settings=preferredColorScheme=0",
                 "--window-size=1280,1100", f"--screenshot={picture}")
        print(f"outputs_check: wrote {picture}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["schema", "render", "screenshots"])
    parser.add_argument("--talwik", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out")
    args = parser.parse_args()
    return {"schema": command_schema, "render": command_render,
            "screenshots": command_screenshots}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
