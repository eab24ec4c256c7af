// ValueMap against a model of insertion order: the same answers and the
// same order, below and above the size from which the map keeps its hash
// index.
#include "core/values/value.h"

#include <QHash>

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace tc {
namespace {

// The reference: insertion order as a list of keys, values in a hash.
class OrderedModel {
public:
    const Value* find(const QString& key) const {
        const auto it = m_values.constFind(key);
        return it == m_values.constEnd() ? nullptr : &*it;
    }
    void insert(const QString& key, const Value& value) {
        if (!m_values.contains(key)) {
            m_order << key;
        }
        m_values.insert(key, value);
    }
    bool remove(const QString& key) {
        if (!m_values.remove(key)) {
            return false;
        }
        m_order.removeOne(key);
        return true;
    }
    const QStringList& keys() const { return m_order; }
    size_t size() const { return static_cast<size_t>(m_order.size()); }
    const QString& keyAt(size_t i) const { return m_order.at(static_cast<qsizetype>(i)); }

private:
    QStringList m_order;
    QHash<QString, Value> m_values;
};

QString keyFor(int n) {
    // Plain, accented and astral keys, and keys that are prefixes of others.
    static const QString pieces[] = {QStringLiteral("k"),
                                     QStringLiteral("é"),
                                     QString::fromUcs4(U"\U0001F3B5"),
                                     QStringLiteral("名")};
    return pieces[n % 4] + QString::number(n / 4);
}

void expectSame(const ValueMap& map, const OrderedModel& model, int keySpace) {
    ASSERT_EQ(static_cast<size_t>(map.size()), model.size());
    EXPECT_EQ(map.keys(), model.keys());
    for (int n = 0; n < keySpace; ++n) {
        const QString key = keyFor(n);
        const Value* expected = model.find(key);
        const Value* found = map.find(key);
        ASSERT_EQ(found != nullptr, expected != nullptr) << key.toStdString();
        if (expected) {
            EXPECT_EQ(*found, *expected) << key.toStdString();
        }
        EXPECT_EQ(map.contains(key), expected != nullptr);
    }
}

class ValueMapAgainstModel : public ::testing::TestWithParam<int> {};

TEST_P(ValueMapAgainstModel, AnswersAndOrdersAsTheModel) {
    const int entries = GetParam();
    const int keySpace = entries + entries / 2 + 1;
    std::mt19937 random(static_cast<unsigned>(entries));
    ValueMap map;
    OrderedModel model;

    // Grow through every size up to `entries` (crossing the index threshold).
    for (int i = 0; static_cast<int>(model.size()) < entries; ++i) {
        const QString key = keyFor(static_cast<int>(random() % static_cast<unsigned>(keySpace)));
        if (i % 3 == 0) {
            map[key] = Value(i);
            model.insert(key, Value(i));
        } else {
            map.insert(key, Value(QString::number(i)));
            model.insert(key, Value(QString::number(i)));
        }
    }
    expectSame(map, model, keySpace);

    // A copy is independent, and assigning one over a map of another size
    // leaves lookups right in both.
    ValueMap copy;
    copy.insert(QStringLiteral("only"), 1);
    copy = map;
    copy.insert(QStringLiteral("extra"), true);
    expectSame(map, model, keySpace);
    EXPECT_EQ(copy.size(), map.size() + 1);
    EXPECT_EQ(copy.value(QStringLiteral("extra")), Value(true));

    // Remove some (half of a small map; removal is linear, so fewer of a big
    // one), then replace and re-add: order is insertion order, a replaced
    // value keeps its place, a re-added key goes last.
    const int removeStep = entries > 500 ? 37 : 2;
    for (int n = 0; n < keySpace; n += removeStep) {
        EXPECT_EQ(map.remove(keyFor(n)), model.remove(keyFor(n)));
    }
    expectSame(map, model, keySpace);
    for (int n = 0; n < keySpace; n += 3) {
        map.insert(keyFor(n), Value(-n));
        model.insert(keyFor(n), Value(-n));
    }
    expectSame(map, model, keySpace);

    // Equality ignores order; hashing agrees.
    ValueMap reversed;
    for (size_t i = model.size(); i-- > 0;) {
        reversed.insert(model.keyAt(i), *model.find(model.keyAt(i)));
    }
    EXPECT_EQ(reversed, map);
    EXPECT_EQ(qHash(reversed), qHash(map));
    if (!map.isEmpty()) {
        reversed.insert(model.keyAt(0), Value(QStringLiteral("changed")));
        EXPECT_NE(reversed, map);
    }

    map.clear();
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.find(keyFor(0)), nullptr);
    map.insert(keyFor(0), 1);
    EXPECT_EQ(map.keys(), QStringList{keyFor(0)});
}

INSTANTIATE_TEST_SUITE_P(Sizes,
                         ValueMapAgainstModel,
                         ::testing::Values(0, 1, 15, 16, 17, 33, 200, 3000),
                         [](const auto& row) { return "Entries" + std::to_string(row.param); });

TEST(ValueMap, ReserveBeforeFillingKeepsOrderAndLookups) {
    ValueMap map;
    map.insert(QStringLiteral("first"), 0);
    map.reserve(1000);
    for (int i = 1; i < 1000; ++i) {
        map.insert(keyFor(i), i);
    }
    ASSERT_EQ(map.size(), 1000);
    EXPECT_EQ(map.keys().front(), QStringLiteral("first"));
    EXPECT_EQ(map.keys().back(), keyFor(999));
    EXPECT_EQ(map.value(keyFor(500)), Value(500));
    EXPECT_EQ(map.value(QStringLiteral("first")), Value(0));
}

TEST(ValueMap, ValuesChangeThroughIteratorsWithoutLosingLookups) {
    ValueMap map;
    for (int i = 0; i < 40; ++i) {
        map.insert(keyFor(i), i);
    }
    for (auto& [key, value] : map) {
        value = Value(key);
    }
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(map.value(keyFor(i)), Value(keyFor(i)));
    }
}

} // namespace
} // namespace tc
