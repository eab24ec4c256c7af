/*
 * Implements a tagged value and the insertion-ordered map that values can nest in. The typed
 * readers throw ConversionError on a mismatch; lists and maps sit behind shared pointers, and
 * mutableList and mutableMap split a shared one before handing it out for writing. ValueMap keeps
 * its entries in a vector and, once 16 are held or reserved, adds a hash table, m_slots, that
 * holds positions in that vector. Lookups go through position, and each change must keep table and
 * vector in step through place, unplace and rebuildIndex.
 */
#include "core/values/value.h"

#include "core/values/error.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cmath>

namespace tc {

Value::Value(ValueList list) : m_data(std::make_shared<ValueList>(std::move(list))) {}

Value::Value(ValueMap map) : m_data(std::make_shared<ValueMap>(std::move(map))) {}

// The box sets this apart from a plain list, which is stored as the same kind of shared pointer.
Value Value::arrayUnion(ValueList elements) {
    return Value(ArrayUnionBox{std::make_shared<ValueList>(std::move(elements))});
}

Value Value::fromStringList(const QStringList& strings) {
    ValueList list;
    list.reserve(static_cast<size_t>(strings.size()));
    for (const QString& s : strings) {
        list.emplace_back(s);
    }
    return Value(std::move(list));
}

QString Value::typeName(Type type) {
    switch (type) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Boolean:
        return QStringLiteral("boolean");
    case Type::Integer:
        return QStringLiteral("integer");
    case Type::Double:
        return QStringLiteral("double");
    case Type::String:
        return QStringLiteral("string");
    case Type::Bytes:
        return QStringLiteral("bytes");
    case Type::Timestamp:
        return QStringLiteral("timestamp");
    case Type::GeoPoint:
        return QStringLiteral("geographic point");
    case Type::Reference:
        return QStringLiteral("document reference");
    case Type::List:
        return QStringLiteral("list");
    case Type::Map:
        return QStringLiteral("map");
    case Type::Color:
        return QStringLiteral("colour");
    case Type::Enum:
        return QStringLiteral("enum value");
    case Type::ServerTimestamp:
        return QStringLiteral("server timestamp");
    case Type::ArrayUnion:
        return QStringLiteral("array union");
    }
    return QStringLiteral("unknown");
}

namespace {

// Being noreturn, this lets need end without a return statement.
[[noreturn]] void mismatch(const Value& v, Value::Type wanted) {
    throw ConversionError(QStringLiteral("Expected a %1 but found a %2 (%3).")
                              .arg(Value::typeName(wanted), v.typeName(), v.debugString()));
}

// The lookup goes by T alone and `wanted` only words the error, so the two must match. Lists and
// maps are asked for as shared pointers because that is their stored form.
template <typename T> const T& need(const Value& v, Value::Type wanted) {
    if (const T* p = v.getIf<T>()) {
        return *p;
    }
    mismatch(v, wanted);
}

} // namespace

bool Value::toBool() const {
    return need<bool>(*this, Type::Boolean);
}
qint64 Value::toInteger() const {
    return need<qint64>(*this, Type::Integer);
}
// Unlike the other readers this one converts: the integer 3 reads as 3.0, while toInteger refuses
// a double. Integers beyond 2^53 may lose their low digits.
double Value::toDouble() const {
    if (const auto* i = getIf<qint64>()) {
        return static_cast<double>(*i);
    }
    return need<double>(*this, Type::Double);
}
const QString& Value::toString() const {
    return need<QString>(*this, Type::String);
}
const QByteArray& Value::toBytes() const {
    return need<QByteArray>(*this, Type::Bytes);
}
Timestamp Value::toTimestamp() const {
    return need<Timestamp>(*this, Type::Timestamp);
}
LatLng Value::toLatLng() const {
    return need<LatLng>(*this, Type::GeoPoint);
}
const DocumentReference& Value::toReference() const {
    return need<DocumentReference>(*this, Type::Reference);
}
Color Value::toColor() const {
    return need<Color>(*this, Type::Color);
}
const EnumValue& Value::toEnum() const {
    return need<EnumValue>(*this, Type::Enum);
}

// The reference points into the shared container and is good only while some value still holds it.
const ValueList& Value::toList() const {
    return *need<std::shared_ptr<ValueList>>(*this, Type::List);
}
const ValueMap& Value::toMap() const {
    return *need<std::shared_ptr<ValueMap>>(*this, Type::Map);
}

const ValueList& Value::arrayUnionElements() const {
    return *need<ArrayUnionBox>(*this, Type::ArrayUnion).elements;
}

