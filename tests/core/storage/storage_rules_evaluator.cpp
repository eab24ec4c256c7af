/*
 * Turns the text of a rules file into a flat list of allow statements and answers from it whether
 * a request may pass. tokenize() splits the text, and StorageRulesParser reads the tokens by
 * recursive descent, building a tree of Expr nodes for each condition. An allow carries the full
 * path pattern of its enclosing matches, so allows() needs no block structure: it matches the
 * path, binds the wildcards and evaluates the condition. ParseError ends a parse and becomes an
 * Error result; EvalError ends one condition and denies.
 */
#include "storage_rules_evaluator.h"

#include <QRegularExpression>

#include <stdexcept>

namespace tc::testing {

// One node of a condition tree. kind decides which other fields mean something; left and right are
// set just for And and Or. A default node is the literal false.
struct StorageRules::Expr {
    enum class Kind {
        Literal,
        AuthNotNull,
        AuthIsNull,
        UidEquals,
        SizeAtMost,
        ContentTypeIn,
        Call,
        And,
        Or
    };
    Kind kind = Kind::Literal;
    bool literal = false;
    QString name;      // the variable of UidEquals, the function of Call
    QStringList args;  // the arguments of Call, the types of ContentTypeIn
    qint64 number = 0; // the limit of SizeAtMost
    std::shared_ptr<const Expr> left;
    std::shared_ptr<const Expr> right;
};

namespace {

using Expr = StorageRules::Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct ParseError : std::runtime_error {
    explicit ParseError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Names, dotted names, strings, paths, punctuation; comments dropped.
QStringList tokenize(QString text) {
    text.remove(QRegularExpression(QStringLiteral("//[^\n]*")));
    // A path runs to the next whitespace, so the brace that opens a match block needs a space
    // before it. Strings keep their quotes, and request.auth.uid is a single token. "==" stands
    // before the class with the single "=", or it would come out as two tokens.
    static const QRegularExpression token(QStringLiteral(
        R"(\s*(/\S*|'[^']*'|[A-Za-z_][A-Za-z0-9_.]*|[0-9]+|==|!=|<=|&&|\|\||[{}();,:=\[\]])\s*)"));
    QStringList tokens;
    qsizetype at = 0;
    while (at < text.size()) {
        // Anchoring makes an unreadable character fail here, such as the lone "<" in
        // request.resource.size < 100; an unanchored search would skip it and go on with the next
        // token.
        const auto match = token.match(text,
                                       at,
                                       QRegularExpression::NormalMatch,
                                       QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) {
            if (text.mid(at).trimmed().isEmpty()) {
                break;
            }
            throw ParseError(QStringLiteral("cannot read \"%1\"").arg(text.mid(at, 30)));
        }
        tokens << match.captured(1);
        at = match.capturedEnd(0);
    }
    return tokens;
}

} // namespace

// Reads the tokens once, front to back, looking at most one ahead. As a friend of StorageRules it
// fills the private lists directly. An instance serves one parseFile(), which moves the result
// out.
class StorageRulesParser {
public:
    explicit StorageRulesParser(QStringList tokens) : m_tokens(std::move(tokens)) {}

    StorageRules parseFile() {
        expect(QStringLiteral("rules_version"));
        expect(QStringLiteral("="));
        if (next() != QStringLiteral("'2'")) {
            throw ParseError(QStringLiteral("only rules_version '2' is read"));
        }
        expect(QStringLiteral(";"));
        expect(QStringLiteral("service"));
        expect(QStringLiteral("firebase.storage"));
        expect(QStringLiteral("{"));
        parseBlocks({});
        expect(QStringLiteral("}"));
        if (m_at != m_tokens.size()) {
            throw ParseError(QStringLiteral("text after the service: \"%1\"").arg(peek()));
        }
        return std::move(m_rules);
    }

private:
    // Past the end this gives a null string, which equals no token the loops wait for. They go on
    // to next(), which throws, so an unclosed block ends in an error and not in an endless loop.
    QString peek() const { return m_at < m_tokens.size() ? m_tokens[m_at] : QString(); }
    QString next() {
        if (m_at >= m_tokens.size()) {
            throw ParseError(QStringLiteral("the file ends too early"));
        }
        return m_tokens[m_at++];
    }
    void expect(const QString& wanted) {
        const QString got = next();
        if (got != wanted) {
            throw ParseError(QStringLiteral("expected \"%1\", found \"%2\"").arg(wanted, got));
        }
    }
    static bool isName(const QString& token) {
        static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        return name.match(token).hasMatch();
    }
    QString name() {
        const QString token = next();
        if (!isName(token)) {
            throw ParseError(QStringLiteral("expected a name, found \"%1\"").arg(token));
        }
        return token;
    }

