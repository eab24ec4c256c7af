/*
 * Turns a query's filter text and facet filters into groups of conditions, and tests index records
 * against them. parseFilters makes one group per clause through readCondition, adds the facet
 * groups, and can then turn lone "is_deleted" groups into allowed deletion states. matchesGroups
 * runs the groups left over a record: conditionHolds fetches the attribute, valueHolds compares
 * it, and negation is applied last. Text that does not read fails the whole query.
 */
#include "core/search/search_filters.h"

#include <QRegularExpression>

#include <cmath>

namespace tc::searchindex {

namespace {

Error invalidFilter(const QString& what, const QString& why) {
    return Error{ErrorCode::InvalidArgument,
                 QStringLiteral("The search filter \"%1\" cannot be read: %2").arg(what, why)};
}

// Digits and dots may continue a name but not start it: "a.b2" reads whole, "2a" yields no name.
// The first other character ends the attribute.
bool isAttributeChar(QChar c, bool first) {
    return c == QLatin1Char('_') || (c.isLetter() && c.unicode() < 128) ||
           (!first && ((c.isDigit() && c.unicode() < 128) || c == QLatin1Char('.')));
}

// Reads one condition ("NOT " already removed).
Result<AttributeCondition> readCondition(const QString& text, const QString& whole) {
    const QString clause = text.trimmed();
    qsizetype i = 0;
    while (i < clause.size() && isAttributeChar(clause[i], i == 0)) {
        ++i;
    }
    if (i == 0) {
        return invalidFilter(whole,
                             QStringLiteral("a condition must start with an attribute name"));
    }
    AttributeCondition condition;
    condition.attribute = clause.left(i);
    QString rest = clause.mid(i).trimmed();
    if (rest.startsWith(QLatin1Char(':'))) {
        QString value = rest.mid(1).trimmed();
        if (value.startsWith(QLatin1Char('"'))) {
            QString unquoted;
            // Starts past the opening quote. A backslash takes the next character as it is, so an
            // escaped quote does not end the value.
            qsizetype j = 1;
            bool closed = false;
            for (; j < value.size(); ++j) {
                if (value[j] == QLatin1Char('\\') && j + 1 < value.size()) {
                    unquoted += value[++j];
                } else if (value[j] == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    unquoted += value[j];
                }
            }
            // When closed, j stands on the closing quote, which must be the last character; text
            // after it fails like a missing quote.
            if (!closed || j + 1 != value.size()) {
                return invalidFilter(whole, QStringLiteral("a quoted value is not closed"));
            }
            value = unquoted;
        } else if (value.isEmpty() || value.contains(QLatin1Char(' ')) ||
                   value.contains(QLatin1Char('(')) || value.contains(QLatin1Char(')'))) {
            return invalidFilter(whole, QStringLiteral("a value with blanks must be quoted"));
        }
        condition.kind = AttributeCondition::Kind::FacetEquals;
        condition.text = value;
        return condition;
    }
    bool notEqual = false;
    if (rest.startsWith(QLatin1String("!="))) {
        notEqual = true;
        rest = rest.mid(2);
    } else if (rest.startsWith(QLatin1Char('='))) {
        rest = rest.mid(1);
    } else {
        return invalidFilter(whole, QStringLiteral("only \"=\", \"!=\" and \":\" are supported"));
    }
    bool ok = false;
    const double number = rest.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return invalidFilter(whole, QStringLiteral("\"=\" needs a number"));
    }
    condition.kind = AttributeCondition::Kind::NumberEquals;
    condition.number = number;
    condition.negated = notEqual;
    return condition;
}

QString textOf(const Value& value) {
    switch (value.type()) {
    case Value::Type::String:
        return value.toString();
    case Value::Type::Boolean:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::Integer:
        return QString::number(value.toInteger());
    case Value::Type::Double:
        return QString::number(value.toDouble());
    default:
        return QString();
    }
}

// Leaves negation to conditionHolds. A list holds when one of its elements does, so an empty list
// never holds; lists inside a list are skipped.
bool valueHolds(const AttributeCondition& condition, const Value& value) {
    if (value.is(Value::Type::List)) {
        for (const Value& element : value.toList()) {
            if (!element.is(Value::Type::List) && valueHolds(condition, element)) {
                return true;
            }
        }
        return false;
    }
    if (condition.kind == AttributeCondition::Kind::NumberEquals) {
        if (const bool* b = value.getIf<bool>()) {
            return (*b ? 1.0 : 0.0) == condition.number;
        }
        return value.isNumber() && value.toDouble() == condition.number;
    }
    if (value.isNull() || value.is(Value::Type::Map)) {
        return false;
    }
    return textOf(value) == condition.text;
}

// The value at a dotted attribute path.
Value attributeValue(const ValueMap& record, const QString& attribute) {
    // Each part goes one map deeper: "a.b" on {a: {b: 3}} gives 3. Asking a part of anything but a
    // map gives null.
    const QStringList parts = attribute.split(QLatin1Char('.'));
    Value current(record);
    for (const QString& part : parts) {
        if (!current.is(Value::Type::Map)) {
            return Value();
        }
        current = current.toMap().value(part);
    }
    return current;
}

// Negation applies to the finished answer, not to each list element: "NOT tag:x" holds only when
// no element is x. It also holds for a record without the attribute, as null meets no condition.
bool conditionHolds(const AttributeCondition& condition, const ValueMap& record) {
    const bool holds = valueHolds(condition, attributeValue(record, condition.attribute));
    return condition.negated ? !holds : holds;
}

} // namespace

