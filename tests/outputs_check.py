#!/usr/bin/env python3
"""Checks talwik's JSON document, HTML page and CSV file as a user gets them.

  outputs_check.py schema --talwik BIN --generator BIN --source DIR
      runs talwik with --json and --csv on several logs (among them ones
      whose figures are negative hours, cross the widths of their
      pictures, or hold no call), validates each document against
      docs/talwik.schema.json (python3-jsonschema) and checks that it
      agrees with the text report of the same run on every figure, and the
      CSV file with the document on every user.

  outputs_check.py render --talwik BIN --generator BIN --source DIR [--heavy]
      renders the HTML pages of several logs in headless Chromium (driven
      through its DevTools pipe): a busy generated log with hostile and
      very long names, one call, no call, 30,000 calls in one hour and
      100,000 users; with --heavy also 1,000,000 users (minutes, so not in
      the test suite). For each page it checks, in the rendered DOM, that
      the figures, the top tables, the roster and every section hold the
      values of the JSON document, that no markup of the log became an
      element; and, in the laid-out page at 1280 and 375 pixels, light and
      dark, that chart labels, values and ticks do not overlap or leave
      their chart, no text is smaller than 11 pixels, the page does not
      scroll sideways, wide tables fit at 1280, the roster's heading stays
      in view as its box scrolls, and bars and text keep their contrast.
      It prints each page's size and the time it took to load and lay out.

  outputs_check.py screenshots --talwik BIN --generator BIN --source DIR --out DIR
      writes the pictures of the page that the README shows: a busy
      board at 1280 and 375 pixels, light and dark.

A missing jsonschema module or Chromium skips the check (exit 77), except
under CI=true, where it fails.
"""

import argparse
import csv
import fcntl
import html.parser
import io
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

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


# A caller name of 4,008 characters and a file name of 204, which must not
# push the numbers of their tables off the screen.
LONG_NAME = "LONG " * 801 + "END"
LONG_FILE = "F" * 200 + ".ZIP"


