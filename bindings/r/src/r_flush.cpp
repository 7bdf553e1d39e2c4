// A file's contents, or a folder's names, flushed to disk: a block or a
// manifest renamed into place is on disk before the manifest that names it
// is switched, so that a result a crash interrupts after its switch is
// still whole.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "r_entries.h"

namespace {

bool flushed(const char *path, [[maybe_unused]] bool folder)
{
#ifdef _WIN32
    if (folder)
        return true; // Windows keeps a file's name with the file
    const int descriptor = _open(path, _O_RDWR | _O_BINARY); // it flushes only what it may write
    if (descriptor < 0)
        return false;
    const bool synced = _commit(descriptor) == 0;
    return _close(descriptor) == 0 && synced;
#else
    const int descriptor = open(path, O_RDONLY);
    if (descriptor < 0)
        return false;
    const bool synced = fsync(descriptor) == 0;
    return close(descriptor) == 0 && synced;
#endif
}

} // namespace

SEXP call_flush_to_disk(SEXP path, SEXP folder, SEXP caller)
{
    const char *name = CHAR(STRING_ELT(caller, 0));
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || TYPEOF(folder) != LGLSXP || XLENGTH(folder) != 1)
        Rf_errorcall(R_NilValue, "%s: a flush to disk needs a path and whether it is a folder", name);
    const char *where = R_ExpandFileName(Rf_translateChar(STRING_ELT(path, 0)));
    if (!flushed(where, LOGICAL(folder)[0] == TRUE))
        Rf_errorcall(R_NilValue, "%s: could not flush '%s' to disk: %s", name, where, std::strerror(errno));
    return R_NilValue;
}
