// geoidheight points' line converter on arbitrary text. Invariants: no
// crash, no read outside its buffers (the fast road reads whole words past a
// field, into the input buffer's padding), and the same output, messages
// and outcome whatever sizes the input arrives in: all of it in one read,
// or pieces of 1 to 64 bytes, so that a refill of the input buffer between
// any two bytes changes nothing.
//
// Input: the first two bytes choose the options (the conversion, the
// delimiter, the columns, the header and the method; the decimals and
// radians), the rest is the text. Seeds: corpus/points.

#include "model/Model.hpp"
#include "points/Converter.hpp"
#include "points/Options.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace geoidcalc::detail;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A grid in the program's layout with every kind of node: a smooth field
// within +-100 m and a block of nodes without data around latitude 10,
// longitude 20.
struct GridFile {
    std::string path =
        (std::filesystem::temp_directory_path() / ("points_fuzz." + std::to_string(::getpid()) + ".bin")).string();
    GridFile()
    {
        std::vector<unsigned char> bytes(GridFileBytes);
        const GridGeometry g;
        for (std::int32_t row = 1; row <= GridRows; ++row) {
            for (std::int32_t col = 1; col <= GridColumns; ++col) {
                const bool hole = row >= 318 && row <= 324 && col >= 799 && col <= 805;
                const auto cm = static_cast<std::int16_t>(hole ? NoDataSample : (row * 37 + col * 11) % 20000 - 10000);
                EncodeNode(cm, bytes.data() + g.NodeOffset(row, col));
            }
        }
        std::FILE* out = std::fopen(path.c_str(), "wb");
        Check(out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fclose(out) == 0,
              "grid file written");
    }
    ~GridFile() { std::remove(path.c_str()); }
};

struct Input {
    const char* data;
    std::size_t size;
    std::size_t at = 0;
    std::size_t piece;   // 0: as much as asked for
    std::uint32_t seed;  // the pieces' sizes
};

long long Read(void* context, char* data, std::size_t size, std::string&)
{
    auto& in = *static_cast<Input*>(context);
    std::size_t n = std::min(size, in.size - in.at);
    if (in.piece != 0) {
        in.seed = in.seed * 1664525u + 1013904223u;
        n = std::min<std::size_t>(n, 1 + (in.seed >> 26));  // 1 to 64 bytes
    }
    std::memcpy(data, in.data + in.at, n);
    in.at += n;
    return static_cast<long long>(n);
}

bool Append(void* context, const char* data, std::size_t size, std::string&)
{
    static_cast<std::string*>(context)->append(data, size);
    return true;
}

struct Outcome {
    bool complete;
    std::string message;
    std::string text;
    std::string messages;
    std::uint64_t lines;
    std::uint64_t failures;
    bool operator==(const Outcome&) const = default;
};

Outcome Convert(const Options& options, const Model& model, Input in)
{
    Outcome o{};
    char* messageText = nullptr;
    std::size_t messageSize = 0;
    std::FILE* messages = ::open_memstream(&messageText, &messageSize);
    Check(messages != nullptr, "memory stream");
    {
        Output output(Append, &o.text, false);
        Converter converter(options, model, output, messages);
        o.complete = converter.Run(Read, &in, "fuzz", o.message);
        Check(output.Settle(), "output settled");
        o.lines = converter.Lines();
        o.failures = converter.Failures();
    }
    std::fclose(messages);
    o.messages.assign(messageText, messageSize);
    std::free(messageText);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static const GridFile grid;
    static const std::unique_ptr<const Model> models[2] = {
        [] {
            ModelFailure failure;
            return Model::Open(grid.path, Method::Biquadratic, "", failure);
        }(),
        [] {
            ModelFailure failure;
            return Model::Open(grid.path, Method::Bilinear, "", failure);
        }(),
    };
    Check(models[0] != nullptr && models[1] != nullptr, "the grid opens");
    if (size < 2) {
        return 0;
    }
    // The options, through the command's own reader of its words.
    const unsigned choice = bytes[0];
    static const char* const Conversions[] = {nullptr, "orthometric", "ellipsoidal", "orthometric"};
    static const char* const Delimiters[] = {nullptr, ",", ";", "\t"};
    static const char* const Columns[] = {nullptr, "2,1", "1,2", "3,1,2"};
    std::vector<std::string> words = {"geoidheight", "points"};
    if (const char* to = Conversions[choice & 3]) {
        words.insert(words.end(), {"--to", to});
    }
    if (const char* delimiter = Delimiters[(choice >> 2) & 3]) {
        words.insert(words.end(), {"--delimiter", delimiter});
    }
    if (const char* columns = Columns[(choice >> 4) & 3]) {
        words.insert(words.end(), {"--columns", columns});
    }
    if ((choice & 0x40) != 0) {
        words.emplace_back("--header");
    }
    if ((bytes[1] & 0x80) != 0) {
        words.emplace_back("--radians");
    }
    words.insert(words.end(), {"--decimals", std::to_string((bytes[1] & 0x7F) % 18)});
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    Options options;
    std::string usage;
    if (ParsePointsWords(static_cast<int>(argv.size()), argv.data(), options, usage) != ParseOutcome::Run) {
        return 0;  // a combination the command refuses (a conversion without a height field)
    }
    const Model& model = *models[(choice >> 7) & 1];

    const auto* text = reinterpret_cast<const char*>(bytes + 2);
    const Outcome whole = Convert(options, model, {text, size - 2, 0, 0, 0});
    const Outcome pieces = Convert(options, model, {text, size - 2, 0, 1, static_cast<std::uint32_t>(size)});
    Check(whole == pieces, "the same outcome whatever the pieces the input comes in");
    return 0;
}
