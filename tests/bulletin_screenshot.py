#!/usr/bin/python3
"""The picture of the ANSI bulletin in docs/: one screen of it as a terminal
shows it.

A generated log goes through talwik --bulletin; one screen of the bulletin
(23 lines), converted from code page 437 to UTF-8 by iconv, is shown in an
80x24 tmux pane of a server of its own; the pane is captured with its
colours, drawn as a page in the colours of the PC text screen, and headless
Chromium takes the picture.

    tests/bulletin_screenshot.py --talwik build/release/talwik \\
        --generator build/release/talwik_generate_log --out docs/bulletin-ansi.png
"""

import argparse
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SCREEN_LINES = 23

# The 16 colours of the PC text screen, and the order in which ANSI numbers
# them (30 black, 31 red, ...).
PALETTE = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500",
           "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff",
           "#ffff55", "#ffffff"]
ANSI_ORDER = [0, 4, 2, 6, 1, 5, 3, 7]


def cells_of(capture):
    """The rows of a capture-pane -e dump as lists of (character, fg, bg)."""
    rows = []
    fg, bg, bold = 7, 0, False
    for line in capture.split("\n"):
        row = []
        at = 0
        while at < len(line):
            match = re.match(r"\x1b\[([0-9;]*)m", line[at:])
            if match:
                values = [int(v) if v else 0 for v in match.group(1).split(";")]
                for v in values:
                    if v == 0:
                        fg, bg, bold = 7, 0, False
                    elif v == 1:
                        bold = True
                    elif v == 22:
                        bold = False
                    elif 30 <= v <= 37:
                        fg = ANSI_ORDER[v - 30]
                    elif 90 <= v <= 97:
                        fg = ANSI_ORDER[v - 90] + 8
                    elif v == 39:
                        fg = 7
                    elif 40 <= v <= 47:
                        bg = ANSI_ORDER[v - 40]
                    elif v == 49:
                        bg = 0
                at += match.end()
                continue
            row.append((line[at], fg + 8 if bold and fg < 8 else fg, bg))
            at += 1
        rows.append(row)
    return rows


CELL_WIDTH, CELL_HEIGHT = 12, 24


def page_of(rows, columns):
    """A page that draws each cell in its place, as the text screen's
    character cells: the block characters as blocks of their colour, so
    that the bars show no seams, the others as text."""
    out = []
    for y, row in enumerate(rows):
        for x, (ch, fg, bg) in enumerate(row[:columns]):
            style = (f"left:{x * CELL_WIDTH}px;top:{y * CELL_HEIGHT}px;"
                     f"color:{PALETTE[fg]};background:{PALETTE[bg]}")
            if ch == "\u2588":
                out.append(f'<i style="{style};background:{PALETTE[fg]}"></i>')
            elif ch == "\u2584":
                out.append(f'<i style="{style}"><b style="background:{PALETTE[fg]}"></b></i>')
            elif ch != " " or bg != 0:
                out.append(f'<i style="{style}">{html.escape(ch)}</i>')
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
            "html,body{margin:0;background:#000}"
            f"div{{position:relative;margin:12px}}"
            f"i{{position:absolute;width:{CELL_WIDTH}px;height:{CELL_HEIGHT}px;font:normal 20px/"
            f"{CELL_HEIGHT}px 'DejaVu Sans Mono',monospace;text-align:center;overflow:hidden}}"
            f"b{{position:absolute;left:0;right:0;bottom:0;height:{CELL_HEIGHT // 2}px}}"
            "</style></head><body><div>" + "".join(out) + "</div></body></html>")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talwik", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--out", required=True, help="the PNG to write")
    parser.add_argument("--screen", type=int, default=4,
                        help="which screen of the bulletin, from 1 (default 4, the chart)")
    args = parser.parse_args()
    for tool in ["tmux", "iconv", "chromium"]:
        if shutil.which(tool) is None:
            sys.exit(f"bulletin_screenshot: {tool} is not installed")

    work = tempfile.mkdtemp()
    socket = f"talwik-shot-{os.getpid()}"
    try:
        log = os.path.join(work, "busy.log")
        subprocess.run([args.generator, "--size", "200K", "--users", "60", "--files", "40",
                        "--out", log], check=True)
        bulletin = os.path.join(work, "b.ans")
        subprocess.run([args.talwik, "-q", "--title", "The Night Owl BBS", "--bulletin", bulletin,
                        "/I", log, "/O",
                        os.path.join(work, "report.txt")], check=True)
        with open(bulletin, "rb") as f:
            lines = f.read().split(b"\r\n")
        first = (args.screen - 1) * SCREEN_LINES
        screen = os.path.join(work, "screen.ans")
        with open(screen, "wb") as f:
            f.write(b"\r\n".join(lines[first:first + SCREEN_LINES]))

        # The pane runs the conversion and waits, so no prompt is drawn.
        subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "80",
                        "-y", "24", f"TERM=xterm-256color iconv -f CP437 -t UTF-8 {screen}; "
                        "exec sleep 60"], check=True)
        capture = ""
        for _ in range(100):
            time.sleep(0.05)
            capture = subprocess.run(["tmux", "-L", socket, "capture-pane", "-p", "-e", "-S",
                                      "0", "-E", str(SCREEN_LINES - 1)],
                                     capture_output=True, text=True, check=True).stdout
            if "Made by" in capture or args.screen < 4 and capture.count("\n") >= SCREEN_LINES:
                break
        page = os.path.join(work, "screen.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(page_of(cells_of(capture.rstrip("\n"))[:SCREEN_LINES], 80))

        profile = tempfile.mkdtemp(dir=work)
        command = ["chromium", "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", f"--user-data-dir={profile}", "--hide-scrollbars",
                   "--window-size=984,576", f"--screenshot={os.path.abspath(args.out)}",
                   "file://" + page]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        subprocess.run(command, check=True, capture_output=True, timeout=180)
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
