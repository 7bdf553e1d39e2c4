"""The paths a call is given, read as the client reads them. A worker
resolves a relative path against its own working folder, so every path is
made absolute here, on the client, before any worker sees it. Only paths
of a file system are read: a file:// URL of this machine is taken as the
path it names, and any other URL (s3://, http://, ...) is refused by name,
since numpy and the workers would take it for a relative path."""

import os
import urllib.parse
import urllib.request


def absolute(path, caller, name):
    """path (a str or os.PathLike, called name in errors) as an absolute
    path of this machine."""
    text = os.fsdecode(os.fspath(path))
    if "://" in text:
        url = urllib.parse.urlsplit(text)
        if url.scheme.lower() != "file" or url.netloc not in ("", "localhost") or url.query or url.fragment:
            raise ValueError(f"{caller}: {name} {text!r} is a URL; give a path of a file system that this client "
                             "and every worker reach (URLs other than file:// are not read)")
        text = urllib.request.url2pathname(url.path)
    if not text:
        raise ValueError(f"{caller}: {name} is an empty path")
    return os.path.abspath(text)


def graph_file(path, caller):
    """The absolute path of the graph file path names, which this client
    must see too (a worker may not see it where the client does not)."""
    made = absolute(path, caller, "the graph")
    if not os.path.exists(made):
        raise FileNotFoundError(f"{caller}: there is no file {made!r}")
    return made