// Copies the list first when another owner shares it, so that a write does not show there. Use the
// reference at once: if the list becomes shared later, writes through an old reference reach both
// owners. The value must be a list; otherwise std::get throws std::bad_variant_access, not
// ConversionError.
ValueList& Value::mutableList() {
    auto& ptr = std::get<std::shared_ptr<ValueList>>(m_data);
    if (ptr.use_count() > 1) {
        ptr = std::make_shared<ValueList>(*ptr);
    }
    return *ptr;
}

// The same split as in mutableList, with the same precondition: the value must already be a map.
ValueMap& Value::mutableMap() {
    auto& ptr = std::get<std::shared_ptr<ValueMap>>(m_data);
    if (ptr.use_count() > 1) {
        ptr = std::make_shared<ValueMap>(*ptr);
    }
    return *ptr;
}

namespace {

QString listString(const ValueList& list) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(list.size()));
    for (const Value& v : list) {
        parts << v.debugString();
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// NaN counts as equal to NaN, unlike in plain C++, so that equality stays reflexive for values
// that hold one.
bool sameDouble(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

QString Value::debugString() const {
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Boolean:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Integer:
        return QString::number(toInteger());
    case Type::Double: {
        const double d = std::get<double>(m_data);
        // Whole numbers get one decimal so that a double can be told from an integer: 3.0 prints
        // as 3.0, the integer 3 as 3.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15) {
            return QString::number(d, 'f', 1);
        }
        // 17 significant digits identify a double exactly, at the price of longer text: 0.1 prints
        // as 0.10000000000000001.
        return QString::number(d, 'g', 17);
    }
    case Type::String:
        return toString();
    case Type::Bytes:
        return QStringLiteral("Bytes(%1)").arg(QString::fromLatin1(toBytes().toBase64()));
    case Type::Timestamp:
        return QStringLiteral("Timestamp(%1)").arg(toTimestamp().toIsoString());
    case Type::GeoPoint:
        return toLatLng().toString();
    case Type::Reference:
        return QStringLiteral("DocumentReference(%1)").arg(toReference().path());
    case Type::List:
        return listString(toList());
    case Type::Map:
        return toMap().debugString();
    case Type::Color:
        return QStringLiteral("Color(%1)").arg(toColor().toCssString());
    case Type::Enum:
        return toEnum().name;
    case Type::ServerTimestamp:
        return QStringLiteral("FieldValue.serverTimestamp()");
    case Type::ArrayUnion:
        return QStringLiteral("FieldValue.arrayUnion(%1)").arg(listString(arrayUnionElements()));
    }
    return {};
}

bool operator==(const Value& a, const Value& b) {
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
    case Value::Type::Double:
        return sameDouble(std::get<double>(a.m_data), std::get<double>(b.m_data));
    // Comparing the variants would compare shared pointers by address, so containers are compared
    // by content.
    case Value::Type::List:
        return a.toList() == b.toList();
    case Value::Type::Map:
        return a.toMap() == b.toMap();
    case Value::Type::ArrayUnion:
        return a.arrayUnionElements() == b.arrayUnionElements();
    default:
        return a.m_data == b.m_data;
    }
}

// Must agree with operator==: values that are equal need equal hashes. The type is mixed in
// because values of different types are never equal.
size_t qHash(const Value& value, size_t seed) {
    const auto kind = static_cast<size_t>(value.type());
    switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::ServerTimestamp:
        // These two carry no data, so the type alone tells them apart.
        return ::qHash(kind, seed);
    case Value::Type::Boolean:
        return qHashMulti(seed, kind, value.toBool());
    case Value::Type::Integer:
        return qHashMulti(seed, kind, value.toInteger());
    case Value::Type::Double: {
        const double d = value.toDouble();
        // NaN has many bit patterns, all equal under sameDouble, so they share one constant.
        return std::isnan(d) ? qHashMulti(seed, kind, -1) : qHashMulti(seed, kind, d);
    }
    case Value::Type::String:
        return qHashMulti(seed, kind, value.toString());
    case Value::Type::Bytes:
        return qHashMulti(seed, kind, value.toBytes());
    case Value::Type::Timestamp:
        return qHashMulti(seed, kind, value.toTimestamp());
    case Value::Type::GeoPoint:
        return qHashMulti(seed, kind, value.toLatLng());
    case Value::Type::Reference:
        return qHashMulti(seed, kind, value.toReference());
    case Value::Type::List:
        // Element order counts here, as it does in list equality.
        return qHashRange(value.toList().begin(), value.toList().end(), qHash(kind, seed));
    case Value::Type::Map:
        return qHash(value.toMap(), qHash(kind, seed));
    case Value::Type::Color:
        return qHashMulti(seed, kind, value.toColor());
    case Value::Type::Enum:
        return qHashMulti(seed, kind, value.toEnum().enumType, value.toEnum().name);
    case Value::Type::ArrayUnion:
        return qHashRange(value.arrayUnionElements().begin(),
                          value.arrayUnionElements().end(),
                          qHash(kind, seed));
    }
    return seed;
}

