#include "raster/BlockJob.hpp"

#include "io/SystemIo.hpp"
#include "raster/GdalMessages.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

namespace geoidcalc::detail {

namespace {

// A run expected to take longer says so up front, with its size.
constexpr double LongRunSeconds = 10;

// A duration for the estimate printed up front.
std::string RoughDuration(double seconds)
{
    char text[64];
    if (seconds < 120) {
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    } else if (seconds < 7200) {
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    } else if (seconds < 172800) {
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    } else {
        std::snprintf(text, sizeof text, "%.1f days", seconds / 86400);
    }
    return text;
}

// GDAL's text progress bar, "0...10...20...30 ... 90...100 - done.", on
// standard error (GDALTermProgress writes to standard output, which holds
// data in a pipe): a dot for each 2.5 %, the tens as numbers. steps holds
// how many quarters of ten per cent have been shown, -1 before the first call.
void ShowProgress(double fraction, int& steps)
{
    const int reached = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 40.0);
    if (steps < 0) {
        std::fputs("0", stderr);
        steps = 0;
    }
    while (steps < reached) {
        ++steps;
        if (steps % 4 == 0) {
            std::fprintf(stderr, "%d", steps / 4 * 10);
        } else {
            std::fputc('.', stderr);
        }
    }
    if (reached == 40) {
        std::fputs(" - done.\n", stderr);
        steps = 41;  // shown once
    }
    std::fflush(stderr);
}

// A thread joined when it goes out of scope (an exception included).
class JoiningThread {
public:
    JoiningThread() = default;
    template <class F>
    explicit JoiningThread(F&& f) : thread(std::forward<F>(f))
    {
    }
    JoiningThread(JoiningThread&&) = default;
    JoiningThread& operator=(JoiningThread&& other)
    {
        Join();
        thread = std::move(other.thread);
        return *this;
    }
    ~JoiningThread() { Join(); }
    void Join()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }

private:
    std::thread thread;
};

// Pixels col0 .. col0 + n - 1 of a row: in holds their input values, out
// gets theirs.
template <class In, class Out>
void ConvertRow(const Job& job, Worker& w, int row, int col0, int n, const In* in, Out* out)
{
    const double r = row + 0.5;
    for (int c = 0; c < n; ++c) {
        const double col = col0 + c + 0.5;
        w.x[c] = job.gt[0] + col * job.gt[1] + r * job.gt[2];
        w.y[c] = job.gt[3] + col * job.gt[4] + r * job.gt[5];
    }
    if (!job.direct) {
        std::fill(w.ok.begin(), w.ok.begin() + n, 0);
        w.transform->Transform(n, w.x.data(), w.y.data(), nullptr, w.ok.data());
        for (int c = 0; c < n; ++c) {
            if (!w.ok[c]) {
                w.x[c] = 0.0;
                w.y[c] = std::numeric_limits<double>::quiet_NaN();  // Outside: no height
            }
        }
    }
    // Neighbouring pixels share their window (900 to a window's width at one
    // arcsecond): where the model can, its fit is computed once for them.
    job.model->EvaluateAlong(static_cast<std::size_t>(n), w.y.data(), w.x.data(), w.results.data());
    const Out noData = static_cast<Out>(job.outNoData);
    for (int c = 0; c < n; ++c) {
        const double stored = in[c];  // exact, from any input type
        const bool isNoData = job.hasNoData && (stored == job.noData ||
                                                (std::isnan(stored) && std::isnan(job.noData)) ||
                                                (job.floatInput && static_cast<float>(stored) ==
                                                                       static_cast<float>(job.noData)));
        if (job.countLowest && stored == -32768.0) {
            ++w.lowest;
        }
        if (isNoData) {
            out[c] = noData;
        } else if (w.results[c].status != PointStatus::Height) {
            out[c] = noData;
            ++(w.results[c].status == PointStatus::NoData ? w.noGrid : w.outside);
        } else {
            const double v = job.scaled ? stored * job.scale + job.offset : stored;
            const double N = w.results[c].metres / job.metresPerUnit;  // exact in metres
            out[c] = static_cast<Out>(job.toOrthometric ? v - N : v + N);
        }
    }
}

}  // namespace

