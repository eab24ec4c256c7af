// Reading the largest documents the store accepts (20,000 fields; 1 MiB
// encoded), against reading a document of one list holding as many values.
//
// Documents (each a user document of its own, in one store file):
//   flat:   20,000 fields in one map (integers, doubles, short strings);
//   nested: 100 maps of 199 fields each (20,000 fields in all);
//   1 MiB:  2,000 fields of 500-character strings (about 1.0 MB encoded);
//   list:   one field holding a list of 19,999 values of the flat document's
//           kinds (the baseline: the same values without any map to build).
//
// Figures (medians; each iteration reads the document and its baseline back
// to back, in alternating order, so the machine's load at that moment
// affects both alike):
//   1. getDocument, from the call to the answer on this thread, with the
//      store open (its field-name cache warm): milliseconds, milliseconds per
//      thousand fields (goal: under one frame, 16 ms), and the ratio against
//      the list;
//   2. the first getDocument after the store is opened again (every field
//      name read from the database once);
//   3. decoding the stored bytes alone, for the map's own share.
#include "core/store/document_codec.h"
#include "core/store/embedded_document_store.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tc {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int maxFields = 20000;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

Value scalar(int i) {
    switch (i % 3) {
    case 0:
        return Value(qint64{i} * 7919);
    case 1:
        return Value(i / 3.0);
    default:
        return Value(QStringLiteral("value %1").arg(i));
    }
}

struct Case {
    const char* name;
    QString id;
    int fields;
    ValueMap data;
};

std::vector<Case> makeCases() {
    ValueMap flat;
    flat.reserve(maxFields);
    for (int i = 0; i < maxFields; ++i) {
        flat.insert(QStringLiteral("field_%1").arg(i), scalar(i));
    }
    ValueMap nested;
    for (int m = 0; m < 100; ++m) {
        ValueMap inner;
        for (int i = 0; i < 199; ++i) {
            inner.insert(QStringLiteral("inner_%1").arg(i), scalar(m * 199 + i));
        }
        nested.insert(QStringLiteral("map_%1").arg(m), std::move(inner));
    }
    ValueMap large;
    for (int i = 0; i < 2000; ++i) {
        large.insert(QStringLiteral("text_%1").arg(i), QString(500, QChar(u'a' + i % 26)));
    }
    ValueList values;
    for (int i = 0; i < maxFields - 1; ++i) {
        values.push_back(scalar(i));
    }
    return {{"flat 20,000 fields", q("flat"), maxFields, std::move(flat)},
            {"nested 20,000 fields", q("nested"), maxFields, std::move(nested)},
            {"1 MiB, 2,000 fields", q("large"), 2000, std::move(large)},
            {"list of 19,999 values", q("list"), maxFields, {{q("items"), std::move(values)}}}};
}

// The cases in one store file; the baseline is the last case.
class Fixture {
public:
    Fixture() : m_cases(makeCases()) {
        open();
        for (const Case& c : m_cases) {
            m_uid = c.id; // each user writes their own document
            std::optional<Status> status;
            m_store->set(reference(c), c.data, &m_context, [&](Status s) { status = s; });
            spin([&] { return status.has_value(); });
            if (!*status) {
                std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(status->error().toString()));
                std::abort();
            }
        }
        m_uid = q("reader");
    }

    void open() {
        m_store.reset();
        auto store = EmbeddedDocumentStore::open(m_dir.filePath(q("large.db")),
                                                 [this] { return std::optional<QString>(m_uid); });
        if (!store) {
            std::fprintf(stderr, "%s\n", qPrintable(store.error().toString()));
            std::abort();
        }
        m_store = std::move(store).value();
    }

    const std::vector<Case>& cases() const { return m_cases; }
    const Case& baseline() const { return m_cases.back(); }

    // Reads the document through the store; milliseconds from call to answer.
    double read(const Case& c) {
        std::optional<Result<DocumentSnapshot>> result;
        const auto start = Clock::now();
        m_store->getDocument(reference(c), &m_context, [&](Result<DocumentSnapshot> r) {
            result.emplace(std::move(r));
        });
        spin([&] { return result.has_value(); });
        const double ms = milliseconds(Clock::now() - start);
        if (!*result || (*result)->data.size() != c.data.size()) {
            std::fprintf(stderr, "%s read back wrong\n", c.name);
            std::abort();
        }
        return ms;
    }

