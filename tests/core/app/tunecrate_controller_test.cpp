/*
 * Checks an observable value that holds a track id, and the service locator that owns its
 * controller. The fixture hands out callbacks that append "subscriber:value" strings to one shared
 * log, so a single comparison covers who was called, with what and in which order. The later cases
 * change the subscriber list or the value from inside a callback, where the order of the calls
 * matters most. The locator cases check that a type is registered once and is found again as the
 * same object, first in a local locator and then in the process-wide one.
 */
#include "core/app/tunecrate_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tc {
namespace {

// Records every notification as "subscriber:value".
class ControllerTest : public ::testing::Test {
protected:
    // The callback keeps the fixture pointer and the bare who pointer, not a copy of the text, so
    // both must outlive the subscription. The tests pass string literals, which do.
    Observable<QString>::Callback recorder(const char* who) {
        return [this, who](const QString& v) {
            log.push_back(QString::fromUtf8(who) + QLatin1Char(':') + v);
        };
    }

    TunecrateController controller;
    // A reference into controller, so it has to be declared after it: members are initialised in
    // declaration order.
    Observable<QString>& id = controller.currentlyPlayingTrackId;
    std::vector<QString> log;
};

TEST_F(ControllerTest, StartsEmptyAndSubscribingDoesNotCallBack) {
    EXPECT_EQ(id.value(), QString());
    id.subscribe(recorder("a"));
    EXPECT_TRUE(log.empty());
}

TEST_F(ControllerTest, FirstWriteNotifiesEvenWhenUnchanged) {
    id.subscribe(recorder("a"));
    id.set(QString());
    // The entry is the prefix with nothing after it: the written id equals the initial one, yet
    // the first write still goes out.
    EXPECT_EQ(log, std::vector<QString>{QStringLiteral("a:")});
}

TEST_F(ControllerTest, RewritingTheCurrentIdNotifiesNobody) {
    id.subscribe(recorder("a"));
    id.set(QStringLiteral("T1"));
    id.set(QStringLiteral("T1"));
    id.set(QStringLiteral("T2"));
    id.set(QStringLiteral("T2"));
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("a:T1"), QStringLiteral("a:T2")}));
    EXPECT_EQ(id.value(), QStringLiteral("T2"));
}

TEST_F(ControllerTest, NotifiesInSubscriptionOrderAndStopsAfterCancel) {
    id.subscribe(recorder("a"));
    const auto b = id.subscribe(recorder("b"));
    id.subscribe(recorder("c"));
    id.set(QStringLiteral("T1"));
    EXPECT_TRUE(id.cancel(b));
    // A used subscription id is refused without touching the other subscribers, which the count of
    // 2 at the end confirms.
    EXPECT_FALSE(id.cancel(b)) << "second cancel of the same id";
    id.set(QStringLiteral("T2"));
    EXPECT_EQ(log,
              (std::vector<QString>{QStringLiteral("a:T1"),
                                    QStringLiteral("b:T1"),
                                    QStringLiteral("c:T1"),
                                    QStringLiteral("a:T2"),
                                    QStringLiteral("c:T2")}));
    EXPECT_EQ(id.subscriberCount(), 2u);
}

TEST_F(ControllerTest, SubscriberCancelledDuringANotificationIsNotCalled) {
    // Declared before the first subscriber because that lambda captures it by reference. The real
    // id is filled in before the write, so the callback cancels the right subscription.
    Observable<QString>::SubscriptionId b = 0;
    id.subscribe([&](const QString& v) {
        log.push_back(QStringLiteral("a:") + v);
        id.cancel(b);
    });
    b = id.subscribe(recorder("b"));
    id.set(QStringLiteral("T1"));
    EXPECT_EQ(log, std::vector<QString>{QStringLiteral("a:T1")});
}

TEST_F(ControllerTest, SubscriberAddedDuringANotificationHearsOnlyLaterWrites) {
    bool added = false;
    id.subscribe([&](const QString& v) {
        log.push_back(QStringLiteral("a:") + v);
        // Without the flag the T2 notification would subscribe a second "late" recorder.
        if (!added) {
            added = true;
            id.subscribe(recorder("late"));
        }
    });
    id.set(QStringLiteral("T1"));
    id.set(QStringLiteral("T2"));
    EXPECT_EQ(log,
              (std::vector<QString>{
                  QStringLiteral("a:T1"), QStringLiteral("a:T2"), QStringLiteral("late:T2")}));
}

// A player that reacts to a new id by announcing another one: the later
// subscribers hear only the newer value, never the older one after it.
TEST_F(ControllerTest, WriteDuringANotificationSupersedesTheOuterOne) {
    id.subscribe([&](const QString& v) {
        log.push_back(QStringLiteral("a:") + v);
        if (v == QStringLiteral("T1")) {
            // The inner write runs to its end inside a's call for T1: a hears T2, then b hears T2.
            // Back in the outer notification, b is skipped for T1. The comparison with T1 also
            // ends the recursion, since T2 does not match it.
            id.set(QStringLiteral("T2"));
        }
    });
    id.subscribe(recorder("b"));
    id.set(QStringLiteral("T1"));
    EXPECT_EQ(log,
              (std::vector<QString>{
                  QStringLiteral("a:T1"), QStringLiteral("a:T2"), QStringLiteral("b:T2")}));
    EXPECT_EQ(id.value(), QStringLiteral("T2"));
}

TEST(ServiceLocatorTest, RegistersOneControllerAndLooksItUpByType) {
    ServiceLocator locator;
    EXPECT_EQ(locator.find<TunecrateController>(), nullptr);
    EXPECT_THROW(locator.get<TunecrateController>(), std::logic_error);

    TunecrateController& c = TunecrateController::createAndRegister(locator);
    EXPECT_EQ(&locator.get<TunecrateController>(), &c);
    EXPECT_EQ(c.currentlyPlayingTrackId.value(), QString());
    EXPECT_EQ(&TunecrateController::createAndRegister(locator), &c) << "never replaced";
    // A second object of a registered type is turned down with false, and the lookup below still
    // gives the first one.
    EXPECT_FALSE(locator.add(std::make_shared<TunecrateController>()));
    EXPECT_EQ(&locator.get<TunecrateController>(), &c);

    EXPECT_TRUE(locator.remove<TunecrateController>());
    EXPECT_EQ(locator.find<TunecrateController>(), nullptr);
}

TEST(ServiceLocatorTest, ProcessWideInstanceServesTheStaticAccessor) {
    TunecrateController& c = TunecrateController::createAndRegister();
    EXPECT_EQ(&TunecrateController::get(), &c);
    // The process-wide locator outlives this test, so the entry is taken out to keep later tests
    // in the same process from finding it.
    ServiceLocator::instance().remove<TunecrateController>();
}

} // namespace
} // namespace tc
