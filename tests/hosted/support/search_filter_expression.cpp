/*
 * Parses a textual search filter and tests JSON records against it. tokenize cuts the text into
 * tokens, Parser builds a tree of Nodes by recursive descent, and evaluate walks that tree for
 * each record, consulting the lists of attributes that may be filtered on. Errors travel as one
 * string that must start out empty: a non-empty string after tokenize, or a null root after
 * parsing, makes parse return nothing. An expression without a root matches every record.
 */
#include "support/search_filter_expression.h"

#include <QJsonArray>

#include <vector>

namespace tc::testing {

// The kind decides which fields count: And and Or use both children, Not only the left one, and
// the two leaf kinds use attribute with the fields marked for them. Nodes are const once linked,
// so they can be shared.
struct FilterExpression::Node {
    enum class Kind { And, Or, Not, Facet, Numeric } kind = Kind::Facet;
    std::shared_ptr<const Node> left;
    std::shared_ptr<const Node> right;
    QString attribute;
    QString value;   // Facet
    QString op;      // Numeric: = != < <= > >= TO
    double low = 0;  // Numeric
    double high = 0; // Numeric, TO only
};

namespace {

using Node = FilterExpression::Node;
using NodePtr = std::shared_ptr<const Node>;

struct Token {
    enum class Kind { Word, Quoted, Symbol, End } kind = Kind::End;
    QString text;
};

std::vector<Token> tokenize(const QString& text, QString* error) {
    std::vector<Token> tokens;
    qsizetype i = 0;
    // The characters excluded here must be the ones the branches below handle. One excluded but
    // not handled would reach the word branch, yield an empty word and never advance i.
    const auto isWordChar = [](QChar c) {
        return !c.isSpace() && c != u'(' && c != u')' && c != u':' && c != u'=' && c != u'<' &&
               c != u'>' && c != u'!' && c != u'"';
    };
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'(' || c == u')' || c == u':') {
            tokens.push_back({Token::Kind::Symbol, QString(c)});
            ++i;
        } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
            QString op(c);
            // An "=" directly behind the operator joins it, so price>=10 gives the three tokens
            // price, >= and 10.
            if (i + 1 < text.size() && text.at(i + 1) == u'=') {
                op += u'=';
                ++i;
            }
            if (op == QLatin1String("!")) {
                *error = QStringLiteral("filters: unexpected \"!\"");
                return {};
            }
            tokens.push_back({Token::Kind::Symbol, op});
            ++i;
        } else if (c == u'"') {
            QString value;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const QChar d = text.at(i++);
                // A backslash takes the next character literally, so a\"b inside quotes becomes
                // a"b and the value goes on.
                if (d == u'\\' && i < text.size()) {
                    value += text.at(i++);
                } else if (d == u'"') {
                    closed = true;
                    break;
                } else {
                    value += d;
                }
            }
            if (!closed) {
                *error = QStringLiteral("filters: unterminated quoted value");
                return {};
            }
            // The separate kind keeps a quoted "AND" or "TO" usable as a value, as isKeyword looks
            // at Word tokens only.
            tokens.push_back({Token::Kind::Quoted, value});
        } else {
            const qsizetype start = i;
            while (i < text.size() && isWordChar(text.at(i)))
                ++i;
            tokens.push_back({Token::Kind::Word, text.mid(start, i - start)});
        }
    }
    // The parser never takes this token, so peek() has something to look at even when the text is
    // used up.
    tokens.push_back({Token::Kind::End, {}});
    return tokens;
}

class Parser {
public:
    Parser(std::vector<Token> tokens, QString* error)
        : m_tokens(std::move(tokens)),
          m_error(error) {}

    NodePtr parseAll() {
        NodePtr root = orExpression();
        // A complete expression followed by more is an error: a:1 b:2 stops at "b", as no operator
        // joins the two.
        if (root && peek().kind != Token::Kind::End)
            return fail(QStringLiteral("unexpected \"%1\"").arg(peek().text));
        return root;
    }

private:
    const Token& peek() const { return m_tokens.at(m_at); }
    Token take() { return m_tokens.at(m_at++); }
    bool isKeyword(const QString& word) const {
        return peek().kind == Token::Kind::Word && peek().text == word;
    }
    bool isSymbol(const QString& symbol) const {
        return peek().kind == Token::Kind::Symbol && peek().text == symbol;
    }
    // Keeps the first reason given and returns null, which every caller passes up until parse sees
    // a null root.
    NodePtr fail(const QString& why) {
        if (m_error->isEmpty())
            *m_error = QStringLiteral("filters: ") + why;
        return nullptr;
    }

