// The arrays of an uncompressed .npz, as numpy and this package write
// them, read with no zip program: the central directory (zip64 or not)
// gives each member's place and size, each member is checked against its
// CRC-32 as it is read, and every offset and size is checked against the
// file's length before anything is read or allocated, so that a damaged
// or foreign file is refused, never read past.
#include "r_npz.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A file read by absolute offset. A read that fails leaves the stream in its failed state, so
// later reads fail too; a Reader is therefore of use only up to its first fault.
class Input {
public:
    explicit Input(const char *path) : file_(path, std::ios::binary)
    {
        if (file_) {
            file_.seekg(0, std::ios::end);
            size_ = static_cast<uint64_t>(file_.tellg());
        }
    }
    bool opened() const { return static_cast<bool>(file_); }
    uint64_t size() const { return size_; }
    // Reads size bytes at offset; false past the end or on a read error.
    bool read(uint64_t offset, void *into, uint64_t size)
    {
        // Compared by subtraction, because offset + size could wrap round for the 64-bit values a
        // file may give.
        if (offset > size_ || size > size_ - offset)
            return false;
        file_.seekg(static_cast<std::streamoff>(offset));
        file_.read(static_cast<char *>(into), static_cast<std::streamsize>(size));
        return static_cast<bool>(file_);
    }

private:
    std::ifstream file_;
    uint64_t size_ = 0;
};

// Puts the value together byte by byte, lowest first, as zip and .npy headers store numbers, so at
// needs no alignment: the bytes 2E 00 give 46.
template <typename Unsigned> Unsigned number(const unsigned char *at)
{
    Unsigned value = 0;
    for (size_t k = 0; k < sizeof(Unsigned); ++k)
        value |= static_cast<Unsigned>(at[k]) << (8 * k);
    return value;
}

// One member as the central directory describes it. entries() fills it by position, so the order
// of the fields matters; size is the uncompressed length, stored_size the length in the archive.
struct Entry {
    std::string name;
    uint16_t flags, method;
    uint32_t crc;
    uint64_t size, stored_size, offset;
};

struct Array {
    std::string name, descr;
    std::vector<double> shape;
    SEXP value; // protected by the caller's list
};

// The zip format's mark in a 32-bit size or offset whose true value is in the zip64 extra field.
constexpr uint32_t unknown32 = 0xFFFFFFFFu;

// Call entries() first, then array() for each entry, and look at fault after each call: an empty
// vector is also what a valid archive without members gives.
class Reader {
public:
    explicit Reader(const char *path) : in_(path) {}

    // The fault found, "" for none.
    std::string fault;

    std::vector<Entry> entries()
    {
        std::vector<Entry> found;
        if (!in_.opened()) {
            fault = "cannot be opened";
            return found;
        }
        uint64_t count = 0, start = 0, size = 0;
        if (!directory(count, start, size))
            return found;
        // directory() has bounded size by the file's length, so a damaged size field cannot ask
        // for more memory than that.
        std::vector<unsigned char> bytes(size);
        if (!in_.read(start, bytes.data(), size))
            return refused<std::vector<Entry>>("has a central directory past its end");
        for (uint64_t at = 0, k = 0; k < count; ++k) {
            // at never passes size, so the subtraction cannot wrap; 46 is the fixed part of a
            // directory entry, before its name, extra field and comment.
            if (size - at < 46 || number<uint32_t>(&bytes[at]) != 0x02014b50)
                return refused<std::vector<Entry>>("has a damaged central directory");
            const unsigned char *h = &bytes[at];
            const uint16_t name_size = number<uint16_t>(h + 28), extra_size = number<uint16_t>(h + 30),
                           comment_size = number<uint16_t>(h + 32);
            if (size - at - 46 < uint64_t{name_size} + extra_size + comment_size)
                return refused<std::vector<Entry>>("has a damaged central directory");
            Entry e{std::string(reinterpret_cast<const char *>(h + 46), name_size), number<uint16_t>(h + 8),
                    number<uint16_t>(h + 10), number<uint32_t>(h + 16), number<uint32_t>(h + 24),
                    number<uint32_t>(h + 20), number<uint32_t>(h + 42)};
            if (!zip64_fields(e, h + 46 + name_size, extra_size))
                return refused<std::vector<Entry>>("has a damaged zip64 field");
            found.push_back(e);
            at += 46 + uint64_t{name_size} + extra_size + comment_size;
        }
        return found;
    }

