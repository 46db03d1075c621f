// The WebAssembly face of the library: a grid opened from emscripten's
// in-memory files by the library's own open, its heights over the whole
// globe, and geoidheight points' line converter over text handed in by
// JavaScript. web/package/geoidcalc.js wraps these functions; nothing of
// the rules lives there.

#include "geoidcalc/geoidcalc.hpp"

#include "model/Model.hpp"
#include "points/Converter.hpp"
#include "points/Options.hpp"
#include "points/PointsRun.hpp"

#include <emscripten.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace geoidcalc;
using namespace geoidcalc::detail;

namespace {

std::string lastError;

struct Session {
    Grid grid;
    std::string path;    // its file in memory, opened again for the line converter
    detail::Method method;
    std::unique_ptr<const Model> model;  // the line converter's, once asked for
};

// The input of a conversion comes from JavaScript: up to size bytes of
// input number `input` into data, their count (0 at the end). The run
// sleeps (Asyncify) while the caller has pushed nothing more.
EM_JS(int, gw_read_input, (int input, char* data, int size), {
    return Asyncify.handleSleep(function(wakeUp) { Module.gwReadInput(input, data, size, wakeUp); });
});

long long ReadInput(void* context, char* data, std::size_t size, std::string&)
{
    return gw_read_input(static_cast<int>(reinterpret_cast<std::uintptr_t>(context)), data, static_cast<int>(size));
}

bool CollectOutput(void* context, const char* data, std::size_t size, std::string&)
{
    static_cast<std::string*>(context)->append(data, size);
    return true;
}

// One conversion: the options parsed from geoidheight points' own words,
// the output collected until JavaScript takes it, the messages in a
// memory stream.
struct TextRun {
    Options options;
    std::string name;
    int input = 0;
    std::string text;
    char* messageBuffer = nullptr;
    std::size_t messageSize = 0;
    std::FILE* messages = nullptr;
    std::unique_ptr<Output> output;
    std::unique_ptr<Converter> converter;
    int status = 0;

    ~TextRun()
    {
        converter.reset();
        output.reset();
        if (messages != nullptr) {
            std::fclose(messages);
        }
        std::free(messageBuffer);
    }
};

const Model* ConverterModel(Session& session)
{
    if (!session.model) {
        ModelFailure failure;
        session.model = Model::Open(session.path, session.method, {}, failure);
        if (!session.model) {
            lastError = failure.message;
        }
    }
    return session.model.get();
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* gw_error() { return lastError.c_str(); }

// The grid in the file at path (written by the caller into memory) with
// the method named ("biquadratic", "bilinear"), or null with the library's
// message in gw_error().
EMSCRIPTEN_KEEPALIVE Session* gw_open(const char* path, const char* methodName)
{
    detail::Method method{};
    if (!ParseMethod(methodName, method)) {
        lastError = std::string("unknown method '") + methodName + "' (biquadratic or bilinear)";
        return nullptr;
    }
    OpenResult opened = Grid::OpenModel(path, static_cast<geoidcalc::Method>(method));
    if (!opened) {
        lastError = opened.Error().message;
        return nullptr;
    }
    return new (std::nothrow) Session{std::move(opened).Take(), path, method, {}};
}

EMSCRIPTEN_KEEPALIVE void gw_close(Session* session) { delete session; }

EMSCRIPTEN_KEEPALIVE double gw_height(const Session* session, double lat, double lon)
{
    return session->grid.Height(lat, lon, Units::Degrees, Coverage::Globe).metres;
}

EMSCRIPTEN_KEEPALIVE void gw_heights(const Session* session, const double* lat, const double* lon, double* heights,
                                     std::size_t n)
{
    session->grid.Heights({lat, n}, {lon, n}, {heights, n}, {}, Units::Degrees, 1, Coverage::Globe);
}

// The height converted as --to orthometric (H = h - N) or ellipsoidal
// (h = H + N) converts it.
EMSCRIPTEN_KEEPALIVE double gw_orthometric(const Session* session, double lat, double lon, double h)
{
    return h - gw_height(session, lat, lon);
}

EMSCRIPTEN_KEEPALIVE double gw_ellipsoidal(const Session* session, double lat, double lon, double height)
{
    return height + gw_height(session, lat, lon);
}

// A conversion with the words of geoidheight points (count words, each
// ended by a zero byte), its input to be read through gw_read_input(input,
// ...) and named inputName in messages. Null with the message in gw_error()
// for words the command refuses.
EMSCRIPTEN_KEEPALIVE TextRun* gw_convert_begin(Session* session, const char* words, int count, const char* inputName,
                                               int input)
{
    std::vector<std::string> storage{"geoidheight", "points"};
    for (int i = 0; i < count; ++i) {
        storage.emplace_back(words);
        words += storage.back().size() + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : storage) {
        argv.push_back(word.data());
    }
    auto run = std::make_unique<TextRun>();
    std::string message;
    if (ParsePointsWords(static_cast<int>(argv.size()), argv.data(), run->options, message) != ParseOutcome::Run) {
        lastError = message;
        return nullptr;
    }
    const Model* model = ConverterModel(*session);
    if (model == nullptr) {
        return nullptr;
    }
    run->name = inputName;
    run->input = input;
    run->messages = open_memstream(&run->messageBuffer, &run->messageSize);
    run->output = std::make_unique<Output>(CollectOutput, &run->text, false);
    run->converter = std::make_unique<Converter>(run->options, *model, *run->output, run->messages);
    return run.release();
}

// The conversion to the end of its input, sleeping whenever JavaScript has
// no more to give yet; then the closing messages as the command writes them.
EMSCRIPTEN_KEEPALIVE void gw_convert_run(TextRun* run)
{
    std::string message;
    const bool complete = run->converter->Run(
        ReadInput, reinterpret_cast<void*>(static_cast<std::uintptr_t>(run->input)), run->name, message);
    run->status = ReportRun(*run->converter, *run->output, complete, message, run->messages);
    std::fflush(run->messages);
}

EMSCRIPTEN_KEEPALIVE const char* gw_run_text(const TextRun* run) { return run->text.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t gw_run_text_size(const TextRun* run) { return run->text.size(); }
EMSCRIPTEN_KEEPALIVE void gw_run_text_clear(TextRun* run) { run->text.clear(); }
EMSCRIPTEN_KEEPALIVE const char* gw_run_messages(const TextRun* run) { return run->messageBuffer; }
EMSCRIPTEN_KEEPALIVE std::size_t gw_run_messages_size(const TextRun* run) { return run->messageSize; }
EMSCRIPTEN_KEEPALIVE int gw_run_status(const TextRun* run) { return run->status; }
EMSCRIPTEN_KEEPALIVE void gw_run_free(TextRun* run) { delete run; }

}  // extern "C"