def long_calls():
    lines = [
        "------------------------  CALLER #  9100  ------------------------",
        f"{LONG_NAME} called at 22:10 on 12/28/96",
        "Connected at 9600 baud.",
        f"Downloaded C:\\FILES\\{LONG_FILE} via ZMODEM.",
        f"{LONG_NAME} logged off at 22:40",
    ]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def add_calls(path, calls):
    """Puts calls before the log's end record."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.rfind(b"This callers log was ended")
    check(end > 0, "the generated log has no end record")
    with open(path, "wb") as f:
        f.write(data[:end] + calls + data[end:])


def add_hostile_calls(path):
    add_calls(path, hostile_calls() + long_calls())


START = b"This callers log was started 12/01/94 at 08:00:13. <<<\r\n"
END = b"This callers log was ended 12/31/94 23:59:02!<<<<<<<<<<<<\r\n"


def simple_calls(names, times):
    """One bare call per name: its CALLER # record, its caller line and its
    logoff, at the logon and logoff times given."""
    out = io.BytesIO()
    for number, (name, (logon, logoff)) in enumerate(zip(names, times), start=1):
        out.write(f"------------------------  CALLER #  {number}  ------------------------\r\n"
                  f"{name} called at {logon} on 12/01/94\r\n"
                  f"{name} logged off at {logoff}\r\n".encode("cp437"))
    return out.getvalue()


def write_log(path, calls, start=START, end=END):
    with open(path, "wb") as f:
        f.write(start + calls + end)
    return path


def late_calls():
    """Logon times past the end of the day (hour 99), which the report
    counts as negative hours, beside an ordinary call."""
    return simple_calls(["LATE OWL", "EARLY BIRD", "LATE OWL"],
                        [("99:00", "00:10"), ("08:00", "08:30"), ("25:30", "00:05")])


# Caller lines with every form of date, and none: (line, the date read).
DATED_LINES = [("ANN called at 08:00 on 12/01/94", "1994-12-01"),
               ("BOB called at 09:00 on 12-02-94", "1994-12-02"),
               ("ANN called at 10:00 on 02/29/96", "1996-02-29"),
               ("CAT called at 11:00 on 02/30/96", None),
               ("DAN called at 12:00 on 01/01/00", "2000-01-01"),
               ("EVE called at 13:00", None),
               ("ANN called at 14:00 on 12/31/68", "2068-12-31")]


def dated_calls():
    out = io.BytesIO()
    for number, (line, _) in enumerate(DATED_LINES, start=1):
        name = line.split(" called")[0]
        out.write(f"------------------------  CALLER #  {number}  ------------------------\r\n"
                  f"{line}\r\n{name} logged off at 23:00\r\n".encode("cp437"))
    return out.getvalue()


def check_dated(doc):
    """The calls of DATED_LINES, each on the date its line holds."""
    expected = {}
    for _, date in DATED_LINES:
        if date:
            expected[date] = expected.get(date, 0) + 1
    dates = doc["callsByDate"]
    check({d["date"]: d["calls"] for d in dates["days"]} == expected,
          f"dated calls: {dates['days']}")
    check(dates["undated"] == 2, f"dated calls: {dates['undated']} undated")
    ann = next(u for u in doc["users"] if u["name"] == "ANN")
    check((ann["firstCall"], ann["lastCall"]) == ("1994-12-01", "2068-12-31"),
          f"ANN called {ann['firstCall']} to {ann['lastCall']}")
    eve = next(u for u in doc["users"] if u["name"] == "EVE")
    check(eve["firstCall"] is None and eve["lastCall"] is None, "EVE has a date")


def busy_hour(calls):
    """`calls` calls, all logged on between 08:00 and 08:59, by 500 users."""
    return simple_calls((f"CALLER {i % 500}" for i in range(calls)),
                        ((f"08:{i % 60:02d}", "09:05") for i in range(calls)))


def many_users(users):
    """One call of each of `users` users, spread over the day."""
    return simple_calls((f"USER {i}" for i in range(users)),
                        ((f"{i % 24:02d}:{i % 60:02d}", f"{i % 24:02d}:59") for i in range(users)))


# ---- The text report, read back --------------------------------------------

NUMBER = re.compile(r"-?%?[\d,]*\.?\d+")


def picture_number(text):
    """A number through a picture; one too wide for it has a "%" before it."""
    return float(text.strip().replace(",", "").lstrip("%"))  # "%-74.83" too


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
        re.search(r"Total logon time was\s*(%?-?[\d.]+) hours", text).group(1))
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
    check_dates(doc, where)


def check_dates(doc, where):
    """The calls by date add up to the calls, by weekday and by month to
    the dated ones; the first and last dates and the users' lie in order."""
    import datetime
    dates = doc["callsByDate"]
    days = dates["days"]
    dated = sum(d["calls"] for d in days)
    check(dated + dates["undated"] == doc["summary"]["calls"],
          f"{where}: {dated} dated and {dates['undated']} undated calls, "
          f"{doc['summary']['calls']} calls")
    check([d["date"] for d in days] == sorted({d["date"] for d in days}), f"{where}: days order")
    check(dates["first"] == (days[0]["date"] if days else None) and
          dates["last"] == (days[-1]["date"] if days else None), f"{where}: first and last")
    weekdays = [0] * 7
    months = {}
    for d in days:
        day = datetime.date.fromisoformat(d["date"])
        weekdays[day.weekday()] += d["calls"]
        months[d["date"][:7]] = months.get(d["date"][:7], 0) + d["calls"]
    check([w["calls"] for w in dates["weekdays"]] == weekdays, f"{where}: calls by weekday")
    check([(m["month"], m["calls"]) for m in dates["months"]] == sorted(months.items()),
          f"{where}: calls by month")
    for user in doc["users"]:
        first, last = user["firstCall"], user["lastCall"]
        check((first is None) == (last is None), f"{where}: {user['name']} first and last")
        if first is not None:
            check(dates["first"] <= first <= last <= dates["last"],
                  f"{where}: {user['name']} called {first} to {last}")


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
        for name, calls in {"negative hours": late_calls(), "one busy hour": busy_hour(2000),
                            "hostile names": hostile_calls(), "dated calls": dated_calls()}.items():
            logs[name] = write_log(os.path.join(work, name.replace(" ", "_") + ".log"), calls)
        for name, log in logs.items():
            out = os.path.join(work, "r.json")
            rows = os.path.join(work, "r.csv")
            report = run_talwik(args, args.talwik, log, work, ["--json", out, "--csv", rows])
            with open(out, "rb") as f:
                raw = f.read()
            doc = json.loads(raw.decode("utf-8"))
            errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.path))
            check(not errors, f"{name}: " + "; ".join(
                f"{list(e.path)}: {e.message}" for e in errors[:5]))
            check(b"e+" not in raw and b"E+" not in raw, f"{name}: a number with an exponent")
            check_agreement(doc, report, name)
            check_period_end(doc, report, name)
            check_csv(rows, doc, name)
            if name == "dated calls":
                check_dated(doc)
            print(f"outputs_check: {name}: valid, agrees with the report and the CSV file")
        check(any(u["hours"] < 0 for u in doc_of(args, logs["negative hours"], work)["users"]),
              "the negative-hours log made no negative hours")
    return 0


