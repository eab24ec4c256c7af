#pragma once

#include "core/values/color.h"
#include "core/values/document_reference.h"
#include "core/values/lat_lng.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <concepts>
#include <initializer_list>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace tc {

class Value;
class ValueMap;
using ValueList = std::vector<Value>;

// An enum value kept by name, with the name of its enum type
// ("PlaylistAutoplayMode", "PLAY_TRACK_THEN_STOP"). Documents store only the
// value's name; see core/schema/enums for the typed enums.
struct EnumValue {
    QString enumType;
    QString name;
    friend bool operator==(const EnumValue&, const EnumValue&) = default;
};

// Write-only marker: the store fills in its own time when the write commits.
struct ServerTimestampValue {
    friend bool operator==(const ServerTimestampValue&, const ServerTimestampValue&) = default;
};

// One value that a document holds, or an in-memory extra.
//
// Stored kinds: null, boolean, 64-bit integer, double, string, bytes,
// timestamp (microseconds), geographic point, document reference, list, map.
// In-memory extras: colour and enum value (mapToFirestore turns them into
// strings). Write-only specials: server timestamp and array union (append the
// elements not already present); they are valid only inside set/update data.
//
// Lists and maps are shared copy-on-write, so copying a document is cheap.
// Equality is deep and strict about kinds (the integer 1 is not the double 1.0);
// doubles compare numerically, with NaN equal to NaN so that hashing agrees.
class Value {
public:
    enum class Type {
        Null,
        Boolean,
        Integer,
        Double,
        String,
        Bytes,
        Timestamp,
        GeoPoint,
        Reference,
        List,
        Map,
        Color,
        Enum,
        ServerTimestamp,
        ArrayUnion,
    };

    Value() = default;
    Value(std::nullptr_t) {}     // NOLINT(google-explicit-constructor)
    Value(bool b) : m_data(b) {} // NOLINT(google-explicit-constructor)
    template <std::integral I>
    requires(!std::same_as<I, bool>) Value(I i)
        : m_data(static_cast<qint64>(i)) {}    // NOLINT(google-explicit-constructor)
    Value(double d) : m_data(d) {}             // NOLINT(google-explicit-constructor)
    Value(QString s) : m_data(std::move(s)) {} // NOLINT(google-explicit-constructor)
    Value(const char* utf8)
        : m_data(QString::fromUtf8(utf8)) {}              // NOLINT(google-explicit-constructor)
    Value(QByteArray bytes) : m_data(std::move(bytes)) {} // NOLINT(google-explicit-constructor)
    Value(Timestamp t) : m_data(t) {}                     // NOLINT(google-explicit-constructor)
    Value(LatLng p) : m_data(p) {}                        // NOLINT(google-explicit-constructor)
    Value(DocumentReference r) : m_data(std::move(r)) {}  // NOLINT(google-explicit-constructor)
    Value(ValueList list);                                // NOLINT(google-explicit-constructor)
    Value(ValueMap map);                                  // NOLINT(google-explicit-constructor)
    Value(Color c) : m_data(c) {}                         // NOLINT(google-explicit-constructor)
    Value(EnumValue e) : m_data(std::move(e)) {}          // NOLINT(google-explicit-constructor)
    Value(ServerTimestampValue s) : m_data(s) {}          // NOLINT(google-explicit-constructor)

    static Value serverTimestamp() { return Value(ServerTimestampValue{}); }
    static Value arrayUnion(ValueList elements);
    // A list of strings (access lists and the like).
    static Value fromStringList(const QStringList& strings);

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const { return type() == Type::Integer || type() == Type::Double; }
    bool is(Type t) const { return type() == t; }

    // Typed access without conversion: a pointer to the held value when it is
    // of that kind, otherwise nullptr. T is one of bool, qint64, double,
    // QString, QByteArray, Timestamp, LatLng, DocumentReference, Color, EnumValue.
    template <typename T> const T* getIf() const { return std::get_if<T>(&m_data); }

