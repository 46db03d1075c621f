/*
 * Reads 16-bit samples in place from a mapped file and scales them to heights on each call.
 * Opening parses the header, derives a global layout from the width and height alone, and checks
 * the file's size before the grid takes over the mapping. The file's rows run opposite to the
 * grid's, so both ways of reading nodes turn the row round, then share one decoding step.
 */
#include "model/PgmGrid.hpp"

#include "formats/Pgm.hpp"
#include "model/GtxGrid.hpp"
#include "model/RawLayout.hpp"

#include <cmath>
#include <utility>

namespace geoidcalc::detail {

namespace {

// Holds the mapping and a pointer into it. Nothing changes after construction and nothing is
// cached, so concurrent reads need no lock.
class PgmGrid final : public ModelGrid {
public:
    PgmGrid(ModelGridInfo gridInfo, std::unique_ptr<MappedFile> mapped, const unsigned char* view,
            const PgmHeader& header)
        : ModelGrid(std::move(gridInfo)),
          file(std::move(mapped)),
          samples(view + header.dataOffset),
          rowBytes(2 * static_cast<std::size_t>(header.width)),
          lastRow(header.height - 1),
          offset(header.offset),
          scale(header.scale)
    {
    }

    double ValueAt(std::int64_t row, std::int64_t col) const override
    {
        // With 5 rows lastRow is 4, so row 0, the southernmost, is the file's row 4 and row 4 is
        // its row 0.
        return Node(samples + static_cast<std::size_t>(lastRow - row) * rowBytes, col);
    }

    void Window(std::int64_t row0, int nr, const std::int64_t* cols, int nc, double* out) const override
    {
        const unsigned char* row = samples + static_cast<std::size_t>(lastRow - row0) * rowBytes;
        // One grid row north is one file row earlier, so the pointer steps backwards and the row
        // offset is computed once per window.
        for (int i = 0; i < nr; ++i, row -= rowBytes) {
            for (int j = 0; j < nc; ++j) {
                out[i * nc + j] = Node(row, cols[j]);
            }
        }
    }

private:
    // The high byte comes first: 0x8C 0xA0 is 36000, which with offset -108 and scale 0.003 gives
    // a height of 0 metres.
    double Node(const unsigned char* row, std::int64_t col) const
    {
        const unsigned char* p = row + 2 * static_cast<std::size_t>(col);
        const unsigned sample = unsigned{p[0]} << 8 | p[1];
        // Zero is tested before scaling, since scaled it would pass for a real height equal to the
        // offset.
        return sample == 0 ? NAN : offset + scale * sample;
    }

    // Never read through directly; it keeps the mapping alive for as long as samples points into
    // it.
    std::unique_ptr<MappedFile> file;
    const unsigned char* samples;  // the file's first row: the northernmost
    std::size_t rowBytes;
    std::int64_t lastRow;
    double offset;
    double scale;
};

std::unique_ptr<const ModelGrid> Refuse(ModelFailure& failure, const std::string& path, const std::string& reason)
{
    return RefuseGrid(failure, path, "PGM", reason);
}

}  // namespace

std::string ModelNamedIn(const std::string& description)
{
    std::size_t at = 0;
    while (at < description.size()) {
        // Two separators in a row give an empty word, which the length test below turns down.
        const std::size_t end = description.find_first_of(" \t,;()", at);
        const std::string word = description.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // More than three characters means at least one digit after "EGM". "EGM2008," passes
        // because the comma ends the word, while "EGM2008-1" fails on its hyphen.
        if (word.size() > 3 && word.compare(0, 3, "EGM") == 0 &&
            word.find_first_not_of("0123456789", 3) == std::string::npos) {
            return word;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return {};
}

bool ClaimsPgmGrid(const unsigned char* head, std::size_t headSize, std::uint64_t)
{
    return RecognisePgm(head, headSize);
}

std::unique_ptr<const ModelGrid> OpenPgmGrid(const std::string& path, ModelFailure& failure)
{
    MappedGridFile mapped = MapGridFile(path, failure);
    if (mapped.file == nullptr) {
        return nullptr;
    }
    PgmHeader header;
    std::string reason;
    if (!ParsePgmHeader(mapped.view, static_cast<std::size_t>(mapped.size), header, reason)) {
        return Refuse(failure, path, reason);
    }
    // Node joins two bytes, and 65535 is the most they can hold.
    if (header.maxval > 65535) {
        return Refuse(failure, path, "maxval " + std::to_string(header.maxval) + ": expected 16-bit samples");
    }
    // Height is linear in the sample, so finite values at both ends, sample 0 and sample maxval,
    // mean that every sample between them is finite too.
    if (!std::isfinite(header.offset) || !std::isfinite(header.scale) ||
        !std::isfinite(header.offset + header.scale * static_cast<double>(header.maxval))) {
        return Refuse(failure, path,
                      "offset " + ShortNumber(header.offset) + ", scale " + ShortNumber(header.scale) +
                          ": heights beyond any number");
    }
    RawLayout layout;
    layout.south = -90.0;
    layout.west = 0.0;
    // Rows include both poles, hence height - 1 intervals, while the columns close round the globe
    // without a repeat, hence width: 181 rows and 360 columns are one degree apart each way.
    layout.dlat = 180.0 / static_cast<double>(header.height - 1);
    layout.dlon = 360.0 / static_cast<double>(header.width);
    layout.rows = header.height;
    layout.cols = header.width;
    if (const std::string fault = RawLayoutFault(layout); !fault.empty()) {
        return Refuse(failure, path, fault);
    }
    // Header bytes plus two per sample: 181 x 360 samples add 130320 bytes to dataOffset.
    const std::uint64_t expected = header.dataOffset + 2 * static_cast<std::uint64_t>(header.width) *
                                                           static_cast<std::uint64_t>(header.height);
    if (const std::string fault = SizeFault(mapped.size, expected, header.height, header.width); !fault.empty()) {
        return Refuse(failure, path, fault);
    }
    ModelGridInfo info = LayoutInfo(path, "PGM", layout);
    info.nodeType = "uint16, scale " + ShortNumber(header.scale) + ", offset " + ShortNumber(header.offset);
    info.noData = std::string(1, '0');  // not = "0": GCC 12 warns falsely (-Wrestrict)
    info.model = ModelNamedIn(header.description);
    // The header is a local variable; the constructor copies the fields it needs and keeps no
    // reference to it.
    return std::make_unique<PgmGrid>(std::move(info), std::move(mapped.file), mapped.view, header);
}

}  // namespace geoidcalc::detail
