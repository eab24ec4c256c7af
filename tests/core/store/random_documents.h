#pragma once

// Random documents for round-trip tests, and an in-memory model of what a
// document store must hold and answer after writing them. Header-only, so
// that the search tests can use the same documents.

#include "core/values/value.h"
#include "value_printers.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace tc::testing::roundtrip {

// Top-level fields the generator sets itself (names, owners, readers, links).
inline bool isFixedField(const QString& key) {
    static const QStringList fixed{QStringLiteral("owner_ref"),
                                   QStringLiteral("read_allowed"),
                                   QStringLiteral("write_allowed"),
                                   QStringLiteral("is_deleted"),
                                   QStringLiteral("set_name"),
                                   QStringLiteral("playlist_name"),
                                   QStringLiteral("track_name"),
                                   QStringLiteral("set_ref"),
                                   QStringLiteral("playlist_ref"),
                                   QStringLiteral("order"),
                                   QStringLiteral("updated_by"),
                                   QStringLiteral("deleted_by"),
                                   QStringLiteral("date")};
    return fixed.contains(key);
}

// Draws everything from one seed, so a failure is reproduced by its seed.
//
// Documents stay well inside what a store accepts: maps nest at most
// maxMapDepth deep (a list of maps adds one level), field counts follow the
// budget given, strings are valid Unicode, keys are non-empty and hold no ".".
class DocumentGenerator {
public:
    static constexpr int maxMapDepth = 8;

    explicit DocumentGenerator(quint32 seed) : m_random(seed) {}