def doc_of(args, log, work):
    out = os.path.join(work, "again.json")
    run_talwik(args, args.talwik, log, work, ["--json", out])
    with open(out, encoding="utf-8") as f:
        return json.load(f)


def check_period_end(doc, report, where):
    """The document states the end of the period as the report shows it."""
    through = re.search(r"\r\n through (.*?)\. Total logon time", report).group(1)
    end = doc["log"]["periodEnd"]
    check(end["text"] == through, f"{where}: periodEnd {end['text']!r}, the report {through!r}")
    check(end["fromClock"] == (doc["log"]["end"] is None), f"{where}: periodEnd.fromClock")
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)", doc["madeAt"]),
          f"{where}: madeAt {doc['madeAt']!r}")


CSV_COLUMNS = ["calls", "hours", "messages", "uploads", "downloads", "bulletins", "doors", "index"]


def check_csv(path, doc, where):
    """One row per user of the document, in its order, every figure the same."""
    with open(path, "rb") as f:
        raw = f.read()
    check(raw.count(b"\r\n") == raw.count(b"\n"), f"{where}: CSV lines must end in CR LF")
    rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
    check(rows[0] == ["name"] + CSV_COLUMNS, f"{where}: CSV header {rows[0]}")
    check(len(rows) - 1 == len(doc["users"]), f"{where}: {len(rows) - 1} CSV rows for "
          f"{len(doc['users'])} users")
    for row, user in zip(rows[1:], doc["users"]):
        check(row[0] == user["name"], f"{where}: CSV name {row[0]!r} vs {user['name']!r}")
        for column, text in zip(CSV_COLUMNS, row[1:]):
            check(json.loads(text) == user[column], f"{where}: CSV {user['name']} {column}")


# ---- The rendered page -------------------------------------------------------

def find_chromium():
    for candidate in [os.environ.get("TALWIK_CHROMIUM"), "chromium", "chromium-browser",
                      "google-chrome"]:
        if candidate and shutil.which(candidate):
            return shutil.which(candidate)
    return None