    // The member's .npy array, or a value of R_NilValue and the fault.
    Array array(const Entry &e)
    {
        // data.npy becomes data; a name without the ending, or with nothing before it, is kept
        // whole.
        Array made{e.name.size() > 4 && e.name.ends_with(".npy") ? e.name.substr(0, e.name.size() - 4) : e.name,
                   "", {}, R_NilValue};
        if (e.method != 0)
            return refused(made, "holds a compressed member (" + e.name + "); blocks are uncompressed .npz");
        if (e.flags & 1)
            return refused(made, "holds an encrypted member (" + e.name + ")");
        unsigned char local[30];
        // Both sizes agree for a member stored as it is; 30 bytes are the fixed part of its local
        // header.
        if (e.size != e.stored_size || !in_.read(e.offset, local, 30) || number<uint32_t>(local) != 0x04034b50)
            return refused(made, "has a damaged member (" + e.name + ")");
        // The local header's own name and extra lengths are used, as its extra field may differ in
        // length from the directory's. The read above has shown offset to lie within the file, so
        // the sum cannot wrap.
        uint64_t at = e.offset + 30 + number<uint16_t>(local + 26) + number<uint16_t>(local + 28);
        // The .npy header: magic, version, its length, the dictionary.
        unsigned char lead[12];
        if (e.size < 10 || !in_.read(at, lead, 10) || std::string(reinterpret_cast<char *>(lead), 6) != "\x93NUMPY")
            return refused(made, "holds a member that is not a .npy array (" + e.name + ")");
        // Version 1 has a 2-byte header length at byte 8, later ones a 4-byte length, so the lead
        // is 10 or 12 bytes long.
        const bool wide = lead[6] >= 2;
        if (wide && (e.size < 12 || !in_.read(at + 10, lead + 10, 2)))
            return refused(made, "has a damaged member (" + e.name + ")");
        const uint64_t lead_size = wide ? 12 : 10, header_size = wide ? number<uint32_t>(lead + 8) : number<uint16_t>(lead + 8);
        if (header_size > e.size - lead_size)
            return refused(made, "has a damaged member (" + e.name + ")");
        std::string header(header_size, '\0');
        if (!in_.read(at + lead_size, header.data(), header_size))
            return refused(made, "is cut short (" + e.name + ")");
        // The member's CRC covers the whole .npy, so it runs over lead and header here and goes on
        // over the data in filled.
        uint32_t crc = crc32_of(crc32_of(0, lead, lead_size), header.data(), header_size);
        uint64_t itemsize = 0;
        if (!dictionary(header, made, itemsize))
            return refused(made, "holds an array of a kind blocks do not hold (" + e.name + ": " + header + ")");
        // Starts at 1, so that a scalar's empty shape counts one value. A shape of (3,) with <f8
        // must leave exactly 24 bytes of data.
        double count = 1;
        for (double extent : made.shape)
            count *= extent;
        const uint64_t data_size = e.size - lead_size - header_size;
        if (count * static_cast<double>(itemsize) != static_cast<double>(data_size))
            return refused(made, "holds an array whose data do not match its shape (" + e.name + ")");
        made.value = PROTECT(values(made.descr, static_cast<R_xlen_t>(count)));
        const char *why = filled(made, at + lead_size + header_size, data_size, crc, e.crc, itemsize);
        // From here only the caller's list can protect the value, so no R allocation may come
        // before it is stored there.
        UNPROTECT(1);
        if (why)
            return refused(made, std::string(why) + " (" + e.name + ")");
        return made;
    }

private:
    // Reads an array's data into its value, checks the member's CRC and
    // converts what R holds otherwise; the fault, or null.
    const char *filled(Array &made, uint64_t at, uint64_t size, uint32_t crc, uint32_t expected, uint64_t itemsize)
    {
        // Strings go through text, since R keeps a character vector as references to its strings;
        // the other types are read straight into R's memory.
        std::vector<uint32_t> text;
        void *into = nullptr;
        if (TYPEOF(made.value) == STRSXP) {
            text.resize(size / 4);
            into = text.data();
        } else {
            // An int64 array is read into a double vector, whose elements are as wide, and
            // reinterpreted in converted.
            into = TYPEOF(made.value) == INTSXP ? static_cast<void *>(INTEGER(made.value))
                                                : static_cast<void *>(REAL(made.value));
        }
        if (!in_.read(at, into, size))
            return "is cut short";
        // Must come before converted, which overwrites the int64 bytes with doubles of other bit
        // patterns.
        if (crc32_of(crc, into, size) != expected)
            return "fails its CRC check";
        if (!converted(made, text, itemsize))
            return "holds an int64 or a character that R cannot hold exactly";
        return nullptr;
    }

