/*
 * Sends the children's report lines to the parent's pipe and reads the process's own memory use
 * from Linux's /proc.
 */
#include "plan.h"

#include "child_process.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace main_screen_bench {

void report(const char* what, const QString& text) {
    // Newlines in the text become spaces, so one report stays one line: "error" with "a\nb" is
    // sent as "error a b".
    QByteArray line(what);
    if (!text.isEmpty())
        line += ' ' + text.toUtf8().replace('\n', ' ');
    line += '\n';
    // One write per line, so lines from two threads never interleave.
    (void)write(kReportFd, line.constData(), static_cast<size_t>(line.size()));
}

long residentKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            // strtol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
            kib = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

} // namespace main_screen_bench
