"""Runs each Python example of the READMEs given (each ```python block) as
a program of its own, `python FILE`, in a fresh interpreter started in an
empty temporary folder, so that every example runs as a reader who copies
that block alone would run it: it must import what it uses and define
every name it reads. A block must also paste into the interactive
interpreter, where a blank line ends an indented block: none may stand
inside one. Reports which block of which README failed."""

import os
import re
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```python\n(.*?)^```", re.DOTALL | re.MULTILINE)


def examples(readme):
    """(line of the opening fence, code) for each ```python block."""
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    return [(text.count("\n", 0, found.start()) + 1, found.group(1)) for found in BLOCK.finditer(text)]


def blank_inside_indented(code):
    """The number (from 1) of a blank line followed by an indented one, or None."""
    lines = code.split("\n")
    for number, (this, following) in enumerate(zip(lines, lines[1:]), start=1):
        if not this.strip() and following[:1] in (" ", "\t"):
            return number
    return None


def run(readme, line, code):
    """Whether the block ran; its output is shown when it did not."""
    blank = blank_inside_indented(code)
    if blank is not None:
        print(f"{readme}: the Python example at line {line} has a blank line inside an indented block (its line "
              f"{blank}), which ends the block when pasted into the interpreter", file=sys.stderr)
        return False
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "example.py")
        with open(script, "w", encoding="utf-8") as file:
            file.write(code)
        ran = subprocess.run([sys.executable, script], cwd=folder, capture_output=True, text=True)
    if ran.returncode == 0:
        return True
    print(f"{readme}: the Python example at line {line} failed (exit status {ran.returncode}):\n{code}\n"
          f"{ran.stdout}{ran.stderr}", file=sys.stderr)
    return False


def main(readmes):
    failed = 0
    for readme in readmes:
        found = examples(readme)
        if not found:
            print(f"{readme} has no Python example", file=sys.stderr)
            failed += 1
        failures = sum(not run(readme, line, code) for line, code in found)
        print(f"{readme}: {len(found) - failures} of {len(found)} Python examples ran")
        failed += failures
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