    int below(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T> const T& pick(const std::vector<T>& from) {
        return from[static_cast<size_t>(below(static_cast<int>(from.size())))];
    }

    // A field name of one to three pieces: Latin, accented, combining marks,
    // CJK, right-to-left, astral (emoji), blanks and punctuation other than ".".
    QString key() {
        static const std::vector<QString> pieces{
            QStringLiteral("a"),
            QStringLiteral("name"),
            QStringLiteral("B"),
            QStringLiteral("_x"),
            QStringLiteral("é"),
            QStringLiteral("e\u0301"),
            QStringLiteral("ß"),
            QStringLiteral("名前"),
            QStringLiteral("שם"),
            QString::fromUcs4(U"\U0001F3B5"),
            QStringLiteral(" "),
            QStringLiteral("-"),
            QStringLiteral("$"),
            QStringLiteral("0"),
            QStringLiteral("9"),
        };
        QString out;
        const int n = 1 + below(3);
        for (int i = 0; i < n; ++i) {
            out += pick(pieces);
        }
        return out;
    }

    QString text(int maxPieces = 6) {
        static const std::vector<QString> pieces{
            QStringLiteral("mix"),
            QStringLiteral("Set"),
            QStringLiteral(" "),
            QStringLiteral("Café"),
            QStringLiteral("ÆØÅ"),
            QStringLiteral("東京"),
            QString::fromUcs4(U"\U0001F525"),
            QStringLiteral("\n"),
            QStringLiteral("\"'`\\"),
            QStringLiteral("%_*"),
            QStringLiteral("a.b/c"),
            QString(QChar(u'\0')),
        };
        QString out;
        const int n = below(maxPieces + 1);
        for (int i = 0; i < n; ++i) {
            out += pick(pieces);
        }
        return out;
    }

    // A name for the search index: one to three plain words.
    QString name() {
        static const std::vector<QString> words{QStringLiteral("Mix"),
                                                QStringLiteral("Remix"),
                                                QStringLiteral("Set"),
                                                QStringLiteral("Café"),
                                                QStringLiteral("Live"),
                                                QStringLiteral("東京"),
                                                QStringLiteral("Night"),
                                                QStringLiteral("Drums")};
        QString out = pick(words);
        for (int i = below(3); i > 0; --i) {
            out += QLatin1Char(' ') + pick(words);
        }
        return out;
    }

    Value scalar() {
        switch (below(10)) {
        case 0:
            return Value();
        case 1:
            return Value(chance(50));
        case 2: {
            static const std::vector<qint64> integers{0,
                                                      1,
                                                      -1,
                                                      127,
                                                      128,
                                                      -300000,
                                                      std::numeric_limits<qint64>::max(),
                                                      std::numeric_limits<qint64>::min()};
            return chance(50) ? Value(pick(integers))
                              : Value(static_cast<qint64>(m_random()) - 0x7fffffff);
        }
        case 3: {
            static const std::vector<double> doubles{0.0,
                                                     -0.0,
                                                     1.5,
                                                     -2.25,
                                                     1e300,
                                                     5e-324,
                                                     std::numeric_limits<double>::infinity(),
                                                     std::nan("")};
            return chance(50) ? Value(pick(doubles)) : Value(double(m_random()) / 7.0);
        }
        case 4:
            return Value(text());
        case 5: {
            QByteArray bytes;
            for (int i = below(12); i > 0; --i) {
                bytes.append(static_cast<char>(below(256)));
            }
            return Value(bytes);
        }
        case 6:
            // Years 1 to 9999, in microseconds.
            return Value(Timestamp::fromMicroseconds(
                -62'135'596'800'000'000LL + static_cast<qint64>(m_random()) * 1'000'000 * 73 +
                below(1'000'000)));
        case 7:
            return Value(LatLng(below(18001) / 100.0 - 90.0, below(36001) / 100.0 - 180.0));
        case 8:
            return Value(DocumentReference(
                chance(50) ? QStringLiteral("users/u") + QString::number(below(5))
                           : QStringLiteral("tracks/t%1/markers/m%2").arg(below(9)).arg(below(9))));
        default:
            return Value(text(1));
        }
    }

    // A value of up to `budget` fields (decremented by what it uses). depth
    // counts the maps and lists around the value.
    Value value(int depth, int& budget) {
        const int roll = below(10);
        if (roll < 2 && depth < maxMapDepth && budget > 0) {
            return Value(map(depth + 1, budget, 1 + below(6)));
        }
        if (roll < 4 && depth < maxMapDepth) {
            ValueList list;
            const bool ofMaps = chance(40);
            for (int i = below(5); i > 0 && budget > 0; --i) {
                list.push_back(ofMaps ? Value(map(depth + 2, budget, 1 + below(4))) : scalar());
            }
            return Value(std::move(list));
        }
        return scalar();
    }

    // A map of up to `width` fields with values of their own.
    ValueMap map(int depth, int& budget, int width) {
        ValueMap out;
        for (int i = 0; i < width && budget > 0; ++i) {
            const QString k = key();
            --budget;
            out.insert(k, value(depth, budget));
        }
        return out;
    }

    // Extra top-level fields for a document, none of them a fixed field.
    void addFields(ValueMap& data, int budget) {
        while (budget > 0) {
            const QString k = key();
            if (isFixedField(k)) {
                continue;
            }
            --budget;
            data.insert(k, value(1, budget));
        }
    }

private:
    std::mt19937 m_random;
};

// Store value equivalence as the filters use it: numbers compare numerically
// across integers and doubles (NaN only equals NaN), lists element by
// element, maps key by key; everything else by kind and value.
inline bool equivalent(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        const auto* ai = a.getIf<qint64>();
        const auto* bi = b.getIf<qint64>();
        if (ai && bi) {
            return *ai == *bi;
        }
        const long double x = ai ? static_cast<long double>(*ai) : a.toDouble();
        const long double y = bi ? static_cast<long double>(*bi) : b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is(Value::Type::List)) {
        const ValueList& x = a.toList();
        const ValueList& y = b.toList();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), equivalent);
    }
    if (a.is(Value::Type::Map)) {
        const ValueMap& x = a.toMap();
        const ValueMap& y = b.toMap();
        if (x.size() != y.size()) {
            return false;
        }
        for (const auto& [key, value] : x) {
            const Value* other = y.find(key);
            if (!other || !equivalent(value, *other)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

// The value at a dotted path through maps, or nullptr.
inline const Value* lookup(const ValueMap& data, const QString& path) {
    const ValueMap* map = &data;
    const QStringList segments = path.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Value* v = map->find(segments[i]);
        if (!v || i == segments.size() - 1) {
            return v;
        }
        if (!v->is(Value::Type::Map)) {
            return nullptr;
        }
        map = &v->toMap();
    }
    return nullptr;
}

// Sets the value at a dotted path, making maps of what is missing or is not
// a map on the way (as an update does).
inline void assign(ValueMap& data, const QStringList& segments, qsizetype at, const Value& value) {
    if (at == segments.size() - 1) {
        data.insert(segments[at], value);
        return;
    }
    Value* child = data.find(segments[at]);
    if (!child || !child->is(Value::Type::Map)) {
        data.insert(segments[at], ValueMap());
        child = data.find(segments[at]);
    }
    assign(child->mutableMap(), segments, at + 1, value);
}

// The dotted paths of every field reachable through maps (not lists).
inline void collectPaths(const ValueMap& data, const QString& prefix, QStringList& out) {
    for (const auto& [key, value] : data) {
        const QString path = prefix.isEmpty() ? key : prefix + QLatin1Char('.') + key;
        out << path;
        if (value.is(Value::Type::Map)) {
            collectPaths(value.toMap(), path, out);
        }
    }
}

// Code point order (the order of UTF-8 bytes), as the store orders strings.
inline bool codePointLess(const QString& a, const QString& b) {
    return a.toUtf8() < b.toUtf8();
}

// What the store must hold: every document's data by path, in path order.
struct Model {
    std::map<QString, ValueMap> documents;

    void set(const QString& path, const ValueMap& data) { documents[path] = data; }
    void update(const QString& path, const ValueMap& changes) {
        ValueMap& data = documents.at(path);
        for (const auto& [key, value] : changes) {
            assign(data, key.split(QLatin1Char('.')), 0, value);
        }
    }

    // The paths of the collection's documents that pass `keep`, ordered by
    // the value under orderField (documents without it left out; numbers
    // numerically, strings by code point; ties by id), or by id without one.
    template <typename Keep>
    QStringList query(const QString& collection, Keep keep, const QString& orderField = {}) const {
        struct Row {
            QString path;
            const Value* order;
        };
        std::vector<Row> rows;
        for (const auto& [path, data] : documents) {
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            if (path.left(slash) != collection || !keep(data)) {
                continue;
            }
            const Value* order = orderField.isEmpty() ? nullptr : data.find(orderField);
            if (!orderField.isEmpty() && !order) {
                continue;
            }
            rows.push_back({path, order});
        }
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            if (a.order && b.order && !equivalent(*a.order, *b.order)) {
                if (a.order->isNumber()) {
                    return a.order->toDouble() < b.order->toDouble();
                }
                return codePointLess(a.order->toString(), b.order->toString());
            }
            return codePointLess(a.path, b.path);
        });
        QStringList out;
        for (const Row& row : rows) {
            out << row.path;
        }
        return out;
    }
};

inline bool listHolds(const ValueMap& data, const QString& field, const Value& element) {
    const Value* list = data.find(field);
    if (!list || !list->is(Value::Type::List)) {
        return false;
    }
    return std::any_of(list->toList().begin(), list->toList().end(), [&](const Value& v) {
        return equivalent(v, element);
    });
}

inline bool fieldIs(const ValueMap& data, const QString& path, const Value& wanted) {
    const Value* v = lookup(data, path);
    return v && equivalent(*v, wanted);
}

} // namespace tc::testing::roundtrip