// Narrowing comes last so that it sees "is_deleted" conditions from both the text and the facet
// filters. Blank text adds no group; the first part that does not read ends the call with its
// error.
Result<ParsedFilters> parseFilters(const QString& filters,
                                   const std::vector<QStringList>& facetFilters,
                                   const QString& signedInUid,
                                   bool narrowDeletion) {
    ParsedFilters parsed;
    if (!filters.trimmed().isEmpty()) {
        static const QRegularExpression andSeparator(QStringLiteral("\\s+AND\\s+"),
                                                     QRegularExpression::CaseInsensitiveOption);
        // The word boundaries let "color" pass, but a bare value "or" matches and has to be
        // quoted.
        static const QRegularExpression unsupported(QStringLiteral("(\\bOR\\b|[()<>]|\\bTO\\b)"),
                                                    QRegularExpression::CaseInsensitiveOption);
        // Operators inside quoted values do not count.
        QString outsideQuotes;
        // Quoted characters become x one for one, so offsets in both texts agree: name:"A AND B"
        // AND x=1 turns into name:xxxxxxxx" AND x=1, where one separator is left.
        bool inQuotes = false;
        for (qsizetype i = 0; i < filters.size(); ++i) {
            const QChar c = filters[i];
            if (inQuotes && c == QLatin1Char('\\')) {
                outsideQuotes += QStringLiteral("xx"); // the escape and what it escapes
                ++i;
                continue;
            }
            if (c == QLatin1Char('"')) {
                inQuotes = !inQuotes;
            }
            outsideQuotes += inQuotes ? QLatin1Char('x') : c;
        }
        if (unsupported.match(outsideQuotes).hasMatch()) {
            return invalidFilter(filters,
                                 QStringLiteral("only conditions joined by AND are supported"));
        }
        // Split on " AND " outside quotes: positions agree in both texts.
        qsizetype start = 0;
        QRegularExpressionMatchIterator it = andSeparator.globalMatch(outsideQuotes);
        QStringList clauses;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            clauses << filters.mid(start, m.capturedStart() - start);
            start = m.capturedEnd();
        }
        // The text after the last separator, or all of it when there is none. A trailing " AND "
        // leaves an empty clause, which readCondition refuses.
        clauses << filters.mid(start);
        for (QString clause : clauses) {
            clause = clause.trimmed();
            bool negated = false;
            if (clause.startsWith(QLatin1String("NOT "), Qt::CaseInsensitive)) {
                negated = true;
                clause = clause.mid(4);
            }
            auto condition = readCondition(clause, filters);
            if (!condition) {
                return condition.error();
            }
            AttributeCondition c = std::move(condition).value();
            // Two negations cancel: "NOT a!=5" becomes a=5.
            c.negated = c.negated != negated;
            parsed.groups.push_back({std::move(c)});
        }
    }
    for (const QStringList& group : facetFilters) {
        if (group.size() == 1 && group.front() == QStringLiteral("read_allowed:") + signedInUid) {
            continue;
        }
        std::vector<AttributeCondition> conditions;
        for (const QString& value : group) {
            AttributeCondition c;
            QString text = value;
            if (text.startsWith(QLatin1Char('-'))) {
                c.negated = true;
                text = text.mid(1);
            }
            // The first colon splits, so "a:b:c" is attribute a with text b:c. Quotes and blanks
            // stay part of the text here, unlike in the filter expression.
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            if (colon <= 0) {
                return invalidFilter(value,
                                     QStringLiteral("a facet filter is \"attribute:value\""));
            }
            c.attribute = text.left(colon);
            c.text = text.mid(colon + 1);
            conditions.push_back(std::move(c));
        }
        // No condition in an empty group can hold, so matchesGroups would reject every record.
        if (conditions.empty()) {
            return invalidFilter(QString(), QStringLiteral("a facet filter group is empty"));
        }
        parsed.groups.push_back(std::move(conditions));
    }
    // A lone condition on "is_deleted" narrows the deletion states instead.
    for (auto it = parsed.groups.begin(); narrowDeletion && it != parsed.groups.end();) {
        if (it->size() != 1 || it->front().attribute != QLatin1String("is_deleted")) {
            ++it;
            continue;
        }
        const AttributeCondition& c = it->front();
        // Tries the condition on one sample record per state. "is_deleted=0" gives {true, false,
        // false}; "is_deleted!=1" gives {true, false, true}, as a missing value meets the
        // negation.
        std::array<bool, 3> holds{};
        // The deletion states as record values: false, true, missing.
        const std::array<Value, 3> samples{Value(false), Value(true), Value()};
        for (size_t state = 0; state < 3; ++state) {
            ValueMap sample;
            if (!samples[state].isNull()) {
                sample.insert(QStringLiteral("is_deleted"), samples[state]);
            }
            holds[state] = conditionHolds(c, sample);
        }
        // Groups are joined by AND, so each condition can only take states away; contradicting
        // ones leave none.
        for (size_t state = 0; state < 3; ++state) {
            parsed.deletedStates[state] = parsed.deletedStates[state] && holds[state];
        }
        // c refers into the erased group and must not be used after this. erase returns the next
        // group, so the iterator is not advanced.
        it = parsed.groups.erase(it);
    }
    return parsed;
}

// Without groups each record matches. deletedStates is not looked at here, so the caller has to
// apply it separately.
bool matchesGroups(const ParsedFilters& filters, const ValueMap& record) {
    for (const auto& group : filters.groups) {
        bool any = false;
        for (const AttributeCondition& condition : group) {
            if (conditionHolds(condition, record)) {
                any = true;
                break;
            }
        }
        if (!any) {
            return false;
        }
    }
    return true;
}

} // namespace tc::searchindex