    template <typename T> T refused(std::string why)
    {
        fault = std::move(why);
        return T{};
    }
    Array refused(Array made, std::string why)
    {
        fault = std::move(why);
        made.value = R_NilValue;
        return made;
    }

    // The number of entries, start and size of the central directory, from
    // the end record (and the zip64 one it points at, when it gives one).
    bool directory(uint64_t &count, uint64_t &start, uint64_t &size)
    {
        // The end record is 22 bytes and a comment of at most 65535 may follow it; the further 20
        // take in the zip64 locator just before the record.
        const uint64_t tail = std::min<uint64_t>(in_.size(), 22 + 65535 + 20);
        std::vector<unsigned char> end(tail);
        if (tail < 22 || !in_.read(in_.size() - tail, end.data(), tail))
            return refused<bool>("is not a zip archive (an .npz)");
        // Searches backwards from the last place the record fits; with a 5-byte comment the
        // signature is at tail - 27, found after 5 steps.
        uint64_t at = tail - 22;
        while (number<uint32_t>(&end[at]) != 0x06054b50)
            if (at-- == 0)
                return refused<bool>("is not a zip archive (an .npz)");
        count = number<uint16_t>(&end[at + 10]);
        size = number<uint32_t>(&end[at + 12]);
        start = number<uint32_t>(&end[at + 16]);
        // The locator, when there, ends where the end record starts and gives the zip64 record's
        // offset at its byte 8, which is at - 12. The zip64 values then replace all three, whether
        // or not the 32-bit ones were marked.
        if (at >= 20 && number<uint32_t>(&end[at - 20]) == 0x07064b50) {
            unsigned char record[56];
            if (!in_.read(number<uint64_t>(&end[at - 12]), record, 56) || number<uint32_t>(record) != 0x06064b50)
                return refused<bool>("has a damaged zip64 end record");
            count = number<uint64_t>(record + 32);
            size = number<uint64_t>(record + 40);
            start = number<uint64_t>(record + 48);
        }
        // Each entry takes at least 46 bytes, so a directory of 100 bytes cannot hold more than 2;
        // this bounds the loop in entries().
        if (start > in_.size() || size > in_.size() - start || count > size / 46)
            return refused<bool>("has a central directory past its end");
        return true;
    }

    // The sizes and offset the zip64 extra field gives in place of those
    // the header marks unknown, in their order there.
    static bool zip64_fields(Entry &e, const unsigned char *extra, uint16_t extra_size)
    {
        // Each extra field is a 2-byte id, a 2-byte size and its data; id 1 is zip64, and others
        // are stepped over.
        for (uint32_t at = 0; at + 4 <= extra_size;) {
            const uint16_t id = number<uint16_t>(extra + at), size = number<uint16_t>(extra + at + 2);
            if (at + 4 + size > extra_size)
                return false;
            if (id == 1) {
                const unsigned char *field = extra + at + 4;
                uint32_t used = 0;
                // The list's order is that of the zip64 field, which holds only the marked values.
                // If just the offset is marked, it is the field's first 8 bytes.
                for (uint64_t *value : {&e.size, &e.stored_size, &e.offset})
                    if (*value == unknown32) {
                        if (used + 8 > size)
                            return false;
                        *value = number<uint64_t>(field + used);
                        used += 8;
                    }
            }
            at += 4 + size;
        }
        return true;
    }

    // The dtype and shape of a .npy dictionary, as numpy writes it:
    // {'descr': '<f8', 'fortran_order': False, 'shape': (3,), }.
    static bool dictionary(const std::string &header, Array &made, uint64_t &itemsize)
    {
        // A text search, not a parser: it relies on numpy's spacing and quotes. A structured dtype
        // has a list in place of the quoted string, so it is not found and the array is refused.
        const size_t descr = header.find("'descr': '"), shape = header.find("'shape': (");
        if (descr == std::string::npos || shape == std::string::npos ||
            header.find("'fortran_order': False") == std::string::npos)
            return false;
        const size_t end = header.find('\'', descr + 10), close = header.find(')', shape);
        if (end == std::string::npos || close == std::string::npos)
            return false;
        made.descr = header.substr(descr + 10, end - descr - 10);
        for (size_t at = shape + 10; at < close;) {
            size_t digits = at;
            while (digits < close && header[digits] >= '0' && header[digits] <= '9')
                ++digits;
            // At most 15 digits, which a double holds exactly. No digit at all, as for a negative
            // extent, is refused, which also keeps the loop from standing still.
            if (digits == at || digits - at > 15)
                return false;
            made.shape.push_back(std::stod(header.substr(at, digits - at)));
            at = digits;
            if (at < close && header[at] == ',')
                ++at;
            while (at < close && header[at] == ' ')
                ++at;
        }
        if (made.shape.size() > 1)
            return false;
        // itemsize comes in as 0 and stays so for a dtype not listed, which the return then
        // refuses, as it does <U0. <U32 gives 4 * 32 = 128 bytes, four to a character.
        if (made.descr == "<f8" || made.descr == "<i8")
            itemsize = 8;
        else if (made.descr == "<i4")
            itemsize = 4;
        else if (made.descr.size() > 2 && made.descr.starts_with("<U") && made.descr.size() < 9 &&
                 made.descr.find_first_not_of("0123456789", 2) == std::string::npos)
            itemsize = 4 * std::stoull(made.descr.substr(2));
        return itemsize > 0;
    }

