#include "model/TiffGrid.hpp"

#include "formats/GeoTiff.hpp"

#include <cstring>
#include <utility>

#ifdef GEOIDCALC_HAVE_TIFF
#include "model/GeoidModels.hpp"
#include "model/RawLayout.hpp"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>
#endif

namespace geoidcalc::detail {

bool ClaimsTiffGrid(const unsigned char* head, std::size_t headSize, std::uint64_t)
{
    return RecogniseTiff(head, headSize);
}

namespace {

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string XmlText(const std::string& text)
{
    static const std::pair<const char*, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : entities) {
                if (text.compare(i, std::strlen(entity), entity) == 0) {
                    out += c;
                    i += std::strlen(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

std::string XmlAttribute(const std::string& tag, const char* name)
{
    const std::string key = std::string(name) + "=\"";
    for (std::size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
        if (at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r')) {
            const std::size_t start = at + key.size();
            const std::size_t end = tag.find('"', start);
            return end == std::string::npos ? std::string() : XmlText(tag.substr(start, end - start));
        }
    }
    return {};
}

}  // namespace

GdalMetadata::GdalMetadata(const std::string& xml)
{
    for (std::size_t at = xml.find("<Item"); at != std::string::npos; at = xml.find("<Item", at + 1)) {
        const std::size_t close = xml.find('>', at);
        if (close == std::string::npos) {
            break;
        }
        const std::string tag = xml.substr(at, close - at);
        const std::string sample = XmlAttribute(tag, "sample");
        Item item{XmlAttribute(tag, "name"), {}};
        if (tag.empty() || tag.back() != '/') {
            const std::size_t end = xml.find("</Item>", close);
            if (end == std::string::npos) {
                break;
            }
            // GDAL escapes a value's text once more than the XML needs
            // ("&amp;quot;" for a quote): undone twice.
            item.value = Trim(XmlText(XmlText(xml.substr(close + 1, end - close - 1))));
        }
        if (sample.empty() || sample == "0") {
            items.push_back(std::move(item));
        }
    }
}

const std::string* GdalMetadata::Find(const char* name) const
{
    for (const Item& item : items) {
        if (item.name == name) {
            return &item.value;
        }
    }
    return nullptr;
}


#ifdef GEOIDCALC_HAVE_TIFF

namespace {

// GeoTIFF's tags and keys, which libtiff reads as tags it does not know.
constexpr ttag_t ModelPixelScaleTag = 33550;
constexpr ttag_t ModelTiepointTag = 33922;
constexpr ttag_t ModelTransformationTag = 34264;
constexpr ttag_t GeoKeyDirectoryTag = 34735;
constexpr unsigned ModelTypeKey = 1024;
constexpr unsigned RasterTypeKey = 1025;
constexpr unsigned VerticalKey = 4096;
constexpr unsigned ModelTypeGeographic = 2;
constexpr unsigned RasterPixelIsPoint = 2;

// An open TIFF and libtiff's last error on it (its handlers are the
// handle's own, so that nothing is printed and threads do not mix messages).
struct TiffFile {
    TIFF* tif = nullptr;
    std::string lastError;
    ~TiffFile()
    {
        if (tif != nullptr) {
            TIFFClose(tif);
        }
    }
};

#if TIFFLIB_VERSION >= 20221213
int KeepError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* file = static_cast<TiffFile*>(user);
    file->lastError = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
    return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}
#endif

bool OpenTiff(const std::string& path, TiffFile& file)
{
    // "m": read, not mapped: a file cut short later is a read error, not a
    // signal.
#if TIFFLIB_VERSION >= 20221213
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, &file);
    // libtiff's own allocations (the block offsets, a compressed block) are
    // bounded as a block is.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, 4 * static_cast<tmsize_t>(TiffMaxBlockBytes));
    file.tif = TIFFOpenExt(path.c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
#else
    file.tif = TIFFOpen(path.c_str(), "rm");
#endif
    return file.tif != nullptr;
}

// A tag's values as libtiff read them: a tag it knows (its count fixed, or
// passed in 16 or 32 bits) or one it read as unknown (32 bits). False when
// the tag is absent or of another type.
template <class T>
bool TagValues(TIFF* tif, ttag_t tag, TIFFDataType type, const T*& values, std::uint32_t& count)
{
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (field == nullptr || TIFFFieldDataType(field) != type) {
        return false;
    }
    void* data = nullptr;
    if (!TIFFFieldPassCount(field)) {
        if (TIFFFieldReadCount(field) <= 0 || !TIFFGetField(tif, tag, &data)) {
            return false;
        }
        count = static_cast<std::uint32_t>(TIFFFieldReadCount(field));
    } else if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        std::uint32_t n = 0;
        if (!TIFFGetField(tif, tag, &n, &data)) {
            return false;
        }
        count = n;
    } else {
        std::uint16_t n = 0;
        if (!TIFFGetField(tif, tag, &n, &data)) {
            return false;
        }
        count = n;
    }
    values = static_cast<const T*>(data);
    return data != nullptr;
}

bool TagText(TIFF* tif, ttag_t tag, std::string& text)
{
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (field == nullptr || TIFFFieldDataType(field) != TIFF_ASCII) {
        return false;
    }
    if (!TIFFFieldPassCount(field)) {
        const char* chars = nullptr;
        if (!TIFFGetField(tif, tag, &chars) || chars == nullptr) {
            return false;
        }
        text = chars;
        return true;
    }
    const char* chars = nullptr;
    std::uint32_t count = 0;
    if (!TagValues(tif, tag, TIFF_ASCII, chars, count)) {
        return false;
    }
    text.assign(chars, count);
    text.resize(std::strlen(text.c_str()));  // not always terminated, or terminated early
    return true;
}

// The value of a GeoKey held in the directory itself, or 0.
unsigned GeoKey(const std::uint16_t* keys, std::uint32_t count, unsigned key)
{
    if (keys == nullptr || count < 4) {
        return 0;
    }
    const std::uint32_t entries = std::min<std::uint32_t>(keys[3], (count - 4) / 4);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint16_t* entry = keys + 4 + 4 * i;
        if (entry[0] == key && entry[1] == 0) {
            return entry[3];
        }
    }
    return 0;
}

const char* ModelOfCode(long code)
{
    const GeoidModelCrs* known = GeoidModelOfHeightCode(code);
    return known != nullptr ? known->model : nullptr;
}

// The geoid model the metadata names (see TiffGrid.hpp), or "".
std::string ModelName(const GdalMetadata& metadata, unsigned verticalKey)
{
    if (const std::string* code = metadata.Find("target_crs_epsg_code")) {
        if (const char* model = ModelOfCode(std::strtol(code->c_str(), nullptr, 10))) {
            return model;
        }
    }
    if (const std::string* wkt = metadata.Find("target_crs_wkt")) {
        // VERTCRS["EGM2008 height", ...] or VERT_CS["EGM2008 height", ...]
        const std::size_t open = wkt->find("[\"");
        const std::size_t close = open == std::string::npos ? open : wkt->find('"', open + 2);
        if (close != std::string::npos) {
            const std::string name = wkt->substr(open + 2, close - open - 2);
            if (const GeoidModelCrs* known = GeoidModelOfHeightName(name)) {
                return known->model;
            }
        }
    }
    if (const char* model = ModelOfCode(static_cast<long>(verticalKey))) {
        return model;
    }
    return {};
}

bool ParseNumber(const std::string& text, double& value)
{
    const std::string trimmed = Trim(text);
    char* end = nullptr;
    value = std::strtod(trimmed.c_str(), &end);
    return !trimmed.empty() && end == trimmed.c_str() + trimmed.size();
}

// value as a sample of type T holds it (GDAL's no-data value, compared with
// the raw samples); false when no sample can hold it: beyond T's range, or
// not a whole number for an integer type.
template <class T>
bool SampleOf(double value, T& sample)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isinf(value) && !(std::fabs(value) <= std::numeric_limits<T>::max())) {
            return false;
        }
    } else if (!(value >= static_cast<double>(std::numeric_limits<T>::min()) &&
                 value <= static_cast<double>(std::numeric_limits<T>::max()) && value == std::floor(value))) {
        return false;
    }
    sample = static_cast<T>(value);
    return true;
}

