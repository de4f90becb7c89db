/* Prints a chosen amount of console-style output the way a downloading script does: log lines
 * with tabs, CR progress lines (a group of updates ended by LF, half of all lines) and a
 * spinner drawn with a backspace. By default every LF-ended line is one write(), as C stdio
 * does on a terminal, so the child behaves the same whatever its output goes to.
 *
 * Environment (the child is started through command lines the benchmarks do not control):
 *   PF_BENCH_MIB    megabytes to print (default 64)
 *   PF_BENCH_WRITE  "line" (default): one write() per LF-ended line, as C stdio does on a
 *                   terminal; "block": 64 KiB writes
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void writeAll(const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(1, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            exit(1);
        }
        p += w;
        n -= (size_t)w;
    }
}

/* One MiB of output made up front, so the child spends its time writing, not formatting. Each
 * tile gives a log line with tabs and a progress line of six CR updates, the last one ending in
 * a spinner drawn with a backspace. */
static size_t makePattern(char *out, size_t size)
{
    size_t used = 0;
    for (unsigned long tile = 0;; ++tile) {
        char group[1024];
        const unsigned long x = 1000 + tile % 977, y = 2000 + tile % 1511;
        int n = snprintf(group, sizeof group,
                         "2026-12-15 23:%02lu:%02lu\tINFO\tfetching tile z=12 x=%lu y=%lu from "
                         "https://tiles.example/12/%lu/%lu.png\n",
                         (tile / 60) % 60, tile % 60, x, y, x, y);
        for (int step = 0; step <= 100; step += 20)
            n += snprintf(group + n, sizeof group - (size_t)n,
                          "\rdownloading tiles %3d%%|%-10.*s| %5lu/10000 [00:%02lu<00:%02lu, "
                          "333.3 tiles/s]",
                          step, step / 10, "##########", tile % 10000, tile % 60, 59 - tile % 60);
        n += snprintf(group + n, sizeof group - (size_t)n, " -\b|\n");
        if (used + (size_t)n > size)
            return used;
        memcpy(out + used, group, (size_t)n);
        used += (size_t)n;
    }
}

int main(void)
{
    const char *mib = getenv("PF_BENCH_MIB");
    const char *mode = getenv("PF_BENCH_WRITE");
    long long left = (mib && *mib ? atoll(mib) : 64) * 1024 * 1024;
    const int lineWrites = !(mode && strcmp(mode, "block") == 0);

    static char pattern[1024 * 1024];
    const size_t patternSize = makePattern(pattern, sizeof pattern);
    while (left > 0) {
        size_t chunk = patternSize < (unsigned long long)left ? patternSize : (size_t)left;
        if (!lineWrites) {
            for (size_t at = 0; at < chunk; at += 64 * 1024)
                writeAll(pattern + at, chunk - at < 64 * 1024 ? chunk - at : 64 * 1024);
        } else {
            const char *p = pattern, *end = pattern + chunk;
            while (p < end) {
                const char *lf = memchr(p, '\n', (size_t)(end - p));
                const char *stop = lf ? lf + 1 : end;
                writeAll(p, (size_t)(stop - p));
                p = stop;
            }
        }
        left -= (long long)chunk;
    }
    return 0;
}