    static NodePtr join(Node::Kind kind, NodePtr left, NodePtr right) {
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }

    // AND binds tighter because each side of an OR is a whole andExpression: a:1 OR b:2 AND c:3
    // becomes Or(a, And(b, c)). Equal operators group from the left.
    NodePtr orExpression() {
        NodePtr left = andExpression();
        while (left && isKeyword(QStringLiteral("OR"))) {
            take();
            NodePtr right = andExpression();
            if (!right)
                return nullptr;
            left = join(Node::Kind::Or, left, right);
        }
        return left;
    }

    NodePtr andExpression() {
        NodePtr left = term();
        while (left && isKeyword(QStringLiteral("AND"))) {
            take();
            NodePtr right = term();
            if (!right)
                return nullptr;
            left = join(Node::Kind::And, left, right);
        }
        return left;
    }

    NodePtr term() {
        if (isKeyword(QStringLiteral("NOT"))) {
            take();
            // NOT covers just the next term, so NOT a:1 AND b:2 means (NOT a:1) AND b:2. Calling
            // term again also allows NOT NOT a:1.
            NodePtr inner = term();
            return inner ? join(Node::Kind::Not, inner, nullptr) : nullptr;
        }
        if (isSymbol(QStringLiteral("("))) {
            take();
            // Parentheses start again at the weakest operator, so an OR inside them is grouped
            // before an AND outside.
            NodePtr inner = orExpression();
            if (!inner)
                return nullptr;
            if (!isSymbol(QStringLiteral(")")))
                return fail(QStringLiteral("missing \")\""));
            take();
            return inner;
        }
        if (peek().kind != Token::Kind::Word && peek().kind != Token::Kind::Quoted)
            return fail(QStringLiteral("expected an attribute, found \"%1\"").arg(peek().text));
        auto node = std::make_shared<Node>();
        node->attribute = take().text;
        if (peek().kind != Token::Kind::Symbol)
            return fail(
                QStringLiteral("expected \":\" or a comparison after \"%1\"").arg(node->attribute));
        const QString op = take().text;
        if (op == QLatin1String(":")) {
            if (peek().kind != Token::Kind::Word && peek().kind != Token::Kind::Quoted)
                return fail(QStringLiteral("expected a value after \"%1:\"").arg(node->attribute));
            node->value = take().text;
            // A range looks like a facet until TO appears, so the value already read is converted
            // again as the lower end: year:2000 TO 2010 gives low 2000 and high 2010, both
            // included. Without TO the node keeps its default kind, Facet.
            if (isKeyword(QStringLiteral("TO"))) {
                take();
                bool lowOk = false;
                bool highOk = false;
                node->low = node->value.toDouble(&lowOk);
                node->high = peek().kind == Token::Kind::Word ? take().text.toDouble(&highOk) : 0;
                if (!lowOk || !highOk)
                    return fail(QStringLiteral("a range needs two numbers"));
                node->kind = Node::Kind::Numeric;
                node->op = QStringLiteral("TO");
            }
            return node;
        }
        bool ok = false;
        // ok stays false when no word follows, so a missing number and an unreadable one end in
        // the same error. A minus sign is a word character, so -3 works.
        node->low = peek().kind == Token::Kind::Word ? take().text.toDouble(&ok) : 0;
        if (!ok)
            return fail(
                QStringLiteral("expected a number after \"%1%2\"").arg(node->attribute, op));
        node->kind = Node::Kind::Numeric;
        node->op = op;
        return node;
    }

    std::vector<Token> m_tokens;
    size_t m_at = 0;
    QString* m_error;
};