enum class Sample { Float32, Float64, Int16, UInt16, Int32, UInt32 };

const char* SampleName(Sample sample)
{
    switch (sample) {
    case Sample::Float32: return "float32";
    case Sample::Float64: return "float64";
    case Sample::Int16: return "int16";
    case Sample::UInt16: return "uint16";
    case Sample::Int32: return "int32";
    case Sample::UInt32: return "uint32";
    }
    return "";
}

// How the file's blocks and samples lie, and how a sample becomes metres.
struct TiffLayout {
    std::uint32_t width = 0;  // the image, in pixels
    std::uint32_t height = 0;
    bool northUp = true;           // file row 0 is the northernmost
    bool tiled = false;
    std::uint32_t blockWidth = 0;  // a tile, or a strip (the image's width)
    std::uint32_t blockHeight = 0;
    std::uint32_t blocksAcross = 0;
    std::uint32_t blocks = 0;      // of the first sample's plane
    std::uint32_t pixelSamples = 1;  // samples a pixel holds in a block (contiguous planes)
    Sample sample = Sample::Float32;
    std::size_t sampleBytes = 4;
    bool hasNoData = false;
    double noData = 0.0;  // the raw sample's value
    double scale = 1.0;
    double offset = 0.0;
};

class TiffGrid final : public ModelGrid {
public:
    TiffGrid(ModelGridInfo gridInfo, std::unique_ptr<TiffFile> tiffFile, const TiffLayout& tiffLayout,
             std::size_t cacheBytes)
        : ModelGrid(std::move(gridInfo)), file(std::move(tiffFile)), layout(tiffLayout)
    {
        blockNodes = std::size_t{layout.blockWidth} * layout.blockHeight;
        // float32 metres are kept as they are stored: half the memory of
        // doubles, the same values.
        narrow = layout.sample == Sample::Float32 && layout.scale == 1.0 && layout.offset == 0.0;
        blockBytes = blockNodes * (narrow ? sizeof(float) : sizeof(double));
        // Shards let threads on different blocks pass each other; each keeps
        // its share of the bound, and at least the block it has just decoded.
        shardCount = std::clamp<std::size_t>(cacheBytes / (4 * blockBytes), 1, MaxShards);
        shardBudget = cacheBytes / shardCount;
        threadSlots = std::bit_floor(std::clamp<std::size_t>(ThreadBytes / blockBytes, 1, ThreadSlots));
        buffer.resize(static_cast<std::size_t>(layout.tiled ? TIFFTileSize64(file->tif) : TIFFStripSize64(file->tif)));
    }