private:
    static DocumentReference reference(const Case& c) {
        return DocumentReference(QStringLiteral("users/") + c.id);
    }
    static void spin(const std::function<bool()>& done) {
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    QTemporaryDir m_dir;
    std::vector<Case> m_cases;
    QString m_uid;
    QObject m_context;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

struct Figures {
    double warm = 0;
    double warmBaseline = 0;
    double cold = 0;
    double coldBaseline = 0;
    double decode = 0;
    double decodeBaseline = 0;
};
std::map<int, Figures>& figures() {
    static std::map<int, Figures> f;
    return f;
}

// Measures one case and the baseline back to back, in alternating order.
template <typename Measure>
void alternate(benchmark::State& state, Measure measure, double& caseMedian, double& baseMedian) {
    Fixture& f = fixture();
    const Case& c = f.cases()[static_cast<size_t>(state.range(0))];
    std::vector<double> own;
    std::vector<double> base;
    bool caseFirst = true;
    for (auto _ : state) {
        if (caseFirst) {
            own.push_back(measure(c));
            base.push_back(measure(f.baseline()));
        } else {
            base.push_back(measure(f.baseline()));
            own.push_back(measure(c));
        }
        caseFirst = !caseFirst;
        state.SetIterationTime(own.back() / 1e3);
    }
    caseMedian = median(own);
    baseMedian = median(base);
    state.counters["ms"] = caseMedian;
    state.counters["ms_per_1000_fields"] = caseMedian * 1000.0 / c.fields;
    state.counters["ratio_to_list"] = caseMedian / baseMedian;
    state.SetLabel(c.name);
}

void BM_ReadWarm(benchmark::State& state) {
    Figures& out = figures()[static_cast<int>(state.range(0))];
    alternate(
        state, [](const Case& c) { return fixture().read(c); }, out.warm, out.warmBaseline);
}

void BM_ReadFirstAfterOpening(benchmark::State& state) {
    Figures& out = figures()[static_cast<int>(state.range(0))];
    alternate(
        state,
        [](const Case& c) {
            fixture().open(); // not timed: opening the file
            return fixture().read(c);
        },
        out.cold,
        out.coldBaseline);
}

// An in-memory field-name dictionary, so decoding is timed alone.
class Names final : public FieldNames {
public:
    std::optional<quint32> numberFor(const QString& name) override {
        const auto it = m_numbers.constFind(name);
        if (it != m_numbers.constEnd()) {
            return *it;
        }
        m_names.push_back(name);
        return *m_numbers.insert(name, static_cast<quint32>(m_names.size() - 1));
    }
    const QString* nameOf(quint32 number) override {
        return number < m_names.size() ? &m_names[number] : nullptr;
    }

private:
    std::vector<QString> m_names;
    QHash<QString, quint32> m_numbers;
};

void BM_DecodeOnly(benchmark::State& state) {
    Figures& out = figures()[static_cast<int>(state.range(0))];
    Names names;
    std::map<QString, QByteArray> encoded;
    for (const Case& c : fixture().cases()) {
        encoded[c.id] = encodeDocument(c.data, names).value();
    }
    alternate(
        state,
        [&](const Case& c) {
            const QByteArray& bytes = encoded[c.id];
            const auto start = Clock::now();
            auto decoded = decodeDocument(bytes, names);
            const double ms = milliseconds(Clock::now() - start);
            benchmark::DoNotOptimize(decoded);
            return ms;
        },
        out.decode,
        out.decodeBaseline);
}

constexpr int caseCount = 3; // the baseline is read alongside each

} // namespace
} // namespace tc

BENCHMARK(tc::BM_ReadWarm)
    ->DenseRange(0, tc::caseCount - 1)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(tc::BM_ReadFirstAfterOpening)
    ->DenseRange(0, tc::caseCount - 1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(tc::BM_DecodeOnly)
    ->DenseRange(0, tc::caseCount - 1)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    tc::fixture(); // written before anything is timed
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    using namespace tc;
    std::printf("\nMedians; ratios against the list of as many values, read back to back "
                "(goal: under 16 ms per 1,000 fields):\n");
    std::printf("%-22s %11s %12s %8s %11s %8s %11s %8s\n",
                "document",
                "read ms",
                "per 1,000",
                "ratio",
                "first ms",
                "ratio",
                "decode ms",
                "ratio");
    for (const auto& [index, f] : figures()) {
        const Case& c = fixture().cases()[static_cast<size_t>(index)];
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("%-22s %11.2f %12.3f %7.2fx %11.2f %7.2fx %11.2f %7.2fx\n",
                    c.name,
                    f.warm,
                    f.warm * 1000.0 / c.fields,
                    ratio(f.warm, f.warmBaseline),
                    f.cold,
                    ratio(f.cold, f.coldBaseline),
                    f.decode,
                    ratio(f.decode, f.decodeBaseline));
    }
    return 0;
}
