"""What reading a file may raise, said as the package says it: the OS's,
zipfile's, numpy's and scipy's own messages name neither the function
called nor, often, the file."""

import contextlib
import zipfile


@contextlib.contextmanager
def reading(path, caller, what):
    """Reads path, said to be `what` (as "a .npz that ... wrote"), in the
    with-block: a missing file is a FileNotFoundError, one that may not be
    read a PermissionError, and any other fault (a folder, a truncated or
    foreign file, a missing array) a ValueError, each naming caller and
    path."""
    try:
        yield
    except FileNotFoundError:
        raise FileNotFoundError(f"{caller}: there is no file {path!r}") from None
    except PermissionError as error:
        raise PermissionError(f"{caller}: {path!r} may not be read ({error.strerror})") from None
    except (OSError, EOFError, KeyError, TypeError, ValueError, zipfile.BadZipFile) as error:
        fault = error.strerror if isinstance(error, OSError) and error.strerror else error
        raise ValueError(f"{caller}: {path!r} is not {what} ({type(error).__name__}: {fault})") from None
