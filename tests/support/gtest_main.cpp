#include <QCoreApplication>

#include <gtest/gtest.h>

// Core tests run with a QCoreApplication so that queued events, timers and
// asynchronous results work as they do in the app.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