    // The statements of one block, up to its closing brace.
    void parseBlocks(const QStringList& pattern) {
        while (peek() != QStringLiteral("}")) {
            const QString keyword = next();
            if (keyword == QStringLiteral("match")) {
                parseMatch(pattern);
            } else if (keyword == QStringLiteral("function")) {
                parseFunction();
            } else if (keyword == QStringLiteral("allow")) {
                parseAllow(pattern);
            } else {
                throw ParseError(QStringLiteral("unknown statement \"%1\"").arg(keyword));
            }
        }
    }

    // Takes the pattern by value, so the segments added here reach nested blocks but not later
    // siblings. For match /open/{all=**} inside match /b/{bucket}/o it becomes b, {bucket}, o,
    // open, {all=**}.
    void parseMatch(QStringList pattern) {
        const QString path = next();
        if (!path.startsWith(QLatin1Char('/'))) {
            throw ParseError(
                QStringLiteral("a match path must start with \"/\": \"%1\"").arg(path));
        }
        // matchPattern() succeeds as soon as it meets {name=**}, so segments after it would be
        // ignored and the rule would cover too much. This check works across nested matches, the
        // loop below within one path.
        if (!pattern.isEmpty() && pattern.back().endsWith(QStringLiteral("=**}"))) {
            throw ParseError(QStringLiteral("a match nested below {name=**}"));
        }
        const QStringList segments = path.mid(1).split(QLatin1Char('/'));
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (segments[i].endsWith(QStringLiteral("=**}")) && i + 1 != segments.size()) {
                throw ParseError(
                    QStringLiteral("{name=**} must be the last segment of \"%1\"").arg(path));
            }
        }
        pattern += segments;
        expect(QStringLiteral("{"));
        parseBlocks(pattern);
        expect(QStringLiteral("}"));
    }

    void parseFunction() {
        const QString function = name();
        StorageRules::Function f;
        expect(QStringLiteral("("));
        while (peek() != QStringLiteral(")")) {
            f.params << name();
            if (peek() == QStringLiteral(",")) {
                next();
            }
        }
        expect(QStringLiteral(")"));
        expect(QStringLiteral("{"));
        expect(QStringLiteral("return"));
        f.body = parseOr();
        expect(QStringLiteral(";"));
        expect(QStringLiteral("}"));
        // Functions of all blocks share one map, so a name has to be unique in the file: insert()
        // replaces an earlier entry.
        m_rules.m_functions.insert(function, f);
    }

    void parseAllow(const QStringList& pattern) {
        static const QStringList known{QStringLiteral("read"),
                                       QStringLiteral("write"),
                                       QStringLiteral("get"),
                                       QStringLiteral("list"),
                                       QStringLiteral("create"),
                                       QStringLiteral("update"),
                                       QStringLiteral("delete")};
        StorageRules::Allow allow;
        allow.pattern = pattern;
        for (;;) {
            const QString method = next();
            if (!known.contains(method)) {
                throw ParseError(QStringLiteral("unknown method \"%1\"").arg(method));
            }
            // Kept as written; allows() is what lets read stand for get and list, and write for
            // the others.
            allow.methods << method;
            if (peek() != QStringLiteral(",")) {
                break;
            }
            next();
        }
        expect(QStringLiteral(":"));
        expect(QStringLiteral("if"));
        allow.condition = parseOr();
        expect(QStringLiteral(";"));
        m_rules.m_allows.push_back(std::move(allow));
    }