    double ValueAt(std::int64_t row, std::int64_t col) const override
    {
        const std::uint32_t fileRow = FileRow(row);
        const auto fileCol = static_cast<std::uint32_t>(col);
        return LastBlock(down.Quotient(fileRow) * layout.blocksAcross + across.Quotient(fileCol))
            ->Value(std::size_t{down.Remainder(fileRow)} * layout.blockWidth + across.Remainder(fileCol));
    }

    void Window(std::int64_t row0, int nr, const std::int64_t* cols, int nc, double* out) const override
    {
        // Each row's and column's block and place in it, once.
        std::uint32_t rowBlock[3] = {};
        std::size_t rowNode[3] = {};
        std::uint32_t colBlock[3] = {};
        std::size_t colNode[3] = {};
        for (int i = 0; i < nr; ++i) {
            const std::uint32_t fileRow = FileRow(row0 + i);
            rowBlock[i] = down.Quotient(fileRow) * layout.blocksAcross;
            rowNode[i] = std::size_t{down.Remainder(fileRow)} * layout.blockWidth;
        }
        for (int j = 0; j < nc; ++j) {
            const auto fileCol = static_cast<std::uint32_t>(cols[j]);
            colBlock[j] = across.Quotient(fileCol);
            colNode[j] = across.Remainder(fileCol);
        }
        bool oneBlock = true;
        for (int i = 0; i < nr; ++i) {
            for (int j = 0; j < nc; ++j) {
                oneBlock = oneBlock && rowBlock[i] + colBlock[j] == rowBlock[0] + colBlock[0];
            }
        }
        if (oneBlock) {  // most windows
            const Block* block = LastBlock(rowBlock[0] + colBlock[0]);
            if (narrow) {
                const float* values = block->floats.data();
                for (int i = 0; i < nr; ++i) {
                    for (int j = 0; j < nc; ++j) {
                        out[i * nc + j] = values[rowNode[i] + colNode[j]];
                    }
                }
            } else {
                const double* values = block->doubles.data();
                for (int i = 0; i < nr; ++i) {
                    for (int j = 0; j < nc; ++j) {
                        out[i * nc + j] = values[rowNode[i] + colNode[j]];
                    }
                }
            }
            return;
        }
        // Each block found once (tiles give at most four, strips three,
        // tiny tiles up to nine).
        std::shared_ptr<const Block> held[9];
        std::uint32_t heldIndex[9];
        int heldCount = 0;
        for (int i = 0; i < nr; ++i) {
            for (int j = 0; j < nc; ++j) {
                const std::uint32_t index = rowBlock[i] + colBlock[j];
                int k = 0;
                while (k < heldCount && heldIndex[k] != index) {
                    ++k;
                }
                if (k == heldCount) {
                    ++heldCount;
                    heldIndex[k] = index;
                    held[k] = BlockAt(index);
                }
                out[i * nc + j] = held[k]->Value(rowNode[i] + colNode[j]);
            }
        }
    }

private:
    struct Block {
        // blockHeight x blockWidth nodes in metres, NaN for no data: floats
        // (narrow) or doubles.
        std::vector<float> floats;
        std::vector<double> doubles;
        double Value(std::size_t node) const { return floats.empty() ? doubles[node] : floats[node]; }
    };
    struct Shard {
        std::mutex mutex;
        std::list<std::uint32_t> order;  // most recently used first
        std::unordered_map<std::uint32_t, std::pair<std::shared_ptr<const Block>, std::list<std::uint32_t>::iterator>>
            blocks;
        std::size_t bytes = 0;
    };
    static constexpr std::size_t MaxShards = 8;
    // A thread's own slots (LastBlock): 16 blocks, 8 MiB at most, hold the
    // 256 x 256 tiles that a 10-degree box of a 1' grid touches.
    static constexpr std::size_t ThreadSlots = 16;
    static constexpr std::size_t ThreadBytes = 8u << 20;

