// The search popup against the search it waits for.
//
// Fixture: the search index of bench_search (2,000 sets, 20,000 playlists,
// 200,000 tracks; bench_search_fixture_v*.db next to the executables). When
// it is missing, bench_search is run once to build it (a few minutes).
//
// For each term (3 to 5 characters, music words and the fixture's made-up
// syllables), alternately:
// - popup: the real SearchResultsPopup of the app's QML module, opened as the
//   main screen opens it when the search field's debounce fires, in a
//   1200x800 window; timed from that call to the first frame drawn after all
//   three sections hold their answers (the popup is then closed);
// - service: the three queries the popup sends (sets, playlists, tracks;
//   LKAlgoliaManager's parameters), sent together straight to the search
//   service; timed from sending to the last answer.
// Both on the UI thread, through the same EmbeddedSearchService.
//
// Goal: the popup adds at most 16 ms (one frame at 60 Hz) to the service
// calls at p95. Run it offscreen (QT_QPA_PLATFORM=offscreen) or on a virtual
// display (scripts/on-virtual-display.sh) for real OpenGL frames.
#include "bundled_fonts.h"
#include "core/search/embedded_search_service.h"
#include "core/search/lk_algolia_manager.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

namespace tc {
namespace {

using Clock = std::chrono::steady_clock;

const QString searcher = QStringLiteral("u1");
constexpr int rounds = 3;

const char* const kTerms[] = {
    "mix",   "remix", "live",  "intro", "tour", "club", "take", "demo", "edit", "ven",
    "night", "sun",   "dre",   "mon",   "ter",  "sha",  "qui",  "sto",  "mar",  "vel",
    "tra",   "blu",   "sil",   "ver",   "hea",  "rad",  "dub",  "ses",  "acou", "ori",
    "rep",   "kar",   "lim",   "gold",  "bea",  "wave", "ring", "zon",  "pol",  "cel",
    "fun",   "kyr",   "track", "set",   "vers", "ext",  "inst", "feat", "ba"};

// The newest fixture file next to this executable; builds it with
// bench_search when there is none.
QString fixturePath() {
    const QDir dir(QCoreApplication::applicationDirPath());
    const auto find = [&] {
        QStringList files =
            dir.entryList({QStringLiteral("bench_search_fixture_v*.db")}, QDir::Files, QDir::Name);
        return files.isEmpty() ? QString() : dir.filePath(files.last());
    };
    if (QString path = find(); !path.isEmpty())
        return path;
    std::fprintf(stderr, "building the search fixture with bench_search (a few minutes)\n");
    QProcess build;
    build.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    build.start(dir.filePath(QStringLiteral("bench_search")),
                {QStringLiteral("--benchmark_filter=^$")});
    build.waitForFinished(-1);
    return find();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t i =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[i];
}

// A window as the main screen has it: the search field's place and the
// popup, opened the way the screen opens it.
const char* const kHostQml = R"(
import QtQuick
import QtQuick.Controls
import Tunecrate

Item {
    id: host
    width: 1200
    height: 800
    Item {
        id: field
        x: 25
        y: 130
        width: 250
        height: 44
    }
    Component {
        id: popupComponent
        SearchResultsPopup {}
    }
    function openPopup(term) {
        const popup = popupComponent.createObject(host, {anchorItem: field, searchTerm: term})
        popup.open()
        return popup
    }
}
)";

struct Timings {
    std::vector<double> popupMs;
    std::vector<double> serviceMs;
    // Parts of popupMs: until the popup is made and open, until the last
    // section holds its answer.
    std::vector<double> madeMs;
    std::vector<double> answeredMs;
};
Timings& timings() {
    static Timings t;
    return t;
}

class Harness {
public:
    bool start() {
        const QString path = fixturePath();
        if (path.isEmpty()) {
            std::fprintf(stderr, "no search fixture\n");
            return false;
        }
        auto service =
            EmbeddedSearchService::open(path, [] { return std::optional<QString>(searcher); });
        if (!service) {
            std::fprintf(stderr, "%s\n", qPrintable(service.error().toString()));
            return false;
        }
        m_service = std::move(service).value();
        LKAlgoliaManager::instance().setSearchService(m_service.get());
        LKAlgoliaManager::instance().setCurrentUserUid([] { return searcher; });

        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent host(&m_engine);
        host.setData(kHostQml, QUrl(QStringLiteral("qrc:/bench/Host.qml")));
        m_root.reset(qobject_cast<QQuickItem*>(host.create()));
        if (!m_root) {
            std::fprintf(stderr, "%s\n", qPrintable(host.errorString()));
            return false;
        }
        m_window.resize(1200, 800);
        m_root->setParentItem(m_window.contentItem());
        m_window.show();
        QObject::connect(&m_window, &QQuickWindow::frameSwapped, &m_window, [this] { ++m_frames; });
        return waitFor([this] { return m_frames > 0; });
    }