    static ExprPtr join(Expr::Kind kind, ExprPtr left, ExprPtr right) {
        auto e = std::make_shared<Expr>();
        e->kind = kind;
        e->left = std::move(left);
        e->right = std::move(right);
        return e;
    }
    // Has the lowest precedence, as its operands are whole && chains: a || b && c becomes Or(a,
    // And(b, c)). Repeated operators nest to the left, which keeps source order; that matters
    // because evaluation runs from left to right and may stop early.
    ExprPtr parseOr() {
        ExprPtr e = parseAnd();
        while (peek() == QStringLiteral("||")) {
            next();
            e = join(Expr::Kind::Or, e, parseAnd());
        }
        return e;
    }
    ExprPtr parseAnd() {
        ExprPtr e = parseTerm();
        while (peek() == QStringLiteral("&&")) {
            next();
            e = join(Expr::Kind::And, e, parseTerm());
        }
        return e;
    }
    ExprPtr parseTerm() {
        auto e = std::make_shared<Expr>();
        const QString token = next();
        if (token == QStringLiteral("(")) {
            ExprPtr inner = parseOr();
            expect(QStringLiteral(")"));
            return inner;
        }
        if (token == QStringLiteral("true") || token == QStringLiteral("false")) {
            e->literal = token == QStringLiteral("true");
        } else if (token == QStringLiteral("request.auth")) {
            const QString op = next();
            expect(QStringLiteral("null"));
            if (op != QStringLiteral("!=") && op != QStringLiteral("==")) {
                throw ParseError(QStringLiteral("unknown comparison \"%1\"").arg(op));
            }
            e->kind = op == QStringLiteral("!=") ? Expr::Kind::AuthNotNull : Expr::Kind::AuthIsNull;
        } else if (token == QStringLiteral("request.auth.uid")) {
            expect(QStringLiteral("=="));
            e->kind = Expr::Kind::UidEquals;
            e->name = name();
        } else if (token == QStringLiteral("request.resource.size")) {
            expect(QStringLiteral("<="));
            bool ok = false;
            // ok turns false for a name such as big, and for digits beyond the range of qint64.
            e->number = next().toLongLong(&ok);
            if (!ok) {
                throw ParseError(QStringLiteral("request.resource.size needs a whole number"));
            }
            e->kind = Expr::Kind::SizeAtMost;
        } else if (token == QStringLiteral("request.resource.contentType")) {
            expect(QStringLiteral("in"));
            expect(QStringLiteral("["));
            while (peek() != QStringLiteral("]")) {
                const QString type = next();
                if (!type.startsWith(QLatin1Char('\'')) || !type.endsWith(QLatin1Char('\'')) ||
                    type.size() < 2) {
                    throw ParseError(QStringLiteral("expected a string, found \"%1\"").arg(type));
                }
                // Drops the quotes so that the value compares with a bare content type: 'a/b' has
                // 5 characters, and mid(1, 3) leaves a/b.
                e->args << type.mid(1, type.size() - 2);
                if (peek() == QStringLiteral(",")) {
                    next();
                }
            }
            expect(QStringLiteral("]"));
            e->kind = Expr::Kind::ContentTypeIn;
        } else if (isName(token) && peek() == QStringLiteral("(")) {
            // Arguments are plain names, not expressions. The function is looked up at evaluation,
            // so it may be declared after its use.
            next();
            e->kind = Expr::Kind::Call;
            e->name = token;
            while (peek() != QStringLiteral(")")) {
                e->args << name();
                if (peek() == QStringLiteral(",")) {
                    next();
                }
            }
            expect(QStringLiteral(")"));
        } else {
            throw ParseError(QStringLiteral("unknown expression \"%1\"").arg(token));
        }
        return e;
    }