    static SEXP values(const std::string &descr, R_xlen_t count)
    {
        if (descr == "<i4")
            return Rf_allocVector(INTSXP, count);
        if (descr.starts_with("<U"))
            return Rf_allocVector(STRSXP, count);
        return Rf_allocVector(REALSXP, count);
    }

    // int64 turned into doubles in place, and UTF-32 into R's strings.
    static bool converted(Array &made, const std::vector<uint32_t> &text, uint64_t itemsize)
    {
        if (made.descr == "<i8") {
            double *value = REAL(made.value);
            for (R_xlen_t k = 0; k < XLENGTH(made.value); ++k) {
                const int64_t whole = std::bit_cast<int64_t>(value[k]);
                if (whole > (int64_t{1} << 53) || whole < -(int64_t{1} << 53))
                    return false;
                value[k] = static_cast<double>(whole);
            }
        }
        if (TYPEOF(made.value) == STRSXP) {
            const size_t width = itemsize / 4;
            for (R_xlen_t k = 0; k < XLENGTH(made.value); ++k) {
                std::string utf8;
                // numpy pads a short string with zeros, but one of full width has none, so width
                // must end the loop too: csc in <U3 fills all 3 places.
                for (size_t c = 0; c < width && text[k * width + c] != 0; ++c) {
                    const uint32_t code = text[k * width + c];
                    if (code > 0x7F)
                        return false; // the strings a block holds are ASCII
                    utf8 += static_cast<char>(code);
                }
                SET_STRING_ELT(made.value, k, Rf_mkChar(utf8.c_str()));
            }
        }
        return true;
    }

    Input in_;
};

} // namespace

SEXP call_read_npz(SEXP path, SEXP caller)
{
    const char *name = CHAR(STRING_ELT(caller, 0));
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1)
        Rf_errorcall(R_NilValue, "%s: the path of an .npz is one string", name);
    // number() works on any byte order, but array data go into R's vectors as they lie in the
    // file, which is little-endian.
    if constexpr (std::endian::native != std::endian::little)
        Rf_errorcall(R_NilValue, "%s: blocks are read on little-endian machines only", name);
    const char *file = R_ExpandFileName(CHAR(STRING_ELT(path, 0)));
    SEXP arrays = R_NilValue;
    // R's errors jump without running C++ destructors, so the reader works in a scope of its own,
    // and its fault is copied to a plain buffer, to be raised only once that scope has closed.
    char fault[512];
    {
        Reader reader(file);
        std::vector<Entry> entries = reader.entries();
        if (reader.fault.empty()) {
            arrays = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(entries.size())));
            SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(entries.size())));
            Rf_setAttrib(arrays, R_NamesSymbol, names);
            // names is now held by arrays, so it can be filled in the loop below without
            // protection of its own.
            UNPROTECT(1);
            for (size_t k = 0; k < entries.size() && reader.fault.empty(); ++k) {
                Array array = reader.array(entries[k]);
                if (array.value == R_NilValue)
                    break;
                SET_VECTOR_ELT(arrays, k, array.value);
                SET_STRING_ELT(names, k, Rf_mkChar(array.name.c_str()));
                Rf_setAttrib(array.value, Rf_install("dtype"), Rf_mkString(array.descr.c_str()));
                SEXP shape = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(array.shape.size())));
                std::copy(array.shape.begin(), array.shape.end(), REAL(shape));
                Rf_setAttrib(array.value, Rf_install("shape"), shape);
                UNPROTECT(1);
            }
            // No R allocation follows before arrays is returned, so it may go unprotected.
            UNPROTECT(1);
        }
        std::snprintf(fault, sizeof fault, "%s", reader.fault.c_str());
    }
    if (*fault)
        Rf_errorcall(R_NilValue, "%s: '%s' %s", name, CHAR(STRING_ELT(path, 0)), fault);
    return arrays;
}
