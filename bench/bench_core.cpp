// In-process figures, each timed against its baseline in the same run:
//  - captured output turned into lines (the capture's line assembler, fed in read-sized pieces,
//    then every line read as the Help handler reads them) against one memchr pass over the same
//    bytes;
//  - ExtractDigitsAfter for the three map markers near the end of a 32 MiB page against one
//    memmem of the first marker;
//  - the window's SaveSettings then LoadSettings against writing the final file once;
//  - a crafted Chromium session file of 100,000 pages and 1,000 prunes (over 3.5 MB) against the
//    same pages without the prunes.

#include "app/PullfrontU.h"
#include "bench/BenchUtil.h"
#include "browser/MapCapture.h"
#include "platform/browserlink/Snss.h"
#include "platform/process/LineAssembler.h"
#include "platform/profile/ProfileFile.h"
#include "tests/support/SnssWriter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pf::bench;

constexpr qsizetype kMiB = 1024 * 1024;
constexpr qsizetype kReadPiece = 64 * 1024; // what one read of the child's output returns

// The 64 MiB the output program prints: log lines with tabs, CR progress lines (half the lines)
// and a backspace spinner.
const QByteArray &mixedOutput()
{
    static const QByteArray bytes = [] {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PF_BENCH_MIB"), QStringLiteral("64"));
        env.insert(QStringLiteral("PF_BENCH_WRITE"), QStringLiteral("block"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(PF_BENCH_OUTPUT_PROGRAM), QStringList());
        QByteArray out;
        while (child.waitForReadyRead(60000))
            out += child.readAllStandardOutput();
        child.waitForFinished();
        out += child.readAllStandardOutput();
        if (out.size() != 64 * kMiB) {
            std::fprintf(stderr, "output program printed %lld bytes\n", qlonglong(out.size()));
            std::exit(2);
        }
        return out;
    }();
    return bytes;
}

void linesPullfront(benchmark::State &state)
{
    const QByteArray &input = mixedOutput();
    for (auto _ : state) {
        pf::LineAssembler assembler;
        for (qsizetype at = 0; at < input.size(); at += kReadPiece)
            assembler.feed(input.constData() + at, qMin(kReadPiece, input.size() - at));
        // What the Help handler reads: every line.
        qsizetype bytes = 0;
        for (qsizetype i = 0; i < assembler.lineCount(); ++i)
            bytes += assembler.line(i).size();
        benchmark::DoNotOptimize(bytes);
    }
}

void linesBaseline(benchmark::State &state)
{
    const QByteArray &input = mixedOutput();
    for (auto _ : state) {
        qsizetype count = 0;
        const char *p = input.constData();
        const char *end = p + input.size();
        while (const void *hit = std::memchr(p, '\n', size_t(end - p))) {
            ++count;
            p = static_cast<const char *>(hit) + 1;
        }
        benchmark::DoNotOptimize(count);
    }
}

// A 32 MiB map page: ordinary markup throughout (other hidden inputs included), the three
// values near the end.
const QByteArray &mapPage()
{
    static const QByteArray page = [] {
        QByteArray out;
        out.reserve(32 * kMiB + 4096);
        const QByteArray filler =
            "<div class=\"tile\" data-x=\"1234\" data-y=\"5678\"><img "
            "src=\"/tiles/12/1234/5678.png\" "
            "alt=\"\"></div>\n<input type=\"hidden\" name=\"session\" value=\"a1b2c3\">\n"
            "<script>window.map && map.refresh({zoom: 12, layer: 'taustakartta'});</script>\n";
        while (out.size() < 32 * kMiB - 1024)
            out += filler;
        out += QByteArray(pf::kNorthMarker) + "6673000\">\n" + QByteArray(pf::kEastMarker) +
               "385000\">\n" + QByteArray(pf::kScaleMarker) + "16000\">\n</form></body></html>\n";
        return out;
    }();
    return page;
}

void digitsPullfront(benchmark::State &state)
{
    const QByteArray &page = mapPage();
    for (auto _ : state) {
        QByteArray n = ExtractDigitsAfter(page, pf::kNorthMarker);
        QByteArray e = ExtractDigitsAfter(page, pf::kEastMarker);
        QByteArray s = ExtractDigitsAfter(page, pf::kScaleMarker);
        if (n != "6673000" || e != "385000" || s != "16000")
            state.SkipWithError("wrong digits");
        benchmark::DoNotOptimize(n.data());
    }
}

void digitsBaseline(benchmark::State &state)
{
    const QByteArray &page = mapPage();
    for (auto _ : state) {
        const void *hit = ::memmem(page.constData(), size_t(page.size()),
                                   pf::kNorthMarker.constData(), size_t(pf::kNorthMarker.size()));
        benchmark::DoNotOptimize(hit);
    }
}

// The window lives in a temporary current directory for the whole run.
struct SettingsBench
{
    QTemporaryDir dir;
    std::unique_ptr<TPullfrontForm> form;
    QByteArray finalFile;

    SettingsBench()
    {
        QDir::setCurrent(dir.path());
        form = std::make_unique<TPullfrontForm>();
        form->SaveSettings();
        QFile file(form->settingsFile()->path());
        file.open(QIODevice::ReadOnly);
        finalFile = file.readAll();
    }
};

SettingsBench &settingsBench()
{
    static SettingsBench bench;
    return bench;
}

void settingsPullfront(benchmark::State &state)
{
    TPullfrontForm &form = *settingsBench().form;
    // A value that changes each time, so that every save writes the file.
    auto *mapName = form.findChild<QLineEdit *>(QStringLiteral("edtMapName"));
    int round = 0;
    for (auto _ : state) {
        mapName->setText(QStringLiteral("Nuuksio %1").arg(++round % 2));
        form.SaveSettings();
        form.LoadSettings();
    }
}

void settingsBaseline(benchmark::State &state)
{
    const SettingsBench &bench = settingsBench();
    const QString path = bench.dir.filePath(QStringLiteral("Once.ini"));
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bench.finalFile) != bench.finalFile.size())
            state.SkipWithError("write failed");
    }
}

