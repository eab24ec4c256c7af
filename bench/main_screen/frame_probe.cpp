/*
 * Decides when a window really shows its content and measures the frames while a list scrolls.
 * Completeness is judged by walking the item tree and comparing the live lists with the rows that
 * exist for them. onFirstCompleteFrame combines such a check with the window's frame signals to
 * find the swap that puts the complete state on screen. timeScrolling moves a list one step per
 * swapped frame and returns the intervals between swaps. Direct connections may run on the render
 * thread, so what they share with the GUI thread is atomic, locked or handed over by a queued
 * call.
 */
#include "frame_probe.h"

#include "data/live_record_list.h"
#include "plan.h"

#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace main_screen_bench {

namespace {

using Clock = std::chrono::steady_clock;
using tc::ui::LiveRecordList;

// Called by name because the C++ class of ListView is not public Qt API. Gives null when the view
// has no item for that index.
QQuickItem* itemAtIndex(QQuickItem* list, int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(
        list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

// The live lists held by `root` or the items below it.
void collectLists(QQuickItem* root, QList<LiveRecordList*>& lists) {
    // The lists are plain QObjects, found among the object children, while the recursion follows
    // the visual children; the two trees differ in Qt Quick.
    for (QObject* child : root->children()) {
        if (auto* list = qobject_cast<LiveRecordList*>(child))
            lists.append(list);
    }
    for (QQuickItem* child : root->childItems())
        collectLists(child, lists);
}

// Counts `root` itself too, and does not look at visibility.
int countNamed(QQuickItem* root, const QString& prefix) {
    int count = root->objectName().startsWith(prefix) ? 1 : 0;
    for (QQuickItem* child : root->childItems())
        count += countNamed(child, prefix);
    return count;
}

// A set entry shows its playlists once its live list has its first result and
// a row exists for each playlist.
bool setEntryComplete(QQuickItem* entry) {
    // A collapsed entry shows no playlists, so there is nothing to wait for.
    if (!entry->property("expanded").toBool())
        return true;
    QList<LiveRecordList*> lists;
    collectLists(entry, lists);
    if (lists.isEmpty())
        return false;
    int playlists = 0;
    for (LiveRecordList* list : lists) {
        if (!list->loaded())
            return false;
        playlists += list->count();
    }
    // The counts of all lists are added up: lists of 3 and 2 playlists need at least 5 rows.
    return countNamed(entry, QStringLiteral("playlistRow_")) >= playlists;
}

// A ListView over a LiveRecordList is complete when the model has its first
// result, the view has taken all its rows, and a complete row exists for every
// position from the top of the view to its bottom (or the last row).
bool listComplete(QQuickItem* list, const std::function<bool(QQuickItem*)>& rowComplete) {
    // An empty model that has loaded is complete, as the loop below then has nothing to check.
    auto* model = qobject_cast<LiveRecordList*>(list->property("model").value<QObject*>());
    if (!model || !model->loaded() || list->property("count").toInt() != model->count())
        return false;
    const double top = list->property("contentY").toDouble();
    const double bottom = top + list->height();
    // With contentY 100, height 400 and rows of 40, rows 0 and 1 end by 80 and are skipped, row 2
    // ends at 120 and is the first one checked, and row 12 ends at 520, past the bottom at 500,
    // and stops the loop.
    for (int i = 0; i < model->count(); ++i) {
        QQuickItem* row = itemAtIndex(list, i);
        if (!row)
            return false;
        if (row->y() + row->height() <= top)
            continue;
        if (!rowComplete(row))
            return false;
        if (row->y() + row->height() >= bottom)
            break;
    }
    return true;
}

} // namespace

// Searches depth first and returns the first match. A hidden item cuts off its whole subtree, so a
// match inside it is not found.
QQuickItem* findVisible(QQuickItem* root, const QString& objectName) {
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findVisible(child, objectName))
            return found;
    }
    return nullptr;
}

bool mainScreenComplete(QQuickWindow* window) {
    QQuickItem* root = window->contentItem();
    // The splash must be gone as well, since the main widget may already be visible beneath it.
    if (findVisible(root, QStringLiteral("splash")) ||
        !findVisible(root, QStringLiteral("tunecrateWidget")))
        return false;
    QQuickItem* sidebar = findVisible(root, QStringLiteral("setAndPlaylistSidebarMenu"));
    QQuickItem* tracks = findVisible(root, QStringLiteral("trackList"));
    return sidebar && tracks && listComplete(sidebar, setEntryComplete) &&
           listComplete(tracks, [](QQuickItem*) { return true; });
}