    // Typed access that throws ConversionError naming both kinds on a mismatch.
    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const; // an integer is widened
    const QString& toString() const;
    const QByteArray& toBytes() const;
    Timestamp toTimestamp() const;
    LatLng toLatLng() const;
    const DocumentReference& toReference() const;
    Color toColor() const;
    const EnumValue& toEnum() const;
    const ValueList& toList() const;
    const ValueMap& toMap() const;
    // The elements of an array union.
    const ValueList& arrayUnionElements() const;

    // Mutable access to a held list or map (detaches a shared copy first).
    ValueList& mutableList();
    ValueMap& mutableMap();

    // The kind's name for messages: "string", "integer", "map", ...
    static QString typeName(Type type);
    QString typeName() const { return typeName(type()); }

    // The textual form, as in logs and record/structure text: null, true, 3,
    // 2.5, Drums, [a, b], {k: v}, DocumentReference(users/U1), ...
    QString debugString() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    struct ArrayUnionBox {
        std::shared_ptr<ValueList> elements;
        friend bool operator==(const ArrayUnionBox&, const ArrayUnionBox&) = default;
    };
    Value(ArrayUnionBox box) : m_data(std::move(box)) {}

    // Index order matches Type.
    std::variant<std::monostate,
                 bool,
                 qint64,
                 double,
                 QString,
                 QByteArray,
                 Timestamp,
                 LatLng,
                 DocumentReference,
                 std::shared_ptr<ValueList>,
                 std::shared_ptr<ValueMap>,
                 Color,
                 EnumValue,
                 ServerTimestampValue,
                 ArrayUnionBox>
        m_data;
};

// A string-keyed map that keeps insertion order (so a structure's map lists
// its keys in declaration order, and a decoded document its stored order).
//
// Order: iteration follows insertion; replacing a value keeps its key's
// position; removing a key keeps the order of the rest.
// Cost: find, contains, value, insert and operator[] take constant time on
// average. Up to 15 entries they scan the entries (faster than hashing at that
// size); from 16 on the map also keeps a hash index of positions, rebuilt when
// it grows (amortised constant). remove is linear (the later entries move).
// Keys are const through every iterator, so the index cannot go stale.
// Const members never modify the map, so concurrent reads of one map are safe.
// Equality ignores order.
class ValueMap {
public:
    using Entry = std::pair<const QString, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;
    using iterator = std::vector<Entry>::iterator;

    ValueMap() = default;
    ValueMap(std::initializer_list<std::pair<QString, Value>> entries);
    ValueMap(const ValueMap&) = default;
    ValueMap(ValueMap&&) noexcept = default;
    ValueMap& operator=(const ValueMap& other);
    ValueMap& operator=(ValueMap&&) noexcept = default;
    ~ValueMap() = default;

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    bool contains(const QString& key) const { return position(key, hashFor(key)) >= 0; }
    const Value* find(const QString& key) const;
    Value* find(const QString& key);
    // The value under key, or null when the key is absent.
    Value value(const QString& key) const;
    QStringList keys() const;

    // Replaces the value in place when the key exists, else appends.
    void insert(const QString& key, Value value);
    Value& operator[](const QString& key);
    bool remove(const QString& key);
    void clear();
    // Makes room for count entries (for readers that know the size up front).
    void reserve(qsizetype count);

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }

    // "{a: 1, b: x}"
    QString debugString() const;

    friend bool operator==(const ValueMap& a, const ValueMap& b);

private:
    // The hash that position and place take: 0 while the map scans.
    size_t hashFor(const QString& key) const;
    // The position of key in m_entries, or -1.
    qsizetype position(const QString& key, size_t hash) const;
    // hash: hashFor(key), computed before the entry was added.
    Value& append(const QString& key, Value value, size_t hash);
    // Re-creates m_slots for the entries (none below the scan size), with room
    // for at least `expected` entries.
    void rebuildIndex(size_t expected);
    void place(size_t at, size_t hash);
    // Frees the slot of the entry at `at`, keeping every probe run whole.
    void unplace(size_t at);

    std::vector<Entry> m_entries;
    // Open addressing with linear probing: each slot holds a position in
    // m_entries plus one, or 0 when empty. Its size is a power of two, at
    // least twice the entry count. Empty while the map scans.
    std::vector<quint32> m_slots;
};

size_t qHash(const Value& value, size_t seed = 0);
size_t qHash(const ValueMap& map, size_t seed = 0);

} // namespace tc
