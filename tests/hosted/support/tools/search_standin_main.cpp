// The search stand-in of the local hosted stack (scripts/hosted-emulators.sh):
// the loopback search server of the hosted tests as a program, on 127.0.0.1
// and a free port.
//
//   TUNECRATE_SEARCH_APP_ID=... TUNECRATE_SEARCH_KEY=...
//     TUNECRATE_SEARCH_WRITE_KEY=... tunecrate_search_standin [--port-file FILE]
//
// TUNECRATE_SEARCH_KEY is the search-only key (the parent of the per-user
// keys), TUNECRATE_SEARCH_WRITE_KEY the key that may write records and
// settings. The keys come from the environment, not the command line, which
// every user of the machine can read. The indexes live in memory until the
// program ends (SIGTERM).

#include "support/loopback_search_server.h"
#include "support/tools/standin_main.h"

#include <QTimer>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString appId = qEnvironmentVariable("TUNECRATE_SEARCH_APP_ID");
    const QString searchKey = qEnvironmentVariable("TUNECRATE_SEARCH_KEY");
    const QString writeKey = qEnvironmentVariable("TUNECRATE_SEARCH_WRITE_KEY");
    if (appId.isEmpty() || searchKey.isEmpty() || writeKey.isEmpty()) {
        std::fprintf(stderr,
                     "TUNECRATE_SEARCH_APP_ID, TUNECRATE_SEARCH_KEY and "
                     "TUNECRATE_SEARCH_WRITE_KEY must be set\n");
        return 2;
    }
    tc::testing::LoopbackSearchServer search(appId, searchKey);
    search.setWriteKey(writeKey);
    search.server.setKeepBodies(false);
    if (!search.listen()) {
        std::fprintf(stderr, "could not listen on 127.0.0.1\n");
        return 1;
    }
    // The log of requests is for tests that look back; a long run keeps none.
    QTimer forget;
    QObject::connect(
        &forget, &QTimer::timeout, &search.server, [&] { search.server.clearRequests(); });
    forget.start(10'000);
    if (!tc::testing::announcePort(
            tc::testing::optionValue(app.arguments(), QStringLiteral("--port-file")),
            search.server.port()))
        return 1;
    return QCoreApplication::exec();
}
