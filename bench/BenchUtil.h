#pragma once

// Shared by the benchmark programs: clocks, peak memory, medians and the result rows that
// scripts/bench gathers into its table.

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace pf::bench {

inline double nowSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A memory figure of this process (a "Vm…:" line of /proc/self/status), in MiB.
inline double statusMiB(QByteArrayView field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Peak resident set of this process so far, in MiB.
inline double peakMemoryMiB()
{
    return statusMiB("VmHWM:");
}

// Resident set of this process now, in MiB.
inline double residentMiB()
{
    return statusMiB("VmRSS:");
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline QString formatSeconds(double s)
{
    if (s < 1e-3)
        return QString::number(s * 1e6, 'f', 1) + QStringLiteral(" us");
    if (s < 1)
        return QString::number(s * 1e3, 'f', 1) + QStringLiteral(" ms");
    return QString::number(s, 'f', 2) + QStringLiteral(" s");
}

inline QString formatMiB(double mib)
{
    return QString::number(mib, 'f', 1) + QStringLiteral(" MiB");
}

// One row of the table: "@row" and tab-separated fields on stdout. met=false marks a missed
// target, a result "FAILED: why" a wrong result; scripts/bench fails on either.
inline void printRow(const QString &figure, const QString &pullfront, const QString &baseline,
                     const QString &ratio, const QString &target, const char *result)
{
    std::printf("@row\t%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(pullfront),
                qPrintable(baseline), qPrintable(ratio), qPrintable(target), result);
    std::fflush(stdout);
}

inline void printRow(const QString &figure, const QString &pullfront, const QString &baseline,
                     const QString &ratio, const QString &target, bool met)
{
    printRow(figure, pullfront, baseline, ratio, target, met ? "met" : "MISSED");
}

inline QString formatRatio(double r)
{
    return QString::number(r, 'f', 2) + QStringLiteral("x");
}

} // namespace pf::bench
