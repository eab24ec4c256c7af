/*
 * Screens an address as text before an opener gets it. launchURL asks refusalReason for a verdict,
 * where an empty string means the address may pass, and words a refusal and the opener's own error
 * alike through refuse. The raw text is checked first and the parsed QUrl second, so the later
 * checks can rely on a well-formed scheme.
 */
#include "core/util/url_launcher.h"

namespace tc {

UrlOpener::~UrlOpener() = default;

namespace {

bool isSchemeStart(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeChar(QChar c) {
    return isSchemeStart(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// The format category covers zero-width characters such as U+200B, which isSpace does not report.
bool isInvisibleOrSpace(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control ||
           c.category() == QChar::Other_Format;
}

Status refuse(const QString& url, const QString& reason, ErrorCode code) {
    return Error{code, QStringLiteral("Could not launch ") + url + QStringLiteral(": ") + reason};
}

// The reason `url` must not be opened, or "" when it may.
QString refusalReason(const QString& url) {
    if (url.isEmpty()) {
        return QStringLiteral("the address is empty");
    }
    for (const QChar c : url) {
        if (isInvisibleOrSpace(c)) {
            return QStringLiteral("the address contains white space or control characters");
        }
    }
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // Position 0 is refused too: ":foo" has an empty scheme, and front() below needs at least one
    // character.
    if (colon <= 0) {
        return QStringLiteral("the address has no scheme");
    }
    const QStringView scheme = QStringView(url).left(colon);
    if (!isSchemeStart(scheme.front())) {
        return QStringLiteral("the address has no valid scheme");
    }
    for (const QChar c : scheme) {
        if (!isSchemeChar(c)) {
            return QStringLiteral("the address has no valid scheme");
        }
    }
    // QUrl reports its scheme in lower case, so the comparison with parsed.scheme() below needs
    // the folded form as well.
    const QString lower = scheme.toString().toLower();
    if (lower != QStringLiteral("http") && lower != QStringLiteral("https") &&
        lower != QStringLiteral("mailto")) {
        return QStringLiteral("only http, https and mailto addresses can be opened");
    }
    // The scheme is checked above on the raw text, so the tolerant parser may
    // fix up the rest ("|" or a stray "%" in a path) as browsers do.
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme() != lower) {
        // Qt's error text goes on to quote the source; that part is cut because refuse already
        // names the address.
        return QStringLiteral("the address is not valid (%1)")
            .arg(parsed.errorString().section(QStringLiteral("; source was"), 0, 0));
    }
    // A mailto address has no host and keeps its recipient in the path, so "mailto:?subject=x" is
    // refused here.
    if (lower == QStringLiteral("mailto")) {
        if (parsed.path().isEmpty()) {
            return QStringLiteral("the mail address is empty");
        }
    } else if (parsed.host().isEmpty()) {
        return QStringLiteral("the address has no host");
    }
    return {};
}

} // namespace

Status launchURL(const QString& url, UrlOpener& opener) {
    const QString reason = refusalReason(url);
    if (!reason.isEmpty()) {
        return refuse(url, reason, ErrorCode::InvalidArgument);
    }
    // The parsing mode must stay the one used in refusalReason, so that the opener gets the same
    // URL that was checked.
    Status opened = opener.openUrl(QUrl(url, QUrl::TolerantMode));
    if (!opened) {
        return refuse(url, opened.error().message, opened.error().code);
    }
    return Done{};
}

} // namespace tc