    QStringList m_tokens;
    qsizetype m_at = 0;
    StorageRules m_rules;
};

namespace {

// Matches `path` against the pattern; binds the wildcards.
bool matchPattern(const QStringList& pattern,
                  const QStringList& path,
                  QHash<QString, QString>& bindings) {
    // Index of the next path segment to match. Bindings made before a mismatch stay in the hash,
    // so the caller passes a fresh one for each pattern.
    qsizetype i = 0;
    for (const QString& segment : pattern) {
        if (segment.startsWith(QLatin1Char('{')) && segment.endsWith(QStringLiteral("=**}"))) {
            // The 5 characters taken off are "{" and "=**}": {all=**} has 8, which leaves the 3 of
            // all. With no segments left the bound value is empty and the match still holds.
            bindings.insert(segment.mid(1, segment.size() - 5), path.mid(i).join(QLatin1Char('/')));
            return true; // zero or more segments
        }
        if (i >= path.size()) {
            return false;
        }
        if (segment.startsWith(QLatin1Char('{')) && segment.endsWith(QLatin1Char('}'))) {
            bindings.insert(segment.mid(1, segment.size() - 2), path[i]);
        } else if (segment != path[i]) {
            return false;
        }
        ++i;
    }
    // Leftover segments mean no match: mine/{uid}/{name} does not cover mine/U1/x/y.
    return i == path.size();
}

// Says that an expression has no value, which is not the same as false: it unwinds all enclosing
// operators and calls up to the allow being tried.
struct EvalError {};

} // namespace

bool StorageRules::allows(const std::optional<QString>& uid,
                          const QString& method,
                          const QString& path,
                          const std::optional<Resource>& resource) const {
    // Rule paths start at the bucket, so the object's path gets the same three segments in front:
    // open/a becomes b, bucket, o, open, a. A leading "/" would add an empty segment and shift the
    // rest.
    const QStringList segments = (QStringLiteral("b/bucket/o/") + path).split(QLatin1Char('/'));
    const bool isRead = method == QStringLiteral("get") || method == QStringLiteral("list");
    // A std::function, because the lambda calls itself for operands and function bodies. It
    // captures the arguments by reference and does not outlive this call.
    std::function<bool(const Expr&, const QHash<QString, QString>&)> eval;
    eval = [&](const Expr& e, const QHash<QString, QString>& vars) -> bool {
        const auto variable = [&](const QString& n) {
            if (!vars.contains(n)) {
                throw EvalError{};
            }
            return vars.value(n);
        };
        switch (e.kind) {
        case Expr::Kind::Literal:
            return e.literal;
        case Expr::Kind::AuthNotNull:
            return uid.has_value();
        case Expr::Kind::AuthIsNull:
            return !uid.has_value();
        case Expr::Kind::UidEquals:
            if (!uid) {
                throw EvalError{}; // request.auth is null
            }
            return *uid == variable(e.name);
        case Expr::Kind::SizeAtMost:
            if (!resource) {
                throw EvalError{}; // request.resource is null
            }
            return resource->size <= e.number;
        case Expr::Kind::ContentTypeIn:
            // A missing type is a failure, not a mismatch. The comparison below is exact and
            // case-sensitive.
            if (!resource || !resource->contentType) {
                throw EvalError{};
            }
            return e.args.contains(*resource->contentType);
        case Expr::Kind::Call: {
            const auto f = m_functions.find(e.name);
            if (f == m_functions.end() || f->params.size() != e.args.size()) {
                throw EvalError{};
            }
            // The body sees its parameters alone, not the caller's wildcards: for isUser(uid)
            // below mine/{uid}/{name}, local holds uid but not name.
            QHash<QString, QString> local;
            for (qsizetype i = 0; i < e.args.size(); ++i) {
                local.insert(f->params[i], variable(e.args[i]));
            }
            return eval(*f->body, local);
        }
        case Expr::Kind::And:
            // The left side can shield the right: signed out, request.auth != null &&
            // request.auth.uid == uid is plainly false, and the failing comparison is not reached.
            return eval(*e.left, vars) && eval(*e.right, vars);
        case Expr::Kind::Or:
            return eval(*e.left, vars) || eval(*e.right, vars);
        }
        return false;
    };
    // Allows add up and cannot take anything away, so one that holds is enough and their order
    // does not matter.
    for (const Allow& allow : m_allows) {
        const bool covers =
            allow.methods.contains(method) ||
            allow.methods.contains(isRead ? QStringLiteral("read") : QStringLiteral("write"));
        QHash<QString, QString> bindings;
        if (!covers || !matchPattern(allow.pattern, segments, bindings)) {
            continue;
        }
        // The try is inside the loop so that a failing condition rules out this allow alone and
        // later ones still get their turn.
        try {
            if (eval(*allow.condition, bindings)) {
                return true;
            }
        } catch (const EvalError&) {
            // A failing expression denies.
        }
    }
    return false;
}

Result<StorageRules> StorageRules::parse(const QString& text) {
    try {
        return StorageRulesParser(tokenize(text)).parseFile();
    } catch (const ParseError& error) {
        return Error{ErrorCode::InvalidArgument, QString::fromStdString(error.what())};
    }
}

} // namespace tc::testing