namespace {

// Maps smaller than this scan their entries instead of keeping an index.
constexpr size_t indexedFrom = 16;

// A key must hash the same when it is filed and when it is looked up, so the code that touches the
// table takes its hashes from here.
size_t hashOf(const QString& key) {
    return qHash(key, QHashSeed::globalSeed());
}

} // namespace

// Entries go through insert, so a repeated key keeps its first place and takes its last value.
ValueMap::ValueMap(std::initializer_list<std::pair<QString, Value>> entries) {
    reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& [key, value] : entries) {
        insert(key, value);
    }
}

// The copy is finished before the old entries go, so `other` may even be a map nested inside this
// one. Entries cannot be assigned one by one, because their keys are const.
ValueMap& ValueMap::operator=(const ValueMap& other) {
    if (this != &other) {
        ValueMap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// A map without a table gets 0 and saves the hashing. That 0 never reaches a slot: position
// ignores it, and append either adds no slot or rebuilds with fresh hashes.
size_t ValueMap::hashFor(const QString& key) const {
    return m_slots.empty() ? 0 : hashOf(key);
}

// Returns the index of `key` in m_entries, or -1. `hash` must come from hashFor on the same key.
qsizetype ValueMap::position(const QString& key, size_t hash) const {
    if (m_slots.empty()) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key) {
                return static_cast<qsizetype>(i);
            }
        }
        return -1;
    }
    // The table size is a power of two, so masking does the work of a modulo.
    const size_t mask = m_slots.size() - 1;
    // The loop needs no bound because append and rebuildIndex keep at least half of the slots
    // free, so a probe run ends.
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 at = m_slots[slot];
        // Slots store the position plus one, which leaves 0 to mean free.
        if (at == 0) {
            return -1;
        }
        if (m_entries[at - 1].first == key) {
            return static_cast<qsizetype>(at - 1);
        }
    }
}