    // value / size and value % size, by a shift and a mask where size is a
    // power of two (GDAL's and PROJ's tiles: 256), so that a window costs no
    // division.
    struct Divisor {
        std::uint32_t size = 1;
        int shift = -1;  // log2(size), or -1
        explicit Divisor(std::uint32_t n) : size(n), shift(std::has_single_bit(n) ? std::countr_zero(n) : -1) {}
        std::uint32_t Quotient(std::uint32_t value) const { return shift >= 0 ? value >> shift : value / size; }
        std::uint32_t Remainder(std::uint32_t value) const
        {
            return shift >= 0 ? value & (size - 1) : value % size;
        }
    };

    std::uint32_t FileRow(std::int64_t row) const
    {
        return static_cast<std::uint32_t>(layout.northUp ? Info().rows - 1 - row : row);
    }

    // The blocks the calling thread read last, held by the thread in a few
    // slots (by grid and block): windows of points near each other fall in
    // the same few blocks, found again without the shards' lock. A block
    // stays alive while its slot holds it (at most ThreadBytes a thread, of
    // any grids), even when the cache has let it go; the pointer is valid
    // until the thread's next read.
    const Block* LastBlock(std::uint32_t index) const
    {
        struct Slot {
            std::uint64_t grid = 0;
            std::uint32_t index = 0;
            std::shared_ptr<const Block> block;
        };
        thread_local Slot slots[ThreadSlots];
        Slot& slot = slots[(index + id * 7) & (threadSlots - 1)];
        if (slot.grid != id || slot.index != index) {
            slot.block = BlockAt(index);
            slot.grid = id;
            slot.index = index;
        }
        return slot.block.get();
    }

