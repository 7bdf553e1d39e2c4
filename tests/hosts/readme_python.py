"""Runs the Python examples of a README (its ```python blocks, in order, as
one program), so that they keep running as written."""

import re
import sys

readme = sys.argv[1]
with open(readme, encoding="utf-8") as file:
    blocks = re.findall(r"^```python\n(.*?)^```", file.read(), re.DOTALL | re.MULTILINE)
if not blocks:
    sys.exit(f"{readme} has no Python example")
exec(compile("\n".join(blocks), readme, "exec"), {"__name__": "__main__"})
