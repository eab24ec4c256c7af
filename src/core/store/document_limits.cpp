#include "core/store/document_limits.h"

#include "core/store/document_codec.h"

#include <QLocale>

#include <algorithm>
#include <vector>

namespace tc::document_limits {

namespace {

// Walks the data without recursion, so that any nesting is measured safely.
struct Walker {
    Measure result;

    void walk(const ValueMap& data) {
        struct Pending {
            const Value* value;
            int depth;
        };
        std::vector<Pending> stack;
        const auto pushMap = [&](const ValueMap& map, int depth) {
            result.fields += map.size();
            for (const auto& entry : map) {
                stack.push_back({&entry.second, depth});
            }
        };
        pushMap(data, 1);
        while (!stack.empty()) {
            if (result.depth > maxDepth || result.fields > maxFields) {
                return; // a limit is passed: the write is refused anyway
            }
            const Pending next = stack.back();
            stack.pop_back();
            result.depth = std::max(result.depth, next.depth);
            if (next.value->is(Value::Type::Map)) {
                pushMap(next.value->toMap(), next.depth + 1);
            } else if (next.value->is(Value::Type::List)) {
                for (const Value& element : next.value->toList()) {
                    stack.push_back({&element, next.depth + 1});
                }
            }
        }
    }
};

QString number(qsizetype n) {
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(n));
}

} // namespace

Measure measure(const ValueMap& data) {
    Walker walker;
    walker.walk(data);
    return walker.result;
}

Status check(const DocumentReference& reference, const ValueMap& data) {
    const Measure m = measure(data);
    if (m.depth > maxDepth) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The document %1 nests fields more than %2 levels deep; a "
                                    "document may nest at most %2 levels of maps and lists.")
                         .arg(reference.path())
                         .arg(maxDepth)};
    }
    if (m.fields > maxFields) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The document %1 has more than %2 fields; a document may "
                                    "have at most %2, counting the fields inside maps.")
                         .arg(reference.path(), number(maxFields))};
    }
    const qsizetype bytes = encodeDocument(data).size();
    if (bytes > maxEncodedBytes) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The document %1 takes %2 bytes; a document may take at "
                                    "most %3 bytes (1 MiB).")
                         .arg(reference.path(), number(bytes), number(maxEncodedBytes))};
    }
    return Done{};
}

} // namespace tc::document_limits