// Files entry `at` in the first free slot from its home slot on. It does not look for duplicates,
// so the entry must not be in the table yet.
void ValueMap::place(size_t at, size_t hash) {
    const size_t mask = m_slots.size() - 1;
    size_t slot = hash & mask;
    while (m_slots[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    m_slots[slot] = static_cast<quint32>(at + 1);
}

void ValueMap::unplace(size_t at) {
    // Backward-shift deletion: later entries of the probe run move into the
    // freed slot unless their home slot lies after it, so no run is broken.
    const size_t mask = m_slots.size() - 1;
    // The entry must still be in m_entries, since its key gives the home slot where the search
    // starts.
    size_t hole = hashOf(m_entries[at].first) & mask;
    while (m_slots[hole] != at + 1) {
        hole = (hole + 1) & mask;
    }
    for (size_t next = (hole + 1) & mask; m_slots[next] != 0; next = (next + 1) & mask) {
        const size_t home = hashOf(m_entries[m_slots[next] - 1].first) & mask;
        // An entry stays if its home lies after the hole and no later than `next`, going round the
        // end of the table. With hole 30 and `next` 1 in 32 slots, home 31 or 0 stays, while home
        // 30 moves into the hole; left alone, it could no longer be found.
        const bool staysPut =
            hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!staysPut) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    m_slots[hole] = 0;
}

// Sizes the table for `expected` entries, or for those held if there are more, and files each
// entry anew. 16 entries give 32 slots; 20 give 64, as 40 is rounded up to a power of two. Below
// the threshold the table is emptied, which switches lookups to scanning.
void ValueMap::rebuildIndex(size_t expected) {
    expected = std::max(expected, m_entries.size());
    if (expected < indexedFrom) {
        m_slots = {};
        return;
    }
    // A load of at most one half after every rebuild keeps probe runs short.
    m_slots.assign(std::bit_ceil(expected * 2), 0);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        place(i, hashOf(m_entries[i].first));
    }
}

// The caller must have found the key missing, as no check is made here. The returned reference can
// dangle after the next new key or removal.
Value& ValueMap::append(const QString& key, Value value, size_t hash) {
    m_entries.emplace_back(key, std::move(value));
    const size_t count = m_entries.size();
    // The first table comes with the 16th entry. Later it grows when more than half full: in 32
    // slots the 17th entry makes 34 > 32 and leads to 64. A rebuild already covers the new entry,
    // so place is called only in the other branch.
    if (m_slots.empty() ? count >= indexedFrom : count * 2 > m_slots.size()) {
        rebuildIndex(count);
    } else if (!m_slots.empty()) {
        place(count - 1, hash);
    }
    return m_entries.back().second;
}

void ValueMap::reserve(qsizetype count) {
    // A negative count is treated as 0.
    const auto wanted = static_cast<size_t>(std::max<qsizetype>(count, 0));
    m_entries.reserve(wanted);
    // Sizing the table up front avoids rebuilds while filling: a count of 100 gives 256 slots.
    if (wanted >= indexedFrom && wanted * 2 > m_slots.size()) {
        rebuildIndex(wanted);
    }
}

void ValueMap::clear() {
    m_entries.clear();
    m_slots = {};
}

// The pointer leads into the entry vector, so adding a key or removing one may invalidate it.
const Value* ValueMap::find(const QString& key) const {
    const qsizetype at = position(key, hashFor(key));
    return at < 0 ? nullptr : &m_entries[static_cast<size_t>(at)].second;
}

Value* ValueMap::find(const QString& key) {
    const qsizetype at = position(key, hashFor(key));
    return at < 0 ? nullptr : &m_entries[static_cast<size_t>(at)].second;
}

// A missing key looks the same as one stored with a default Value; use find to tell them apart.
Value ValueMap::value(const QString& key) const {
    const Value* v = find(key);
    return v ? *v : Value();
}

QStringList ValueMap::keys() const {
    QStringList out;
    out.reserve(size());
    for (const auto& entry : m_entries) {
        out << entry.first;
    }
    return out;
}

// A key already present keeps its place in the order and only its value is replaced.
void ValueMap::insert(const QString& key, Value value) {
    const size_t hash = hashFor(key); // hashed once for the lookup and the new slot
    if (const qsizetype at = position(key, hash); at >= 0) {
        m_entries[static_cast<size_t>(at)].second = std::move(value);
        return;
    }
    append(key, std::move(value), hash);
}

// Even a read through this operator adds a missing key, with a default Value.
Value& ValueMap::operator[](const QString& key) {
    const size_t hash = hashFor(key);
    if (const qsizetype at = position(key, hash); at >= 0) {
        return m_entries[static_cast<size_t>(at)].second;
    }
    return append(key, Value(), hash);
}

bool ValueMap::remove(const QString& key) {
    const qsizetype found = position(key, hashFor(key));
    if (found < 0) {
        return false;
    }
    const auto at = static_cast<size_t>(found);
    // Must come before the entries change, because unplace reads the removed key and the old
    // positions.
    if (!m_slots.empty()) {
        unplace(at);
    }
    // Keys are const, so the entries after it are rebuilt rather than shifted.
    std::vector<Entry> kept;
    kept.reserve(m_entries.size() - 1);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (i != at) {
            kept.emplace_back(m_entries[i].first, std::move(m_entries[i].second));
        }
    }
    m_entries = std::move(kept);
    // Back under the threshold the table goes, and lookups scan until the map grows to 16 again.
    if (m_entries.size() < indexedFrom) {
        m_slots = {};
    } else {
        for (quint32& slot : m_slots) {
            // With `at` 3, its own slot held 4, so slots above 4 drop by one. Free slots hold 0
            // and are not touched.
            if (slot > at + 1) {
                --slot; // the entry moved one place forward
            }
        }
    }
    return true;
}

QString ValueMap::debugString() const {
    QStringList parts;
    parts.reserve(size());
    for (const auto& [key, value] : m_entries) {
        parts << key + QStringLiteral(": ") + value.debugString();
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Insertion order does not count. With equal sizes and unique keys, finding each entry of `a` in
// `b` is enough.
bool operator==(const ValueMap& a, const ValueMap& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [key, value] : a) {
        const Value* other = b.find(key);
        if (!other || !(*other == value)) {
            return false;
        }
    }
    return true;
}

size_t qHash(const ValueMap& map, size_t seed) {
    // Order-independent, as equality is.
    size_t h = seed;
    for (const auto& [key, value] : map) {
        // XOR gives the same result in any order. Key and value are hashed together, so that
        // swapping the values of two keys normally changes the result.
        h ^= qHashMulti(0, key, value);
    }
    return h;
}

} // namespace tc