class Browser:
    """Headless Chromium driven through the DevTools protocol on a pipe
    (file descriptors 3 and 4 of the browser): JSON messages ending in a
    NUL byte. The page itself runs no script; the checks evaluate theirs
    from outside."""

    def __init__(self, work):
        browser = find_chromium()
        if browser is None:
            missing("chromium (set TALWIK_CHROMIUM to use another)")
        profile = tempfile.mkdtemp(dir=work)
        to_browser, self._commands = os.pipe()
        self._answers, from_browser = os.pipe()
        command = [browser, "--headless", "--remote-debugging-pipe", "--disable-gpu",
                   "--disable-quic", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                   f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")

        def pipes_at_3_and_4():
            # Moved out of the way first, as either may already be 3 or 4.
            read_end = fcntl.fcntl(to_browser, fcntl.F_DUPFD, 10)
            write_end = fcntl.fcntl(from_browser, fcntl.F_DUPFD, 10)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self._errors = tempfile.TemporaryFile(dir=work)
        self._process = subprocess.Popen(command, close_fds=False, preexec_fn=pipes_at_3_and_4,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=self._errors)
        os.close(to_browser)
        os.close(from_browser)
        self._buffer = b""
        self._next_id = 0
        self._events = []
        target = self.send("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.send("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        self.send("Page.enable", self.session)

    def _read(self):
        while b"\0" not in self._buffer:
            piece = os.read(self._answers, 1 << 20)
            if not piece:
                self._errors.seek(0)
                fail("chromium ended: " + self._errors.read().decode(errors="replace")[-2000:])
            self._buffer += piece
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, session=None, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read()
            if answer.get("id") == self._next_id:
                check("error" not in answer, f"chromium: {method}: {answer.get('error')}")
                return answer["result"]
            self._events.append(answer)

    def page(self, method, **params):
        return self.send(method, self.session, **params)

    def wait_for(self, event):
        while True:
            for i, message in enumerate(self._events):
                if message.get("method") == event and message.get("sessionId") == self.session:
                    del self._events[i]
                    return message
            self._events.append(self._read())

    def evaluate(self, expression):
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True)
        check("exceptionDetails" not in result, f"evaluating in the page: {result}")
        return result["result"].get("value")

    def show(self, path, width, height=1200, dark=False):
        """Loads the page at a window of `width` pixels in the colour scheme
        asked; returns the seconds until it was loaded and laid out."""
        self.page("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=1, mobile=width < 600)
        self.page("Emulation.setEmulatedMedia", features=[
            {"name": "prefers-color-scheme", "value": "dark" if dark else "light"}])
        self._events.clear()
        started = time.monotonic()
        self.page("Page.navigate", url="file://" + path)
        self.wait_for("Page.loadEventFired")
        self.evaluate("document.body.getBoundingClientRect().height")
        return time.monotonic() - started

    def screenshot(self, picture, width, height):
        import base64
        shot = self.page("Page.captureScreenshot", format="png", captureBeyondViewport=True,
                         clip={"x": 0, "y": 0, "width": width, "height": height, "scale": 1})
        with open(picture, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def close(self):
        try:
            self.send("Browser.close")
        except SystemExit:
            pass
        os.close(self._commands)
        self._process.wait(timeout=30)


class Dom(html.parser.HTMLParser):
    """What the checks read of the rendered DOM: the text of every element
    with a data-field or data-count, the rows of every table by its id
    (each cell's text and title), the tags and the attributes."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.fields = {}
        self.missing = set()  # fields the page says the log did not hold
        self.counts = {}
        self.tables = {}
        self.tags = set()
        self.attributes = set()
        self.svg_titles = 0
        self.nodata = []
        self._stack = []  # open elements
        self._field = None
        self._count = None
        self._table = None
        self._row = None
        self._cell = None
        self._nodata = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.add(tag)
        self.attributes.update(attrs)
        self._stack.append(tag)
        if "data-field" in attrs and "data-missing" in attrs:
            self.missing.add(attrs["data-field"])
        elif "data-field" in attrs:
            self._field = [attrs["data-field"], ""]
        if "data-count" in attrs:
            self._count = [attrs["data-count"], ""]
        if tag == "p" and attrs.get("class") == "nodata":
            self._nodata = ""
        if tag == "table":
            self._table = attrs.get("id", f"table{len(self.tables)}")
            self.tables[self._table] = []
        elif tag == "tr" and self._table is not None:
            self._row = {"class": attrs.get("class", ""), "cells": [], "titles": []}
        elif tag in ("td", "th") and self._row is not None:
            self._cell = ""
            self._row["titles"].append(attrs.get("title"))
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
        elif tag == "p" and self._nodata is not None:
            self.nodata.append(self._nodata)
            self._nodata = None
        if self._field is not None and tag in ("td", "dd", "span", "code", "time"):
            self.fields[self._field[0]] = self._field[1]
            self._field = None
        if self._count is not None and tag == "span":
            self.counts[self._count[0]] = self._count[1]
            self._count = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        if self._nodata is not None:
            self._nodata += data
        if self._field is not None:
            self._field[1] += data
        if self._count is not None:
            self._count[1] += data


def value_at(doc, path):
    for key in path.split("."):
        doc = doc[int(key)] if isinstance(doc, list) else doc[key]
    return doc


def shown(value, hours=False):
    """A figure as the page shows it: counts in groups of three, hours and
    averages to the hundredth."""
    if hours:
        return f"{hundredths(value):,.2f}"
    return f"{value:,}" if isinstance(value, int) else f"{value:,g}"


def shown_name(name):
    """A long name is cut, the whole name in the cell's title."""
    return name if len(name) <= 48 else name[:47] + "\u2026"


def body_rows(dom, table):
    check(table in dom.tables, f"no table {table} in the rendered page")
    return [row["cells"] for row in dom.tables[table][1:]]  # after the heading row


def name_cell(row, at):
    """The text of a cell holding a name, and the whole name it stands for."""
    text, title = row["cells"][at], row["titles"][at]
    check(text == shown_name(title if title is not None else text),
          f"a name cell shows {text[:60]!r} for {str(title)[:60]!r}")
    return title if title is not None else text


TOP_MEASURES = {"top-calls": "calls", "top-hours": "hours", "top-uploads": "uploads",
                "top-downloads": "downloads", "top-messages": "messages"}


def check_page(dom, doc, top=10, roster=2000):
    # Every figure shown with a data-field holds the JSON's value.
    check(len(dom.fields) > 60, f"only {len(dom.fields)} figures in the page")
    for path, text in dom.fields.items():
        value = value_at(doc, path)
        if isinstance(value, str):
            check(text == value, f"{path}: {text[:80]!r} shown, {value[:80]!r} in the JSON")
        else:
            hours = path in ("summary.hours", "summary.totals.hours") or \
                path.startswith("summary.averages.") or \
                (path.startswith("callsByDate.") and path.endswith(".hours"))
            check(value is not None and text == shown(value, hours),
                  f"{path}: {text!r} shown, {value} in the JSON")
    for path in dom.missing:
        check(value_at(doc, path) is None, f"{path} shown as missing, {value_at(doc, path)!r} "
              "in the JSON")
    check(dom.fields.get("program.version") == doc["program"]["version"], "no program version")
    check(dom.fields.get("madeAt") == doc["madeAt"], "the page does not say when it was made")

    users = doc["users"]
    listed = min(len(users), roster)
    rows = [row for row in dom.tables.get("roster-table", []) if row["class"] == "user"]
    check(len(rows) == listed, f"{len(rows)} roster rows for {len(users)} users, {roster} at most")
    columns = ["calls", "hours", "messages", "uploads", "downloads", "bulletins", "doors", "index"]
    for row, user in zip(rows, users):
        check(name_cell(row, 0) == user["name"], f"roster name {row['cells'][0][:60]!r}")
        expected = [shown(user[c], c == "hours") for c in columns]
        check(row["cells"][1:] == expected, f"roster row {row['cells']} is not {expected}")
    if listed < len(users):
        check(dom.counts == {"listed": shown(listed), "more": shown(len(users) - listed)},
              f"the roster says {dom.counts} of {len(users)} users")
    else:
        check(not dom.counts, f"a whole roster says {dom.counts}")
    groups = [row["cells"][0] for row in dom.tables.get("roster-table", [])
              if row["class"] == "group"]
    indices = [int(g.split()[1].rstrip(":")) for g in groups]
    check(indices == sorted(set(indices), reverse=True), f"roster groups {groups}")
    for group in groups:
        index = int(group.split()[1].rstrip(":"))
        users_in = sum(1 for u in users if u["index"] == index)
        check(group.endswith(f": {users_in:,} user" + ("" if users_in == 1 else "s")),
              f"group {group!r} for {users_in} users")

    # The top tables: the largest first, equal values in roster order.
    for table, key in TOP_MEASURES.items():
        best = sorted((u for u in users if u[key] > 0), key=lambda u: -u[key])[:top]
        if not best:
            check(table not in dom.tables, f"{table} lists users with nothing")
            continue
        got = body_rows(dom, table)
        full = dom.tables[table][1:]
        check(len(got) == len(best), f"{table}: {len(got)} rows, {len(best)} expected")
        for i, (row, user) in enumerate(zip(full, best)):
            check(row["cells"][0] == shown(i + 1) and name_cell(row, 1) == user["name"] and
                  row["cells"][2] == shown(user[key], key == "hours"),
                  f"{table} row {i + 1}: {row['cells']} for {user['name'][:40]!r} {user[key]}")
    files = doc["downloads"]["files"][:top]
    if files:
        rows = dom.tables["top-files"][1:]
        check(len(rows) == len(files), f"top-files: {len(rows)} rows for {len(files)}")
        for row, f in zip(rows, files):
            check(name_cell(row, 1) == f["name"] and row["cells"][2] == shown(f["count"]),
                  f"top-files row {row['cells']}")

    sections = {
        "conference-table": [[str(c["number"]), shown(c["public"] + c["nonPublic"]),
                              shown(c["public"]), shown(c["nonPublic"])]
                             for c in doc["conferences"]],
        "bulletin-table": [[str(b["number"]), shown(b["reads"])]
                           for b in doc["bulletins"]["reads"]],
        "door-table": [[d["letter"], shown(d["uses"])] for d in doc["doors"]["uses"]],
    }
    for table, expected in sections.items():
        if expected:
            check(body_rows(dom, table) == expected, f"{table} differs from the JSON")
        else:
            check(table not in dom.tables, f"{table} is a table with nothing in it")
    downloads = doc["downloads"]["files"]
    if downloads:
        rows = dom.tables["download-table"][1:]
        check([(name_cell(r, 0), r["cells"][1]) for r in rows] ==
              [(f["name"], shown(f["count"])) for f in downloads], "download-table differs")
    for section in REPORT_LABELS:
        for key, value in doc[section].items():
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                check(f"{section}.{key}" in dom.fields, f"{section}.{key} is not shown")
    hour_rows = body_rows(dom, "hour-table")
    check([r[1] for r in hour_rows] == [shown(v) for v in doc["callsByHour"]["hours"]] +
          [shown(doc["callsByHour"]["otherHours"])], "hour-table differs from the JSON")
    # A chart with nothing to draw says so, in words.
    empty = {"chart-hours": sum(doc["callsByHour"]["hours"]) == 0,
             "chart-index": not users,
             "chart-downloads": not downloads,
             "chart-rates": sum(doc["connectRates"].values()) == 0,
             "chart-conferences": not doc["conferences"],
             "chart-days": not doc["callsByDate"]["days"],
             "chart-weekdays": not doc["callsByDate"]["days"],
             "chart-months": not doc["callsByDate"]["days"]}
    check(len(dom.nodata) == sum(empty.values()),
          f"charts saying they are empty: {dom.nodata}, expected {empty}")
    check(dom.svg_titles >= 7 - sum(empty.values()), "charts without titles")
    # Nothing of the log became an element or an attribute, and the page
    # runs nothing.
    check(not dom.tags & {"script", "img", "i", "b", "iframe", "object", "embed", "link"},
          f"unexpected elements: {sorted(dom.tags)}")
    handlers = [a for a in dom.attributes if a.startswith("on")]
    check(not handlers, f"event handler attributes: {handlers}")


# Evaluated in the laid-out page: what a reader would see wrong.
LAYOUT_PROBLEMS = r"""
(() => {
  const problems = [];
  const visible = e => {
    const style = getComputedStyle(e);
    return style.visibility !== 'hidden' && style.display !== 'none' &&
      e.getClientRects().length > 0;
  };
  const textRect = e => { const r = document.createRange(); r.selectNodeContents(e);
                          return r.getBoundingClientRect(); };
  // Text smaller than 11 pixels.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let smallest = 99, smallestText = '';
  while (walker.nextNode()) {
    const node = walker.currentNode;
    if (!node.data.trim() || !visible(node.parentElement)) continue;
    const rect = textRect(node);
    if (rect.width === 0 && rect.height === 0) continue;
    const size = parseFloat(getComputedStyle(node.parentElement).fontSize);
    if (size < smallest) { smallest = size; smallestText = node.data.slice(0, 30); }
  }
  if (smallest < 11) problems.push(`text of ${smallest}px: ${smallestText}`);
  // A page that scrolls sideways.
  const overflow = document.documentElement.scrollWidth - window.innerWidth;
  if (overflow > 0) problems.push(`the page is ${overflow}px wider than the window`);
  // Chart texts that overlap, or stand outside their chart.
  for (const figure of document.querySelectorAll('figure')) {
    const box = figure.getBoundingClientRect();
    for (const selector of ['.labels span', '.values span', '.ticks span', '.rows li']) {
      const items = [...figure.querySelectorAll(selector)].filter(
        e => visible(e) && e.textContent.trim()).map(e => [e.textContent.slice(0, 20), textRect(e)]);
      for (let i = 0; i < items.length; ++i) {
        const [text, a] = items[i];
        if (a.left < box.left - 0.5 || a.right > box.right + 0.5)
          problems.push(`${figure.id}: "${text}" stands outside its chart`);
        for (let j = i + 1; j < items.length; ++j) {
          const b = items[j][1];
          if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 &&
              b.top < a.bottom - 0.5)
            problems.push(`${figure.id}: "${text}" overlaps "${items[j][0]}"`);
        }
      }
    }
  }
  // Contrast against the page: 3:1 for graphics, 4.5:1 for text.
  const rgb = text => text.match(/[\d.]+/g).slice(0, 3).map(Number);
  const luminance = ([r, g, b]) => {
    const f = c => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const ratio = (a, b) => { const x = luminance(a), y = luminance(b);
                            return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
  const page = rgb(getComputedStyle(document.body).backgroundColor);
  const contrasts = {};
  for (const [what, selector, property, least] of [
      ['bar', '.bar', 'fill', 3], ['second bar', '.bar2', 'fill', 3],
      ['row bar', '.rows .fill', 'backgroundColor', 3], ['text', 'body', 'color', 4.5],
      ['muted text', '.muted', 'color', 4.5], ['chart text', '.plot', 'color', 4.5]]) {
    const e = document.querySelector(selector);
    if (!e) continue;
    const r = ratio(rgb(getComputedStyle(e)[property]), page);
    contrasts[what] = Math.round(r * 100) / 100;
    if (r < least) problems.push(`${what} has contrast ${r.toFixed(2)}:1, under ${least}:1`);
  }
  // The roster's heading stays in view while its box scrolls.
  const roster = document.querySelector('#roster .scroll');
  if (roster && roster.scrollHeight > roster.clientHeight + 200) {
    roster.scrollTop = 200;
    const head = roster.querySelector('thead th').getBoundingClientRect().top;
    const top = roster.getBoundingClientRect().top;
    if (Math.abs(head - top) > 2) problems.push(`the roster heading scrolled away (${head - top}px)`);
    roster.scrollTop = 0;
  }
  // On a wide screen every table fits its box: no long name pushes the
  // numbers out of sight.
  if (window.innerWidth >= 1200) {
    for (const box of document.querySelectorAll('.scroll')) {
      if (box.scrollWidth > box.clientWidth + 1)
        problems.push(`table ${box.querySelector('table').id} is ${box.scrollWidth - box.clientWidth}px too wide`);
    }
  }
  return {problems, contrasts, smallest};
})()
"""


def check_layout(browser, where):
    found = browser.evaluate(LAYOUT_PROBLEMS)
    check(not found["problems"], f"{where}: " + "; ".join(found["problems"][:8]))
    return found


def render_case(browser, work, args, name, log, options=(), top=10, roster=2000,
                layouts=((1280, False), (375, True), (375, False), (1280, True), (320, False))):
    stem = re.sub(r"\W+", "_", name)  # talwik takes no comma in a file name
    page = os.path.join(work, stem + ".html")
    out = os.path.join(work, stem + ".json")
    started = time.monotonic()
    run_talwik(args, args.talwik, log, work, ["--html", page, "--json", out, *options])
    run_time = time.monotonic() - started
    with open(out, encoding="utf-8") as f:
        doc = json.load(f)
    times = []
    contrasts = {}
    for width, dark in layouts:
        seconds = browser.show(page, width, dark=dark)
        times.append(seconds)
        found = check_layout(browser, f"{name} at {width}px{' dark' if dark else ''}")
        contrasts["dark" if dark else "light"] = found["contrasts"]
    dom = Dom()
    dom.feed(browser.evaluate("document.documentElement.outerHTML"))
    check_page(dom, doc, top, roster)
    print(f"outputs_check: {name}: {len(doc['users']):,} users, {doc['summary']['calls']:,} calls; "
          f"page {os.path.getsize(page):,} bytes; talwik {run_time:.2f} s; loaded and laid out "
          f"in {min(times):.2f} to {max(times):.2f} s; the DOM agrees with the JSON; contrast "
          f"{contrasts}; smallest text {found['smallest']}px")
    return dom, doc


def command_render(args):
    with tempfile.TemporaryDirectory() as work:
        browser = Browser(work)
        try:
            log = os.path.join(work, "busy.log")
            generate(args.generator, log, "--size", "300K", "--seed", "11")
            add_hostile_calls(log)
            dom, doc = render_case(browser, work, args, "busy board, hostile names", log,
                                   ["--title", "<b>Joe's</b> \"BBS\" & " + "LONG " * 40])
            check("b" not in dom.tags, "markup of the title became an element")
            names = [name_cell(row, 0) for row in dom.tables["roster-table"]
                     if row["class"] == "user"]
            for hostile in HOSTILE_NAMES + [LONG_NAME]:
                check(hostile in names, f"{hostile[:40]!r} does not show as text in the roster")
            files = [name_cell(row, 0) for row in dom.tables["download-table"][1:]]
            check(HOSTILE_FILE in files and LONG_FILE in files, "file names do not show as text")

            render_case(browser, work, args, "one call",
                        write_log(os.path.join(work, "one.log"),
                                  simple_calls(["JOHN DOE"], [("08:12", "08:30")])))
            empty = os.path.join(work, "empty.log")
            open(empty, "wb").close()
            dom, _ = render_case(browser, work, args, "no calls", empty)
            check(len(dom.nodata) == 8, f"the empty page's charts say {dom.nodata}")
            render_case(browser, work, args, "30,000 calls in one hour",
                        write_log(os.path.join(work, "hour.log"), busy_hour(30000)), ["--top", "25"],
                        top=25)
            heavy = [(100_000, 2000)] + ([(1_000_000, 2000)] if args.heavy else [])
            for users, roster in heavy:
                log = write_log(os.path.join(work, f"users{users}.log"), many_users(users))
                render_case(browser, work, args, f"{users:,} users", log,
                            layouts=((1280, False), (375, True)), roster=roster)
                os.remove(log)
        finally:
            browser.close()
    return 0


def command_screenshots(args):
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        busy = os.path.join(work, "busy.log")
        generate(args.generator, busy, "--size", "2M", "--seed", "5")
        page = os.path.join(work, "busy.html")
        # Named as a sysop would type it, in the folder talwik runs in.
        run_talwik(args, args.talwik, "busy.log", work,
                   ["--html", page, "--title", "The Dragon's Lair"])
        browser = Browser(work)
        try:
            for width, height in [(1280, 2400), (375, 2400)]:
                for dark in (False, True):
                    browser.show(page, width, height, dark)
                    check_layout(browser, f"the screenshot at {width}px")
                    picture = os.path.join(os.path.abspath(args.out),
                                           f"html-{width}-{'dark' if dark else 'light'}.png")
                    browser.screenshot(picture, width, height)
                    print(f"outputs_check: wrote {picture}")
        finally:
            browser.close()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["schema", "render", "screenshots"])
    parser.add_argument("--talwik", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out")
    parser.add_argument("--heavy", action="store_true",
                        help="render also the page of 1,000,000 users (minutes)")
    args = parser.parse_args()
    return {"schema": command_schema, "render": command_render,
            "screenshots": command_screenshots}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