    // A found block becomes the most recent of its shard.
    static std::shared_ptr<const Block> Find(Shard& shard, std::uint32_t index)
    {
        const auto found = shard.blocks.find(index);
        if (found == shard.blocks.end()) {
            return nullptr;
        }
        shard.order.splice(shard.order.begin(), shard.order, found->second.second);
        return found->second.first;
    }

    std::shared_ptr<const Block> BlockAt(std::uint32_t index) const
    {
        Shard& shard = shards[index % shardCount];
        {
            const std::lock_guard lock(shard.mutex);
            if (auto block = Find(shard, index)) {
                return block;
            }
        }
        // The handle decodes one block at a time; another thread may have
        // decoded this one while this one waited.
        const std::lock_guard decoding(tiffMutex);
        {
            const std::lock_guard lock(shard.mutex);
            if (auto block = Find(shard, index)) {
                return block;
            }
        }
        std::shared_ptr<const Block> block = Decode(index);
        const std::lock_guard lock(shard.mutex);
        shard.order.push_front(index);
        shard.blocks.emplace(index, std::make_pair(block, shard.order.begin()));
        shard.bytes += blockBytes;
        while (shard.bytes > shardBudget && shard.order.size() > 1) {
            shard.blocks.erase(shard.order.back());
            shard.order.pop_back();
            shard.bytes -= blockBytes;
        }
        return block;
    }

    // Under tiffMutex. A block with no bytes (GDAL's sparse files) or one
    // libtiff cannot decode holds no data.
    std::shared_ptr<const Block> Decode(std::uint32_t index) const
    {
        auto block = std::make_shared<Block>();
        if (narrow) {
            block->floats.assign(blockNodes, NAN);
        } else {
            block->doubles.assign(blockNodes, NAN);
        }
        if (TIFFGetStrileByteCount(file->tif, index) == 0) {
            return block;
        }
        const tmsize_t size = static_cast<tmsize_t>(buffer.size());
        const tmsize_t got = layout.tiled ? TIFFReadEncodedTile(file->tif, index, buffer.data(), size)
                                          : TIFFReadEncodedStrip(file->tif, index, buffer.data(), size);
        if (got <= 0) {
            return block;
        }
        const std::size_t pixelBytes = layout.sampleBytes * layout.pixelSamples;
        const std::size_t pixels = std::min(static_cast<std::size_t>(got) / pixelBytes, blockNodes);
        switch (layout.sample) {
        case Sample::Float32:
            if (narrow) {
                Convert<float>(pixels, block->floats);
            } else {
                Convert<float>(pixels, block->doubles);
            }
            break;
        case Sample::Float64: Convert<double>(pixels, block->doubles); break;
        case Sample::Int16: Convert<std::int16_t>(pixels, block->doubles); break;
        case Sample::UInt16: Convert<std::uint16_t>(pixels, block->doubles); break;
        case Sample::Int32: Convert<std::int32_t>(pixels, block->doubles); break;
        case Sample::UInt32: Convert<std::uint32_t>(pixels, block->doubles); break;
        }
        return block;
    }

    // The first sample of each pixel in buffer, raw, to metres; the no-data
    // value (compared as the sample's type, as GDAL does) and non-finite
    // values to NaN.
    template <class T, class V>
    void Convert(std::size_t pixels, std::vector<V>& values) const
    {
        T noData{};
        const bool hasNoData = layout.hasNoData && SampleOf(layout.noData, noData);
        const std::size_t stride = sizeof(T) * layout.pixelSamples;
        const unsigned char* p = buffer.data();
        for (std::size_t i = 0; i < pixels; ++i, p += stride) {
            T raw;
            std::memcpy(&raw, p, sizeof raw);
            const auto value = static_cast<double>(raw);
            if ((hasNoData && raw == noData) || !std::isfinite(value)) {
                continue;  // already NaN
            }
            values[i] = static_cast<V>(layout.offset + layout.scale * value);  // exact for floats (narrow)
        }
    }

