// The object storage stand-in of the local hosted stack
// (scripts/hosted-emulators.sh): the loopback storage server of the hosted
// tests as a program, on 127.0.0.1 and a free port; its API base is
// http://127.0.0.1:<port>/v0.
//
//   tunecrate_storage_standin --bucket BUCKET [--port-file FILE]
//
// It takes any identity token, and keeps objects in memory (their bytes up
// to 32 MiB each, enough to play them back) until the program ends.

#include "support/loopback_storage_server.h"
#include "support/tools/standin_main.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString bucket = tc::testing::optionValue(app.arguments(), QStringLiteral("--bucket"));
    if (bucket.isEmpty()) {
        std::fprintf(stderr,
                     "usage: tunecrate_storage_standin --bucket BUCKET [--port-file FILE]\n");
        return 2;
    }
    tc::testing::LoopbackStorageServer storage(bucket);
    if (!storage.listen()) {
        std::fprintf(stderr, "could not listen on 127.0.0.1\n");
        return 1;
    }
    if (!tc::testing::announcePort(
            tc::testing::optionValue(app.arguments(), QStringLiteral("--port-file")),
            static_cast<quint16>(storage.baseUrl().port())))
        return 1;
    return QCoreApplication::exec();
}