// A list matches when one of its items does, so ["a","b"] matches b and an empty list matches
// nothing. A missing attribute is of none of these types and gives false.
bool facetMatches(const QJsonValue& attribute, const QString& wanted) {
    if (attribute.isArray()) {
        const QJsonArray items = attribute.toArray();
        return std::any_of(items.begin(), items.end(), [&](const QJsonValue& v) {
            return facetMatches(v, wanted);
        });
    }
    if (attribute.isBool())
        return wanted == (attribute.toBool() ? QLatin1String("true") : QLatin1String("false"));
    if (attribute.isDouble())
        return attribute.toDouble() == wanted.toDouble() && !wanted.isEmpty();
    return attribute.isString() && attribute.toString() == wanted;
}

// Booleans count as 1 and 0, so active=1 finds true. Strings give no number, even when they hold
// digits.
std::optional<double> numberOf(const QJsonValue& attribute) {
    if (attribute.isBool())
        return attribute.toBool() ? 1 : 0;
    if (attribute.isDouble())
        return attribute.toDouble();
    return std::nullopt;
}

// Children are dereferenced unchecked, which holds because the parser links a node only after its
// operands have parsed. A leaf that may not be used, or finds no value, is false, and a NOT around
// it then gives true.
bool evaluate(const Node& node, const QJsonObject& record, const FilterableAttributes& allowed) {
    switch (node.kind) {
    case Node::Kind::And:
        return evaluate(*node.left, record, allowed) && evaluate(*node.right, record, allowed);
    case Node::Kind::Or:
        return evaluate(*node.left, record, allowed) || evaluate(*node.right, record, allowed);
    case Node::Kind::Not:
        return !evaluate(*node.left, record, allowed);
    case Node::Kind::Facet:
        // An empty facet list allows no facet at all, unlike the numeric lists below.
        return allowed.facets.contains(node.attribute) &&
               facetMatches(record.value(node.attribute), node.value);
    case Node::Kind::Numeric: {
        const bool listed =
            allowed.numeric.contains(node.attribute) || allowed.equalOnly.contains(node.attribute);
        // With both lists empty any attribute may be compared; as soon as one has an entry,
        // unlisted attributes fail.
        if ((!allowed.numeric.isEmpty() || !allowed.equalOnly.isEmpty()) && !listed)
            return false;
        const bool equality = node.op == QLatin1String("=") || node.op == QLatin1String("!=");
        // Being in equalOnly wins over being in numeric: an attribute in both still refuses < and
        // ranges.
        if (allowed.equalOnly.contains(node.attribute) && !equality)
            return false;
        const auto number = numberOf(record.value(node.attribute));
        // Without a number even != is false: on a record lacking price, price != 5 fails while NOT
        // price = 5 holds.
        if (!number)
            return false;
        if (node.op == QLatin1String("="))
            return *number == node.low;
        if (node.op == QLatin1String("!="))
            return *number != node.low;
        if (node.op == QLatin1String("<"))
            return *number < node.low;
        if (node.op == QLatin1String("<="))
            return *number <= node.low;
        if (node.op == QLatin1String(">"))
            return *number > node.low;
        if (node.op == QLatin1String(">="))
            return *number >= node.low;
        return *number >= node.low && *number <= node.high; // TO
    }
    }
    return false;
}

} // namespace

std::optional<FilterExpression> FilterExpression::parse(const QString& text, QString* error) {
    QString ignored;
    QString& reason = error ? *error : ignored;
    // Cleared because tokenize signals failure through this string alone and fail() writes only
    // into an empty one.
    reason.clear();
    FilterExpression expression;
    if (text.trimmed().isEmpty())
        return expression;
    std::vector<Token> tokens = tokenize(text, &reason);
    // A failed tokenize returns no tokens, not even the end marker, so the parser must not run on
    // its result.
    if (!reason.isEmpty())
        return std::nullopt;
    Parser parser(std::move(tokens), &reason);
    expression.m_root = parser.parseAll();
    if (!expression.m_root)
        return std::nullopt;
    return expression;
}

bool FilterExpression::matches(const QJsonObject& record,
                               const FilterableAttributes& allowed) const {
    return !m_root || evaluate(*m_root, record, allowed);
}

} // namespace tc::testing