void onFirstCompleteFrame(QQuickWindow* window,
                          std::function<bool()> complete,
                          std::function<void()> atSwap,
                          std::function<void()> then) {
    // The flags advance in order: seen, inFrame, done. The connected lambdas share ownership of
    // the Watch, which keeps it alive after onFirstCompleteFrame returns.
    struct Watch {
        std::function<bool()> complete;
        std::function<void()> atSwap;
        std::function<void()> then;
        std::atomic<bool> seen{false};    // complete() held after a polish
        std::atomic<bool> inFrame{false}; // a frame synchronised since then
        std::atomic<bool> done{false};
        QList<QMetaObject::Connection> connections;
        QTimer fallback;
    };
    auto watch = std::make_shared<Watch>();
    watch->complete = std::move(complete);
    watch->atSwap = std::move(atSwap);
    watch->then = std::move(then);

    // afterAnimating follows the polish of the items, on the GUI thread,
    // before the frame is synchronised.
    watch->connections << QObject::connect(window, &QQuickWindow::afterAnimating, window, [watch] {
        if (!watch->seen && watch->complete())
            watch->seen = true;
    });
    // During synchronisation the GUI thread waits: this frame carries the state.
    watch->connections << QObject::connect(
        window,
        &QQuickWindow::afterSynchronizing,
        window,
        [watch] {
            // Without this step, the swap of an earlier frame still being rendered when `seen` was
            // set would be taken for the complete one.
            if (watch->seen)
                watch->inFrame = true;
        },
        Qt::DirectConnection);
    watch->connections << QObject::connect(
        window,
        &QQuickWindow::frameSwapped,
        window,
        [watch, window] {
            // More frames may be swapped before the queued call below disconnects; exchange lets
            // only the first through.
            if (!watch->inFrame || watch->done.exchange(true))
                return;
            // Runs on the thread that emits frameSwapped, possibly the render thread, so atSwap
            // must not touch items. `then` is queued and runs on the GUI thread.
            watch->atSwap();
            QMetaObject::invokeMethod(
                window,
                [watch] {
                    // Disconnecting also releases the references to the Watch held by its own
                    // connections, which would otherwise keep it alive.
                    for (const auto& c : std::as_const(watch->connections))
                        QObject::disconnect(c);
                    watch->fallback.stop();
                    watch->then();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // A completion that changes nothing on screen would schedule no frame.
    watch->fallback.setInterval(50);
    watch->connections << QObject::connect(
        &watch->fallback, &QTimer::timeout, window, [watch, window] {
            if (!watch->seen && watch->complete()) {
                watch->seen = true;
                // Setting `seen` is not enough: the requested frame has to pass through
                // synchronisation and swap before the callbacks run.
                window->update();
            }
        });
    watch->fallback.start();
}

std::vector<double> timeScrolling(QQuickWindow* window, QQuickItem* list) {
    // Shared because advance calls can still be queued when timeScrolling returns; they then find
    // `finished` set and do nothing.
    struct Run {
        std::mutex mutex;
        std::vector<Clock::time_point> swaps; // guarded by mutex
        QEventLoop loop;
        bool finished = false; // GUI thread only
    };
    auto run = std::make_shared<Run>();
    // One more swap than intervals: with 10 warm-up and 100 timed frames, 111 swaps are wanted.
    const size_t wanted = static_cast<size_t>(kWarmUpFrames + kTimedFrames) + 1;
    run->swaps.reserve(wanted);

    const auto advance = [run, list, wanted] {
        if (run->finished)
            return;
        size_t swapped = 0;
        {
            std::lock_guard lock(run->mutex);
            swapped = run->swaps.size();
        }
        // Each step moves by a fixed distance whatever time has passed, so a slow frame lengthens
        // an interval but skips no content.
        const double y = list->property("contentY").toDouble() + kScrollStep;
        // The largest contentY that still fills the view: origin 0, content 40000 and height 800
        // give 39200. originY is included because a ListView may place its first row elsewhere
        // than at 0.
        const double end = list->property("originY").toDouble() +
                           list->property("contentHeight").toDouble() - list->height();
        if (swapped >= wanted || y > end) {
            run->finished = true;
            run->loop.quit();
            return;
        }
        // The move makes the window draw again, and the swap of that frame queues the next
        // advance, so the run drives itself.
        list->setProperty("contentY", y);
    };
    const auto swapped = QObject::connect(
        window,
        &QQuickWindow::frameSwapped,
        window,
        [run, window, advance] {
            {
                std::lock_guard lock(run->mutex);
                // The time is taken directly at the swap; a queued call would add the delay of the
                // GUI thread.
                run->swaps.push_back(Clock::now());
            }
            QMetaObject::invokeMethod(window, advance, Qt::QueuedConnection);
        },
        Qt::DirectConnection);

    // Ends the run when frames stop coming.
    QTimer stall;
    stall.setInterval(10'000);
    size_t lastSeen = 0;
    QObject::connect(&stall, &QTimer::timeout, [&] {
        std::lock_guard lock(run->mutex);
        // No new swap for a whole period. Clearing the times makes the result empty, so that a
        // stalled run is not mistaken for a short one.
        if (run->swaps.size() == lastSeen) {
            run->swaps.clear();
            run->finished = true;
            run->loop.quit();
        }
        lastSeen = run->swaps.size();
    });
    stall.start();
    advance();
    // The first advance may already have finished the run on a list too short to scroll. Its
    // quit() came before exec() and would not end a loop started now.
    if (!run->finished)
        run->loop.exec();
    run->finished = true;
    QObject::disconnect(swapped);

    std::lock_guard lock(run->mutex);
    std::vector<double> intervals;
    // Starts with the first interval after the warm-up: with 10 warm-up frames that is swaps[11] -
    // swaps[10]. A run cut short by the end of the list gives fewer values, or none if it never
    // got past the warm-up.
    for (size_t i = static_cast<size_t>(kWarmUpFrames) + 1; i < run->swaps.size(); ++i) {
        intervals.push_back(
            std::chrono::duration<double, std::milli>(run->swaps[i] - run->swaps[i - 1]).count());
    }
    return intervals;
}

} // namespace main_screen_bench
