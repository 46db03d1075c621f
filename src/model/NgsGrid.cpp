/*
 * Serves a binary grid straight from its mapped file, after working out which byte order it was
 * written in. The header is decoded in both orders and the plausible one wins; that choice then
 * governs the final header read and the decoding of the nodes. The layout and the file's size are
 * checked before the grid is built, and the grid takes over the mapping. Claiming uses the same
 * order test as opening, so the two agree on what counts as a header.
 */
#include "model/NgsGrid.hpp"

#include "model/GtxGrid.hpp"
#include "model/RawLayout.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace geoidcalc::detail {

namespace {

// Four float64 fields and three int32 fields: 4 * 8 + 3 * 4 = 44.
constexpr std::size_t NgsHeaderBytes = 44;
constexpr std::int32_t Float32Kind = 1;

struct NgsHeader {
    RawLayout layout;
    std::int32_t kind = 0;
};

// Copies the bytes in the host's order, then into the value with memcpy, so p needs no alignment.
// On a little-endian host only big-endian fields are reversed, on a big-endian host only
// little-endian ones.
template <typename T>
T Field(const unsigned char* p, bool bigEndian)
{
    unsigned char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const bool swap = bigEndian == (std::endian::native == std::endian::little);
        bytes[i] = p[swap ? sizeof(T) - 1 - i : i];
    }
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Needs NgsHeaderBytes readable bytes at p; both users of ChooseOrder check that first.
NgsHeader ReadHeader(const unsigned char* p, bool bigEndian)
{
    NgsHeader h;
    h.layout.south = Field<double>(p, bigEndian);
    h.layout.west = Field<double>(p + 8, bigEndian);
    h.layout.dlat = Field<double>(p + 16, bigEndian);
    h.layout.dlon = Field<double>(p + 24, bigEndian);
    h.layout.rows = Field<std::int32_t>(p + 32, bigEndian);
    h.layout.cols = Field<std::int32_t>(p + 36, bigEndian);
    h.kind = Field<std::int32_t>(p + 40, bigEndian);
    return h;
}

// A header that reads as one in this byte order: finite doubles and counts
// of rows and columns of sensible size (Open checks the rest); and of the
// float32 kind, which Claims asks too.
bool PlausibleLayout(const NgsHeader& h)
{
    for (const double d : {h.layout.south, h.layout.west, h.layout.dlat, h.layout.dlon}) {
        if (!std::isfinite(d)) {
            return false;
        }
    }
    // Counts must be positive here because ExpectedSize casts them to unsigned, where a negative
    // one would become enormous.
    return h.layout.rows > 0 && h.layout.rows <= MaxRawSide && h.layout.cols > 0 && h.layout.cols <= MaxRawSide;
}

bool Plausible(const NgsHeader& h)
{
    // The kind tells the orders apart well: the four bytes of a 1 read the other way round give
    // 16777216, which is refused.
    return PlausibleLayout(h) && h.kind == Float32Kind;
}

// Four bytes a node after the header: 3 rows of 4 columns make 44 + 48 = 92 bytes.
std::uint64_t ExpectedSize(const RawLayout& layout)
{
    return NgsHeaderBytes + 4 * static_cast<std::uint64_t>(layout.rows) * static_cast<std::uint64_t>(layout.cols);
}

// The byte order in which the header makes sense, preferring the one whose
// size matches the file's; false when neither does.
bool ChooseOrder(const unsigned char* head, std::uint64_t fileSize, bool& bigEndian)
{
    const NgsHeader little = ReadHeader(head, false);
    const NgsHeader big = ReadHeader(head, true);
    const bool littleOk = Plausible(little);
    const bool bigOk = Plausible(big);
    if (littleOk && bigOk) {
        bigEndian = ExpectedSize(big.layout) == fileSize && ExpectedSize(little.layout) != fileSize;
        return true;
    }
    // When neither order fits, this leaves bigEndian false and the return value says that it means
    // nothing.
    bigEndian = bigOk;
    return littleOk || bigOk;
}

// Why no byte order gives a header (Open's refusal of a file it was handed).
std::string NoOrderReason(const unsigned char* head)
{
    // Meant for use after ChooseOrder has failed: a layout that is plausible here can then only
    // have been turned down for its kind, so naming the kind is the right reason. Little-endian is
    // tried first.
    for (const bool bigEndian : {false, true}) {
        const NgsHeader h = ReadHeader(head, bigEndian);
        if (PlausibleLayout(h)) {
            return "node kind " + std::to_string(h.kind) + ": only kind 1 (float32) is read";
        }
    }
    return "a header that makes sense in neither byte order";
}

std::unique_ptr<const ModelGrid> Refuse(ModelFailure& failure, const std::string& path, const std::string& reason)
{
    return RefuseGrid(failure, path, "NGS .bin", reason);
}

}  // namespace

bool ClaimsNgsGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize)
{
    bool bigEndian = false;
    // The length test stands first so that a short head is never decoded. A file whose size
    // disagrees with its header is still claimed, leaving OpenNgsGrid to report the mismatch.
    return headSize >= NgsHeaderBytes && ChooseOrder(head, fileSize, bigEndian);
}

std::unique_ptr<const ModelGrid> OpenNgsGrid(const std::string& path, ModelFailure& failure)
{
    MappedGridFile mapped = MapGridFile(path, failure);
    if (mapped.file == nullptr) {
        return nullptr;
    }
    bool bigEndian = false;
    // A file can reach this point without having been claimed, so the length is tested again
    // before any field is read.
    if (mapped.size < NgsHeaderBytes) {
        return Refuse(failure, path, "truncated header (" + std::to_string(mapped.size) + " bytes)");
    }
    if (!ChooseOrder(mapped.view, mapped.size, bigEndian)) {
        return Refuse(failure, path, NoOrderReason(mapped.view));
    }
    const NgsHeader header = ReadHeader(mapped.view, bigEndian);
    // Comes before ExpectedSize, which multiplies the counts without checking them.
    if (const std::string fault = RawLayoutFault(header.layout); !fault.empty()) {
        return Refuse(failure, path, fault);
    }
    const std::uint64_t expected = ExpectedSize(header.layout);
    if (const std::string fault = SizeFault(mapped.size, expected, header.layout.rows, header.layout.cols); !fault.empty()) {
        return Refuse(failure, path, fault);
    }
    ModelGridInfo info =
        LayoutInfo(path, bigEndian ? "NGS binary (big-endian)" : "NGS binary (little-endian)", header.layout);
    info.nodeType = "float32";
    info.noData = "-88.8888";
    // The view is a plain pointer into the mapping, so it goes together with the file that owns
    // it; the byte order goes along for the nodes.
    return std::make_unique<MappedFloatGrid>(std::move(info), std::move(mapped.file), mapped.view, NgsHeaderBytes,
                                             bigEndian);
}

}  // namespace geoidcalc::detail