bool ConvertBlocks(const RasterOptions& options, const Job& job, std::vector<Worker>& workers, GDALRasterBand* inBand,
                   GDALDataType inType, GDALDataset& out, GDALDataType outType, std::string& message)
{
    const int width = inBand->GetXSize();
    const int height = inBand->GetYSize();
    const auto threads = static_cast<unsigned>(workers.size());
    GDALRasterBand* outBand = out.GetRasterBand(1);
    // Windows of whole output blocks, about 256 rows by the whole width (or
    // as many blocks across as 48 MB of buffers hold), so that every output
    // block is written and compressed once.
    int blockX = 0;
    int blockY = 0;
    outBand->GetBlockSize(&blockX, &blockY);
    blockX = std::clamp(blockX, 1, width);
    blockY = std::clamp(blockY, 1, height);
    const bool float32Out = outType == GDT_Float32;
    const std::size_t outSize = float32Out ? 4 : 8;
    const long long maxPixels = (48LL << 20) / static_cast<long long>(8 + 2 * outSize);
    int windowRows = std::min(height, blockY * std::max(1, 256 / blockY));
    int windowCols = width;
    if (static_cast<long long>(windowRows) * width > maxPixels) {
        if (blockX < width) {  // tiled: fewer blocks across
            windowRows = blockY;
            windowCols = static_cast<int>(std::clamp<long long>(maxPixels / windowRows / blockX, 1, width / blockX)) *
                         blockX;
        } else {  // strips: fewer rows
            windowRows = static_cast<int>(std::clamp<long long>(maxPixels / width / blockY, 1, height / blockY)) *
                         blockY;
            windowRows = static_cast<int>(std::clamp<long long>(windowRows, 1, maxPixels / width));
        }
    }
    const std::size_t windowPixels = static_cast<std::size_t>(windowCols) * static_cast<std::size_t>(windowRows);
    // Float32 read as it is (half the memory traffic), anything else as
    // doubles, which hold every input type's values exactly.
    const GDALDataType readType = inType == GDT_Float32 ? GDT_Float32 : GDT_Float64;
    std::vector<double> inBuffer(windowPixels);
    std::vector<unsigned char> outBuffers[2] = {std::vector<unsigned char>(windowPixels * outSize),
                                                std::vector<unsigned char>(windowPixels * outSize)};
    for (Worker& w : workers) {
        w.x.resize(static_cast<std::size_t>(windowCols));
        w.y.resize(static_cast<std::size_t>(windowCols));
        w.ok.resize(static_cast<std::size_t>(windowCols));
        w.results.resize(static_cast<std::size_t>(windowCols));
    }

    const bool progress = !options.quiet && IsTerminal(2);
    int progressSteps = -1;
    const long long windowsTotal = static_cast<long long>((height + windowRows - 1) / windowRows) *
                                   ((width + windowCols - 1) / windowCols);
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> writeFailed{false};
    std::string writeMessage;
    JoiningThread writer;
    const auto joinWriter = [&] { writer.Join(); };
    std::string readMessage;
    long long window = 0;
    for (int row0 = 0; row0 < height && readMessage.empty() && !writeFailed.load(); row0 += windowRows) {
        const int rows = std::min(windowRows, height - row0);
        for (int col0 = 0; col0 < width; col0 += windowCols, ++window) {
            const int cols = std::min(windowCols, width - col0);
            ResetGdalError();
            if (inBand->RasterIO(GF_Read, col0, row0, cols, rows, inBuffer.data(), cols, rows, readType, 0, 0,
                                 nullptr) != CE_None) {
                readMessage = options.input + ": read failed: " + LastGdalError();
                break;
            }
            unsigned char* outBuffer = outBuffers[window % 2].data();
            // The rows spread over the threads, each a share of whole rows.
            const auto work = [&](unsigned t) {
                for (int r = static_cast<int>(t); r < rows; r += static_cast<int>(threads)) {
                    const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
                    if (readType == GDT_Float32 && float32Out) {
                        ConvertRow(job, workers[t], row0 + r, col0, cols,
                                   reinterpret_cast<const float*>(inBuffer.data()) + at,
                                   reinterpret_cast<float*>(outBuffer) + at);
                    } else if (float32Out) {
                        ConvertRow(job, workers[t], row0 + r, col0, cols, inBuffer.data() + at,
                                   reinterpret_cast<float*>(outBuffer) + at);
                    } else {
                        ConvertRow(job, workers[t], row0 + r, col0, cols, inBuffer.data() + at,
                                   reinterpret_cast<double*>(outBuffer) + at);
                    }
                }
            };
            std::vector<JoiningThread> running;
            running.reserve(threads);
            for (unsigned t = 1; t < threads; ++t) {
                running.emplace_back([&work, t] { work(t); });
            }
            work(0);
            running.clear();  // joined
            joinWriter();
            if (writeFailed.load()) {
                break;
            }
            writer = JoiningThread([&, outBuffer, row0, col0, rows, cols] {
                ResetGdalError();
                if (outBand->RasterIO(GF_Write, col0, row0, cols, rows, outBuffer, cols, rows, outType, 0, 0,
                                      nullptr) != CE_None) {
                    writeMessage = options.output + ": write failed: " + LastGdalError();
                    writeFailed.store(true);
                    return;
                }
                // The window's blocks compressed now, while the next window
                // is read and computed, rather than all at the end.
                out.FlushCache(false);
                if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) {
                    writeMessage = options.output + ": write failed: " + LastGdalError();
                    writeFailed.store(true);
                }
            });
            if (window == 0 && windowsTotal > 2 && !options.quiet) {
                // A long run says so up front: the first window read,
                // computed and written gives the rate (later windows are
                // written while the next is computed: a little faster).
                joinWriter();
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                const double all = static_cast<double>(width) * static_cast<double>(height);
                const double expected = seconds * all / (static_cast<double>(rows) * static_cast<double>(cols));
                if (expected > LongRunSeconds) {
                    std::fprintf(stderr,
                                 "geoidheight: %s: %.0f pixels (%d x %d), about %s at the rate of the first %lld\n",
                                 options.input.c_str(), all, width, height, RoughDuration(expected).c_str(),
                                 static_cast<long long>(rows) * cols);
                }
            }
            if (progress) {
                ShowProgress(static_cast<double>(window + 1) / static_cast<double>(windowsTotal), progressSteps);
            }
        }
    }
    joinWriter();
    if (!readMessage.empty()) {
        message = readMessage;
        return false;
    }
    if (writeFailed.load()) {
        message = writeMessage;
        return false;
    }
    return true;
}

}  // namespace geoidcalc::detail
