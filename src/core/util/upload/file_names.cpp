/*
 * Extracts names and local paths from text that may be a plain path or a URL. isUrlWithScheme
 * makes that decision for every function here, and only text it accepts is percent-decoded. Names
 * are cut out first and decoded afterwards, so an escaped separator does not split them.
 */
#include "core/util/upload/file_names.h"

#include <QByteArray>
#include <QUrl>

namespace tc {
namespace {

bool isSchemeStart(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeChar(QChar c) {
    return isSchemeStart(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes every valid "%HH" escape (as UTF-8 bytes); any other "%" stays.
QString percentDecode(const QString& text) {
    // Works on bytes because one character can span several escapes: "%C3%A9" is a single "é".
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // The bound check comes first so that a "%" near the end is not read past the data.
        if (in.at(i) == '%' && i + 2 < in.size() && hexValue(in.at(i + 1)) >= 0 &&
            hexValue(in.at(i + 2)) >= 0) {
            // For "%20" this is 2 * 16 + 0 = 32, a space.
            out.append(static_cast<char>(hexValue(in.at(i + 1)) * 16 + hexValue(in.at(i + 2))));
            // Skips both digits, so decoded output is not decoded again: "%2541" gives "%41".
            i += 2;
        } else {
            out.append(in.at(i));
        }
    }
    return QString::fromUtf8(out);
}

QString lastSegment(const QString& pathOrUrl) {
    // Text ending in "/" gives an empty name.
    return pathOrUrl.section(QLatin1Char('/'), -1);
}

QString decodedIfUrl(const QString& pathOrUrl, const QString& part) {
    // The whole text is tested, since the cut-out part no longer has its scheme.
    return isUrlWithScheme(pathOrUrl) ? percentDecode(part) : part;
}

} // namespace

bool isUrlWithScheme(const QString& pathOrUrl) {
    const qsizetype colon = pathOrUrl.indexOf(QLatin1Char(':'));
    // Needing two characters before the colon keeps a drive path such as "C:/a.wav" a plain path.
    if (colon < 2 || colon + 1 >= pathOrUrl.size() || pathOrUrl.at(colon + 1) != u'/' ||
        !isSchemeStart(pathOrUrl.at(0))) {
        return false;
    }
    for (qsizetype i = 1; i < colon; ++i) {
        if (!isSchemeChar(pathOrUrl.at(i))) {
            return false;
        }
    }
    return true;
}

QString getFileNameFromFilePath(const QString& pathOrUrl) {
    return decodedIfUrl(pathOrUrl, lastSegment(pathOrUrl));
}

QString getFileNameFromFilePathWithoutExtension(const QString& pathOrUrl) {
    // The cut at the first "." precedes decoding, so "a%2Eb.wav" gives "a.b".
    return decodedIfUrl(pathOrUrl, lastSegment(pathOrUrl).section(QLatin1Char('.'), 0, 0));
}

std::optional<QString> getFileFromFilePath(const std::optional<QString>& pathOrUrl) {
    if (!pathOrUrl) {
        return std::nullopt;
    }
    return getFileNameFromFilePath(*pathOrUrl);
}

QString localFilePathFromPath(const QString& pathOrUrl) {
    if (!isUrlWithScheme(pathOrUrl)) {
        return pathOrUrl;
    }
    if (pathOrUrl.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(pathOrUrl);
        if (url.isValid() && url.isLocalFile()) {
            return url.toLocalFile();
        }
    }
    // Also reached by a file: URL that QUrl finds invalid or not local.
    return percentDecode(pathOrUrl);
}

} // namespace tc