    static inline std::atomic<std::uint64_t> grids{0};
    const std::uint64_t id = ++grids;  // never 0: a thread's slots (LastBlock) name their grid by it
    std::unique_ptr<TiffFile> file;
    TiffLayout layout;
    Divisor across{layout.blockWidth};  // a file column into its block's column and place
    Divisor down{layout.blockHeight};   // a file row into its block's row and place
    std::size_t blockNodes = 0;
    bool narrow = false;  // blocks of floats
    std::size_t blockBytes = 0;
    std::size_t shardCount = 1;
    std::size_t shardBudget = 0;
    std::size_t threadSlots = 1;  // a power of two
    mutable std::mutex tiffMutex;                 // the handle, buffer
    mutable std::vector<unsigned char> buffer;    // one block as libtiff decodes it
    mutable Shard shards[MaxShards];
};

std::unique_ptr<const ModelGrid> Refuse(ModelFailure& failure, const std::string& path, const std::string& reason)
{
    failure.error = ModelError::BadGrid;
    failure.message = path + ": GeoTIFF: " + reason;
    return nullptr;
}

}  // namespace

std::unique_ptr<const ModelGrid> OpenTiffGrid(const std::string& path, ModelFailure& failure, std::size_t cacheBytes)
{
    auto file = std::make_unique<TiffFile>();
    if (!OpenTiff(path, *file)) {
        return Refuse(failure, path,
                      "not a readable TIFF" + (file->lastError.empty() ? "" : " (" + file->lastError + ")"));
    }
    TIFF* tif = file->tif;
    TiffLayout layout;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);

    // The samples.
    static const struct {
        std::uint16_t format;
        std::uint16_t bits;
        Sample sample;
    } sampleTypes[] = {
        {SAMPLEFORMAT_IEEEFP, 32, Sample::Float32}, {SAMPLEFORMAT_IEEEFP, 64, Sample::Float64},
        {SAMPLEFORMAT_INT, 16, Sample::Int16},      {SAMPLEFORMAT_UINT, 16, Sample::UInt16},
        {SAMPLEFORMAT_INT, 32, Sample::Int32},      {SAMPLEFORMAT_UINT, 32, Sample::UInt32},
    };
    bool known = false;
    for (const auto& type : sampleTypes) {
        if (type.format == format && type.bits == bits) {
            layout.sample = type.sample;
            layout.sampleBytes = bits / 8u;
            known = true;
        }
    }
    if (!known || samples < 1) {
        static const char* const formats[] = {"", "unsigned integer", "signed integer", "floating-point"};
        return Refuse(failure, path,
                      std::to_string(samples) + " sample(s) of " + std::to_string(bits) + "-bit " +
                          (format >= 1 && format <= 3 ? formats[format] : "format " + std::to_string(format)) +
                          " values: not float32, float64, int16, uint16, int32 or uint32");
    }
    layout.pixelSamples = planar == PLANARCONFIG_CONTIG ? samples : 1;
    if (!TIFFIsCODECConfigured(compression)) {
        return Refuse(failure, path,
                      "compression method " + std::to_string(compression) + ", which this build's libtiff cannot decode");
    }

    // The georeferencing.
    const std::uint16_t* keys = nullptr;
    std::uint32_t keyCount = 0;
    TagValues(tif, GeoKeyDirectoryTag, TIFF_SHORT, keys, keyCount);
    const unsigned modelType = GeoKey(keys, keyCount, ModelTypeKey);
    if (modelType != 0 && modelType != ModelTypeGeographic) {
        return Refuse(failure, path,
                      "GeoTIFF model type " + std::to_string(modelType) +
                          " (projected or geocentric): not latitudes and longitudes");
    }
    const bool pixelIsPoint = GeoKey(keys, keyCount, RasterTypeKey) == RasterPixelIsPoint;
    // lon = d + a * column, lat = h + f * row, for pixel (column, row)'s corner
    // (PixelIsArea) or centre (PixelIsPoint).
    double a = 0;
    double d = 0;
    double f = 0;
    double h = 0;
    const double* scale = nullptr;
    const double* tie = nullptr;
    const double* matrix = nullptr;
    std::uint32_t scaleCount = 0;
    std::uint32_t tieCount = 0;
    std::uint32_t matrixCount = 0;
    if (TagValues(tif, ModelPixelScaleTag, TIFF_DOUBLE, scale, scaleCount) && scaleCount >= 2 &&
        TagValues(tif, ModelTiepointTag, TIFF_DOUBLE, tie, tieCount) && tieCount >= 6) {
        a = scale[0];
        f = -scale[1];
        d = tie[3] - tie[0] * a;
        h = tie[4] - tie[1] * f;
    } else if (TagValues(tif, ModelTransformationTag, TIFF_DOUBLE, matrix, matrixCount) && matrixCount >= 16) {
        if (matrix[1] != 0.0 || matrix[4] != 0.0) {
            return Refuse(failure, path,
                          "its transformation rotates or shears the image (terms " + ShortNumber(matrix[1]) + " and " +
                              ShortNumber(matrix[4]) + "): not a grid of latitudes and longitudes");
        }
        a = matrix[0];
        d = matrix[3];
        f = matrix[5];
        h = matrix[7];
    } else {
        return Refuse(failure, path, "no georeferencing (tie point and pixel scale, or transformation)");
    }
    if (!(a > 0.0) || !(f != 0.0) || !std::isfinite(d) || !std::isfinite(h) || !std::isfinite(f) ||
        !std::isfinite(a)) {
        return Refuse(failure, path,
                      "pixel size " + ShortNumber(a) + " x " + ShortNumber(-f) + " degrees, origin (" + ShortNumber(d) + ", " +
                          ShortNumber(h) + "): columns must run east, rows north or south");
    }
    const double half = pixelIsPoint ? 0.0 : 0.5;
    RawLayout raw;
    raw.rows = layout.height;
    raw.cols = layout.width;
    raw.dlon = a;
    raw.dlat = std::fabs(f);
    raw.west = d + a * half;
    layout.northUp = f < 0.0;
    raw.south = h + f * ((layout.northUp ? static_cast<double>(layout.height) - 1.0 : 0.0) + half);
    if (std::string fault = RawLayoutFault(raw); !fault.empty()) {
        return Refuse(failure, path, fault);
    }

    // The blocks.
    layout.tiled = TIFFIsTiled(tif) != 0;
    if (layout.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &layout.blockWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &layout.blockHeight);
    } else {
        layout.blockWidth = layout.width;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &layout.blockHeight);
        layout.blockHeight = std::min(layout.blockHeight, layout.height);
    }
    const char* blockName = layout.tiled ? "tiles" : "strips";
    const std::uint64_t blockNodes = std::uint64_t{layout.blockWidth} * layout.blockHeight;
    const std::uint64_t rawBlockBytes = layout.tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    if (blockNodes == 0 || blockNodes * sizeof(double) > TiffMaxBlockBytes || rawBlockBytes == 0 ||
        rawBlockBytes > TiffMaxBlockBytes) {
        return Refuse(failure, path,
                      std::string(blockName) + " of " + std::to_string(layout.blockWidth) + " x " +
                          std::to_string(layout.blockHeight) + " pixels: not 1 to " +
                          std::to_string(TiffMaxBlockBytes / sizeof(double)) +
                          " pixels each (rewrite it tiled: gdal_translate -co TILED=YES)");
    }
    layout.blocksAcross = (layout.width + layout.blockWidth - 1) / layout.blockWidth;
    const std::uint64_t blocksDown = (std::uint64_t{layout.height} + layout.blockHeight - 1) / layout.blockHeight;
    const std::uint64_t blocks = blocksDown * layout.blocksAcross;
    const std::uint64_t stored = layout.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (stored < blocks || (planar != PLANARCONFIG_CONTIG && stored < blocks * samples)) {
        return Refuse(failure, path,
                      std::to_string(stored) + " " + blockName + " where the image needs " + std::to_string(blocks));
    }
    layout.blocks = static_cast<std::uint32_t>(blocks);
    const std::uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    for (std::uint32_t i = 0; i < layout.blocks; ++i) {
        int error = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
        const std::uint64_t bytes = error == 0 ? TIFFGetStrileByteCountWithErr(tif, i, &error) : 0;
        if (error != 0 || offset > fileSize || bytes > fileSize - offset) {
            return Refuse(failure, path,
                          "truncated: " + std::string(blockName, std::strlen(blockName) - 1) + " " +
                              std::to_string(i + 1) + " of " + std::to_string(layout.blocks) + " lies past the file's " +
                              std::to_string(fileSize) + " bytes");
        }
    }

    // GDAL's no-data value, scale, offset and metadata.
    std::string noData;
    std::string text;
    if (TagText(tif, TIFFTAG_GDAL_NODATA, text)) {
        if (!ParseNumber(text, layout.noData)) {
            return Refuse(failure, path, "no-data value '" + text + "' (GDAL_NODATA) is not a number");
        }
        layout.hasNoData = !std::isnan(layout.noData);
        noData = Trim(text);
    } else if (layout.sample == Sample::Float32 || layout.sample == Sample::Float64) {
        noData = "NaN";
    }
    const GdalMetadata metadata(TagText(tif, TIFFTAG_GDAL_METADATA, text) ? text : std::string());
    for (const auto& [name, value] : {std::pair{"SCALE", &layout.scale}, std::pair{"OFFSET", &layout.offset}}) {
        if (const std::string* item = metadata.Find(name)) {
            if (!ParseNumber(*item, *value) || !std::isfinite(*value) || (value == &layout.scale && *value == 0.0)) {
                return Refuse(failure, path,
                              std::string(name) + " '" + *item + "' (GDAL metadata) is not a finite" +
                                  (value == &layout.scale ? " non-zero" : "") + " number");
            }
        }
    }
    if (const std::string* type = metadata.Find("TYPE"); type != nullptr &&
                                                           *type != "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL") {
        return Refuse(failure, path, "a grid of " + *type + " (GDAL metadata TYPE), not geoid heights");
    }
    if (const std::string* unit = metadata.Find("UNITTYPE");
        unit != nullptr && *unit != "metre" && *unit != "meter" && *unit != "m" && !unit->empty()) {
        return Refuse(failure, path, "values in '" + *unit + "' (GDAL metadata UNITTYPE), not metres");
    }

    std::string nodeType = SampleName(layout.sample);
    if (layout.scale != 1.0 || layout.offset != 0.0) {
        nodeType += ", scale " + ShortNumber(layout.scale) + ", offset " + ShortNumber(layout.offset);
    }
    std::string model = ModelName(metadata, GeoKey(keys, keyCount, VerticalKey));
    ModelGridInfo info{path,     "GeoTIFF", raw.south,     raw.west,           raw.dlat,         raw.dlon,
                       raw.rows, raw.cols,  !pixelIsPoint, std::move(nodeType), std::move(noData), std::move(model)};
    return std::make_unique<TiffGrid>(std::move(info), std::move(file), layout, cacheBytes);
}

#else

std::unique_ptr<const ModelGrid> OpenTiffGrid(const std::string& path, ModelFailure& failure, std::size_t)
{
    failure.error = ModelError::Unsupported;
    failure.message = path + ": a GeoTIFF grid, and this build has no GeoTIFF support (libtiff)";
    return nullptr;
}

#endif

std::unique_ptr<const ModelGrid> OpenTiffGrid(const std::string& path, ModelFailure& failure)
{
    return OpenTiffGrid(path, failure, TiffCacheBytes);
}

}  // namespace geoidcalc::detail
