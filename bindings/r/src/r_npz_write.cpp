// A block written as numpy's np.savez writes an uncompressed .npz: every
// member stored, its CRC-32 worked out first so that each local header is
// written once, in order. Every header carries zip64 sizes, which numpy's
// and Python's readers take whatever the size; the date is fixed, so the
// same block always gives the same bytes.
#include "r_npz.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t unknown32 = 0xFFFFFFFFu; // "see the zip64 extra field"
constexpr uint16_t zip64_version = 45;
constexpr uint16_t dos_date = (0 << 9) | (1 << 5) | 1; // 1980-01-01

struct Member {
    std::string name;
    std::string header; // the .npy header, magic and padding included
    const void *data;
    uint64_t data_size;
    uint64_t size = 0;
    uint32_t crc = 0;
    uint64_t offset = 0;
};

// The .npy header: version 1.0, its dictionary padded with spaces to a
// multiple of 64 bytes, newline last, as numpy pads it.
std::string npy_header(const std::string &descr, const std::string &shape)
{
    std::string dictionary = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape + ", }";
    const size_t unpadded = 10 + dictionary.size() + 1;
    dictionary.append((64 - unpadded % 64) % 64, ' ');
    dictionary += '\n';
    std::string header = "\x93NUMPY";
    header += '\x01';
    header += '\x00';
    header += static_cast<char>(dictionary.size() & 0xFF);
    header += static_cast<char>(dictionary.size() >> 8);
    return header + dictionary;
}

Member member(const std::string &name, const std::string &descr, const std::string &shape, const void *data,
              uint64_t size)
{
    Member made{name + ".npy", npy_header(descr, shape), data, size};
    made.size = made.header.size() + size;
    made.crc = crc32_of(crc32_of(0, made.header.data(), made.header.size()), data, size);
    return made;
}

class Output {
public:
    explicit Output(const char *path) : file_(path, std::ios::binary | std::ios::trunc) {}
    bool good() const { return file_.good(); }
    uint64_t at() const { return at_; }
    void bytes(const void *data, uint64_t size)
    {
        file_.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
        at_ += size;
    }
    // Little-endian, as every field of a zip archive.
    template <typename Unsigned> void number(Unsigned value)
    {
        unsigned char out[sizeof(Unsigned)];
        for (size_t k = 0; k < sizeof(Unsigned); ++k)
            out[k] = static_cast<unsigned char>(value >> (8 * k));
        bytes(out, sizeof out);
    }
    void close() { file_.close(); }

private:
    std::ofstream file_;
    uint64_t at_ = 0;
};

// The fields the local and the central header share, from "version needed".
void common_fields(Output &out, const Member &m, uint16_t extra_size)
{
    out.number<uint16_t>(zip64_version);
    out.number<uint16_t>(0); // flags
    out.number<uint16_t>(0); // stored
    out.number<uint16_t>(0); // time
    out.number<uint16_t>(dos_date);
    out.number<uint32_t>(m.crc);
    out.number<uint32_t>(unknown32);
    out.number<uint32_t>(unknown32);
    out.number<uint16_t>(static_cast<uint16_t>(m.name.size()));
    out.number<uint16_t>(extra_size);
}

void local_header(Output &out, Member &m)
{
    m.offset = out.at();
    out.number<uint32_t>(0x04034b50);
    common_fields(out, m, 20);
    out.bytes(m.name.data(), m.name.size());
    out.number<uint16_t>(1); // zip64 extra: sizes
    out.number<uint16_t>(16);
    out.number<uint64_t>(m.size);
    out.number<uint64_t>(m.size);
    out.bytes(m.header.data(), m.header.size());
    out.bytes(m.data, m.data_size);
}

void central_header(Output &out, const Member &m)
{
    out.number<uint32_t>(0x02014b50);
    out.number<uint16_t>(zip64_version); // made by
    common_fields(out, m, 28);
    out.number<uint16_t>(0); // comment
    out.number<uint16_t>(0); // disk
    out.number<uint16_t>(0); // internal attributes
    out.number<uint32_t>(0); // external attributes
    out.number<uint32_t>(unknown32);
    out.bytes(m.name.data(), m.name.size());
    out.number<uint16_t>(1); // zip64 extra: sizes and offset
    out.number<uint16_t>(24);
    out.number<uint64_t>(m.size);
    out.number<uint64_t>(m.size);
    out.number<uint64_t>(m.offset);
}

