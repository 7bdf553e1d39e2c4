"""Runs the Python examples of a README (its ```python blocks, in order, as
one program), so that they keep running as written. Guarded as a main
module, since an example that starts worker processes has them import it."""

import re
import sys

if __name__ == "__main__":
    readme = sys.argv[1]
    with open(readme, encoding="utf-8") as file:
        blocks = re.findall(r"^```python\n(.*?)^```", file.read(), re.DOTALL | re.MULTILINE)
    if not blocks:
        sys.exit(f"{readme} has no Python example")
    exec(compile("\n".join(blocks), readme, "exec"), {"__name__": "__main__"})