// Every prune dropped a page before the one selected, which stays on screen.
void readSession(benchmark::State &state, qint32 prunes)
{
    static const QByteArray files[2] = {pf::test::SnssWriter::pruneBomb(100000, 1000, 5000),
                                        pf::test::SnssWriter::pruneBomb(100000, 0, 5000)};
    const QByteArray &file = files[prunes ? 0 : 1];
    for (auto _ : state) {
        const std::optional<QList<pf::SnssWindowPage>> pages = pf::pagesOfSnss(file);
        if (!pages || pages->size() != 1 || pages->at(0).url != QLatin1String("https://p/5000"))
            state.SkipWithError("not the page selected");
    }
}

void sessionPullfront(benchmark::State &state)
{
    readSession(state, 1000);
}

void sessionBaseline(benchmark::State &state)
{
    readSession(state, 0);
}

// Pullfront and baseline are each repeated, their repetitions interleaved; the medians are
// compared.
constexpr int kRepetitions = 7;

// Pure computation is compared in CPU time, which the other jobs of a busy machine disturb far
// less than wall time; anything that waits on the disk in real time.
void registerPair(const char *name, void (*pullfront)(benchmark::State &),
                  void (*baseline)(benchmark::State &), bool realTime)
{
    for (auto [suffix, fn] :
         {std::pair{"/pullfront", pullfront}, std::pair{"/baseline", baseline}}) {
        auto *bench = benchmark::RegisterBenchmark((std::string(name) + suffix).c_str(), fn)
                          ->Repetitions(kRepetitions)
                          ->ReportAggregatesOnly(true)
                          ->Unit(benchmark::kMillisecond);
        if (realTime)
            bench->UseRealTime();
    }
}

// Prints the usual console report and keeps the median real time of each benchmark.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;
    std::map<std::string, std::string> errors; // a benchmark whose result was wrong: why

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                errors[run.run_name.function_name] = run.error_message;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
                seconds[run.run_name.function_name] =
                    (run.run_name.time_type.empty() ? run.GetAdjustedCPUTime()
                                                    : run.GetAdjustedRealTime()) /
                    unit;
            }
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerPair("lines", linesPullfront, linesBaseline, false);
    registerPair("digits", digitsPullfront, digitsBaseline, false);
    registerPair("settings", settingsPullfront, settingsBaseline, true);
    registerPair("session", sessionPullfront, sessionBaseline, false);
    // The repetitions of each pair run in random order, so that a slow stretch of a shared
    // machine does not fall on one side only.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    MedianReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    settingsBench().form.reset();

    // A row whose benchmark got a wrong result fails, whatever its time: scripts/bench fails on it.
    bool wrong = false;
    auto row = [&](const char *name, const QString &figure, const QString &target,
                   const char *result) {
        const double p = reporter.seconds[std::string(name) + "/pullfront"];
        const double b = reporter.seconds[std::string(name) + "/baseline"];
        std::string error;
        for (const char *side : {"/pullfront", "/baseline"})
            if (auto it = reporter.errors.find(std::string(name) + side);
                it != reporter.errors.end())
                error = it->second;
        if (!error.empty()) {
            wrong = true;
            printRow(figure, QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), target,
                     ("FAILED: " + error).c_str());
            return;
        }
        printRow(figure, formatSeconds(p), formatSeconds(b), formatRatio(p / b), target, result);
    };
    // Kernels the user never waits on alone: shown for reference, without a target.
    row("lines", QStringLiteral("  reference: captured output to lines (64 MiB, CPU)"),
        QStringLiteral("-"), "(reference)");
    row("digits", QStringLiteral("  reference: ExtractDigitsAfter x3 (32 MiB page, CPU)"),
        QStringLiteral("-"), "(reference)");
    row("settings", QStringLiteral("SaveSettings + LoadSettings"), QStringLiteral("report"),
        "(reported)");
    // The window is never held up by the file (it is read on a worker thread), but a press waits
    // for it.
    const double session = reporter.seconds["session/pullfront"];
    row("session", QStringLiteral("Chromium session file, 1,000 prunes of 100,000 pages (CPU)"),
        QStringLiteral("< 1 s"), session > 0 && session < 1 ? "met" : "MISSED");
    return wrong ? 1 : 0;
}