void directory_end(Output &out, uint64_t count, uint64_t start, uint64_t size)
{
    const uint64_t zip64_end = out.at();
    out.number<uint32_t>(0x06064b50);
    out.number<uint64_t>(44);
    out.number<uint16_t>(zip64_version);
    out.number<uint16_t>(zip64_version);
    out.number<uint32_t>(0);
    out.number<uint32_t>(0);
    out.number<uint64_t>(count);
    out.number<uint64_t>(count);
    out.number<uint64_t>(size);
    out.number<uint64_t>(start);
    out.number<uint32_t>(0x07064b50); // its locator
    out.number<uint32_t>(0);
    out.number<uint64_t>(zip64_end);
    out.number<uint32_t>(1);
    out.number<uint32_t>(0x06054b50);
    out.number<uint16_t>(0);
    out.number<uint16_t>(0);
    out.number<uint16_t>(0xFFFF);
    out.number<uint16_t>(0xFFFF);
    out.number<uint32_t>(unknown32);
    out.number<uint32_t>(unknown32);
    out.number<uint16_t>(0);
}

// A character string as numpy's '<U' stores it: UTF-32, little-endian;
// the run ids and "csc" are ASCII.
std::vector<uint32_t> utf32(const char *text)
{
    std::vector<uint32_t> made;
    for (const char *c = text; *c; ++c)
        made.push_back(static_cast<unsigned char>(*c));
    return made;
}

std::string vector_shape(uint64_t length) { return "(" + std::to_string(length) + ",)"; }

// Writes the block's arrays to path; false when the file could not be
// written whole.
bool written(const char *path, const char *run, int32_t n, SEXP block)
{
    const int first = INTEGER(VECTOR_ELT(block, 0))[0], last = INTEGER(VECTOR_ELT(block, 1))[0];
    SEXP p = VECTOR_ELT(block, 2), i = VECTOR_ELT(block, 3), x = VECTOR_ELT(block, 4);
    const uint64_t entries = XLENGTH(x);

    std::vector<int64_t> indptr(XLENGTH(p));
    for (size_t j = 0; j < indptr.size(); ++j)
        indptr[j] = static_cast<int64_t>(REAL(p)[j]);
    // numpy gives the empty string dtype '<U1' and one NUL character.
    std::vector<uint32_t> format = utf32("csc"), written_by = utf32(run);
    if (!*run)
        written_by.assign(1, 0);
    const int64_t shape[2] = {n, last - first}, columns[2] = {first, last};
    std::vector<Member> members = {
        member("data", "<f8", vector_shape(entries), REAL(x), entries * sizeof(double)),
        member("indices", "<i4", vector_shape(entries), INTEGER(i), entries * sizeof(int)),
        member("indptr", "<i8", vector_shape(indptr.size()), indptr.data(), indptr.size() * sizeof(int64_t)),
        member("format", "<U" + std::to_string(format.size()), "()", format.data(), format.size() * 4),
        member("shape", "<i8", "(2,)", shape, sizeof shape),
        member("run", "<U" + std::to_string(written_by.size()), "()", written_by.data(), written_by.size() * 4),
        member("columns", "<i8", "(2,)", columns, sizeof columns),
    };

    Output out(path);
    for (Member &m : members)
        local_header(out, m);
    const uint64_t start = out.at();
    for (const Member &m : members)
        central_header(out, m);
    directory_end(out, members.size(), start, out.at() - start);
    const bool whole = out.good();
    out.close();
    return whole;
}

} // namespace

SEXP call_write_block(SEXP path, SEXP run, SEXP n, SEXP block, SEXP caller)
{
    const char *name = CHAR(STRING_ELT(caller, 0));
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || TYPEOF(run) != STRSXP || XLENGTH(run) != 1 ||
        TYPEOF(n) != INTSXP || XLENGTH(n) != 1 || TYPEOF(block) != VECSXP || XLENGTH(block) != 5 ||
        TYPEOF(VECTOR_ELT(block, 2)) != REALSXP || TYPEOF(VECTOR_ELT(block, 3)) != INTSXP ||
        TYPEOF(VECTOR_ELT(block, 4)) != REALSXP || XLENGTH(VECTOR_ELT(block, 3)) != XLENGTH(VECTOR_ELT(block, 4)))
        Rf_errorcall(R_NilValue, "%s: a block to write needs a path, a run, n and the block", name);
    if constexpr (std::endian::native != std::endian::little)
        Rf_errorcall(R_NilValue, "%s: blocks are written on little-endian machines only", name);
    if (!written(CHAR(STRING_ELT(path, 0)), CHAR(STRING_ELT(run, 0)), INTEGER(n)[0], block))
        Rf_errorcall(R_NilValue, "%s: could not write '%s' whole", name, CHAR(STRING_ELT(path, 0)));
    return R_NilValue;
}