    ~Harness() { LKAlgoliaManager::instance().setSearchService(nullptr); }

    // From opening the popup to the first frame after all three sections
    // hold their answers.
    double popupMs(const QString& term, Timings& parts) {
        const auto start = Clock::now();
        const auto since = [&start] {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        QVariant returned;
        QMetaObject::invokeMethod(
            m_root.get(), "openPopup", Q_RETURN_ARG(QVariant, returned), Q_ARG(QVariant, term));
        auto* popup = returned.value<QObject*>();
        parts.madeMs.push_back(since());
        QObject* results = popup->property("results").value<QObject*>();
        QObject* model = results->property("results").value<QObject*>();
        waitFor([&] {
            return !model->property("isSearchingSets").toBool() &&
                   !model->property("isSearchingPlaylists").toBool() &&
                   !model->property("isSearchingTracks").toBool();
        });
        parts.answeredMs.push_back(since());
        const int framesBefore = m_frames;
        m_window.update();
        waitFor([&] { return m_frames > framesBefore; });
        const double ms = since();
        QMetaObject::invokeMethod(popup, "close");
        const QPointer<QObject> gone(popup);
        waitFor([&] { return gone.isNull(); });
        return ms;
    }

    // The three queries of the popup, sent together, to the last answer.
    double serviceMs(const QString& term) {
        const LKAlgoliaManager& manager = LKAlgoliaManager::instance();
        int answered = 0;
        const auto start = Clock::now();
        for (const char* index : {"sets", "playlists", "tracks"}) {
            m_service->search(manager.buildQuery(QString::fromLatin1(index), term),
                              &m_context,
                              [&](Result<SearchResponse>) { ++answered; });
        }
        waitFor([&] { return answered == 3; });
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

private:
    template <typename F> static bool waitFor(F done) {
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (Clock::now() > limit)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    }

    std::unique_ptr<EmbeddedSearchService> m_service;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    QObject m_context;
    int m_frames = 0;
};

Harness*& harness() {
    static Harness* h = nullptr;
    return h;
}

void BM_PopupAgainstService(benchmark::State& state) {
    Harness* h = harness();
    Timings& t = timings();
    for (auto _ : state) {
        t = {};
        for (int round = 0; round < rounds; ++round) {
            for (const char* term : kTerms) {
                const QString q = QString::fromLatin1(term);
                t.serviceMs.push_back(h->serviceMs(q));
                t.popupMs.push_back(h->popupMs(q, t));
            }
        }
    }
    const double popup95 = percentile(t.popupMs, 0.95);
    const double service95 = percentile(t.serviceMs, 0.95);
    state.counters["popup_p50_ms"] = percentile(t.popupMs, 0.50);
    state.counters["popup_p95_ms"] = popup95;
    state.counters["service_p50_ms"] = percentile(t.serviceMs, 0.50);
    state.counters["service_p95_ms"] = service95;
    state.counters["added_p95_ms"] = popup95 - service95;
    state.counters["ratio_p95"] = popup95 / service95;
}
BENCHMARK(BM_PopupAgainstService)->Iterations(1)->Unit(benchmark::kMillisecond);

void printSummary() {
    const Timings& t = timings();
    if (t.popupMs.empty())
        return;
    const double popup50 = percentile(t.popupMs, 0.50);
    const double popup95 = percentile(t.popupMs, 0.95);
    const double service50 = percentile(t.serviceMs, 0.50);
    const double service95 = percentile(t.serviceMs, 0.95);
    std::printf("\n%zu searches each (%d rounds of %zu terms)\n",
                t.popupMs.size(),
                rounds,
                std::size(kTerms));
    std::printf("                          p50 ms   p95 ms\n");
    std::printf("popup (debounce to drawn) %7.2f  %7.2f\n", popup50, popup95);
    std::printf("three service calls       %7.2f  %7.2f\n", service50, service95);
    std::printf("added by the popup        %7.2f  %7.2f   (goal at p95: <= 16 ms) %s\n",
                popup50 - service50,
                popup95 - service95,
                popup95 - service95 <= 16 ? "met" : "NOT MET");
    std::printf(
        "ratio popup / service     %7.2f  %7.2f\n", popup50 / service50, popup95 / service95);
    std::printf("popup made and open       %7.2f  %7.2f\n",
                percentile(t.madeMs, 0.50),
                percentile(t.madeMs, 0.95));
    std::printf("all sections answered     %7.2f  %7.2f\n",
                percentile(t.answeredMs, 0.50),
                percentile(t.answeredMs, 0.95));
}

} // namespace
} // namespace tc

int main(int argc, char** argv) {
    // The search client's debug lines would drown the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tc::ui::loadBundledFonts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tc::Harness harness;
    if (!harness.start())
        return 1;
    tc::harness() = &harness;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tc::printSummary();
    return 0;
}
