#pragma once

#include "core/values/error.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tc::testing {

// Reads and evaluates the part of the hosted storage's rules language that
// deploy/storage.rules uses, so that a test can ask the file itself what it
// allows:
//
//   rules_version = '2';
//   service firebase.storage { <blocks> }
//   block:    match /<path> { <blocks> }
//             function <name>(<params>) { return <expr>; }
//             allow <method>, ... : if <expr>;
//   path:     segments of literals, {name} (one segment) and, last,
//             {name=**} (zero or more segments, as in rules version 2)
//   method:   read (get, list), write (create, update, delete), or one of
//             those five
//   expr:     terms joined by && and ||, with parentheses; a term is true,
//             false, request.auth != null, request.auth == null,
//             request.auth.uid == <name>, request.resource.size <= <integer>,
//             request.resource.contentType in [<'string'>, ...], or
//             <function>(<name>, ...)
//
// Anything else fails the parse with a message that names it, so a change
// to the file that this reader cannot follow fails the test instead of
// passing unchecked. As in the hosted storage, nothing is allowed unless an
// allow statement whose match covers the object says so, and an expression
// that fails (request.auth.uid while signed out, request.resource of a read)
// denies.
class StorageRules {
public:
    static Result<StorageRules> parse(const QString& text);

    // The object a create or update would store (request.resource).
    struct Resource {
        qint64 size = 0;
        std::optional<QString> contentType;
    };

    // Whether `method` by the user `uid` (none: signed out) on the object at
    // `path` (no leading "/") of any bucket is allowed; `resource` is what a
    // write stores (none for a read or a delete).
    bool allows(const std::optional<QString>& uid,
                const QString& method,
                const QString& path,
                const std::optional<Resource>& resource = std::nullopt) const;

    struct Expr;
    struct Allow {
        QStringList pattern; // the segments of every enclosing match, in order
        QStringList methods;
        std::shared_ptr<const Expr> condition;
    };
    struct Function {
        QStringList params;
        std::shared_ptr<const Expr> body;
    };

private:
    std::vector<Allow> m_allows;
    QHash<QString, Function> m_functions;

    friend class StorageRulesParser;
};

} // namespace tc::testing
