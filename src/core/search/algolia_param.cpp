/*
 * Turns one attribute of a search hit into the Value type a record field expects. Null leaves
 * first, so the switch sees only real values; failed numeric conversions are logged, while a bad
 * date or path just gives null.
 */
#include "core/search/algolia_param.h"

#include "core/values/timestamp.h"

#include <QDebug>

#include <cmath>
#include <limits>

namespace tc {

namespace {

Value failed(const QString& why) {
    qDebug().noquote() << QStringLiteral("Error deserializing parameter: ") + why;
    return Value();
}

QString cannotConvert(const Value& value, const char* to) {
    return QStringLiteral("cannot convert %1 %2 to %3")
        .arg(value.typeName(), value.debugString(), QLatin1String(to));
}

} // namespace

Value convertAlgoliaParam(const Value& value, ParamType type) {
    if (value.isNull()) {
        return Value();
    }
    switch (type) {
    case ParamType::Int: {
        if (const auto* i = value.getIf<qint64>()) {
            return Value(*i);
        }
        if (const auto* d = value.getIf<double>()) {
            // Rounding comes before the range check, so the value tested is the one cast. NaN
            // needs the isfinite test, as both comparisons are false for it.
            const double rounded = std::round(*d); // halves away from zero
            // 2^63 is the first double past the range.
            if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0 ||
                rounded < -9223372036854775808.0) {
                return failed(cannotConvert(value, "int"));
            }
            // In range here, so the cast is defined: 182.6 gives 183 and -2.5 gives -3.
            return Value(static_cast<qint64>(rounded));
        }
        return failed(cannotConvert(value, "int"));
    }
    case ParamType::Double:
        if (value.isNumber()) {
            return Value(value.toDouble());
        }
        return failed(cannotConvert(value, "double"));
    case ParamType::DateTime: {
        // Only an integer counts: a real such as 1000.0 gives null.
        const auto* ms = value.getIf<qint64>();
        // The largest count that can be multiplied by 1000 without overflow: 9223372036854775
        // milliseconds.
        constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000;
        if (!ms || *ms > limit || *ms < -limit) {
            return Value();
        }
        const Timestamp time = Timestamp::fromMicroseconds(*ms * 1000);
        // A product that fits in 64 bits can still lie outside the dates that give a valid local
        // time.
        if (!time.toLocalDateTime().isValid()) {
            return Value();
        }
        return Value(time);
    }
    case ParamType::DocumentReference: {
        const auto* path = value.getIf<QString>();
        if (!path) {
            return Value();
        }
        auto reference = DocumentReference::tryParse(*path);
        return reference ? Value(std::move(*reference)) : Value();
    }
    }
    return Value();
}

} // namespace tc
