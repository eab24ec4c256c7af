/*
 * Turns the bytes of a marker file into text and lines, and a note into a single line. decodeText
 * works in a fixed order: size, byte-order mark, zero bytes, UTF-8 form, then the conversion
 * itself. The UTF-8 check is done by hand because the decoder only tells that something failed,
 * while the message has to name a line. textLines takes text in any mix of line endings.
 */
#include "marker_text.h"

#include "marker_point.h"

#include <QStringDecoder>

namespace tc::markers {

namespace {

// Wider than the breaks textLines splits at: the Unicode line and paragraph separators and the
// next-line character also end a note's first line.
bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
}

// The offset of the first byte that does not belong to a well-formed UTF-8
// sequence (overlong forms and surrogates included), -1 when all do.
qsizetype firstInvalidUtf8(QByteArrayView bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    // i stands on the first byte of a sequence at each turn, so a failure returns the start of the
    // bad sequence. E2 82 AC goes 0x02, 0x82, 0x20AC and passes; C0 80 gives 0, below the two-byte
    // minimum of 0x80, and is refused.
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = b[i];
        int length = 0;
        unsigned int minimum = 0;
        unsigned int code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            minimum = 0x80;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            minimum = 0x800;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            minimum = 0x10000;
            code = lead & 0x07u;
        } else {
            return i;
        }
        // A sequence cut off by the end of the data; without this the loop below would read past
        // it.
        if (i + length > size)
            return i;
        for (int k = 1; k < length; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return i;
            code = (code << 6) | (b[i + k] & 0x3Fu);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return i;
        i += length;
    }
    return -1;
}

// The 1-based line of the byte at `offset`.
int lineAt(const QByteArray& bytes, qsizetype offset) {
    return static_cast<int>(bytes.left(offset).count('\n')) + 1;
}

} // namespace

Error importError(const QString& message) {
    return Error{ErrorCode::InvalidArgument, message};
}

QString singleLine(const QString& note) {
    QString line;
    for (const QChar c : note) {
        // Tested before the control characters, since a newline is one too. A note that starts
        // with a break gives an empty line.
        if (isLineBreak(c))
            break;
        line += c.category() == QChar::Other_Control ? QChar(u' ') : c;
    }
    return line.trimmed();
}

Result<QString> decodeText(const QByteArray& bytes) {
    if (bytes.size() > kMaxImportTextBytes) {
        return importError(QStringLiteral("The file is larger than %1 KiB: no marker file is "
                                          "that large.")
                               .arg(kMaxImportTextBytes / 1024));
    }
    QByteArray body = bytes;
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    // The UTF-32 little-endian mark begins with the UTF-16 one, so it has to be tested first. The
    // marks with zero bytes carry an explicit length, as a plain C string would end at the first
    // zero.
    if (body.startsWith("\xEF\xBB\xBF")) {
        body.remove(0, 3);
    } else if (body.startsWith(QByteArray("\xFF\xFE\x00\x00", 4))) {
        body.remove(0, 4);
        encoding = QStringDecoder::Utf32LE;
    } else if (body.startsWith(QByteArray("\x00\x00\xFE\xFF", 4))) {
        body.remove(0, 4);
        encoding = QStringDecoder::Utf32BE;
    } else if (body.startsWith("\xFF\xFE")) {
        body.remove(0, 2);
        encoding = QStringDecoder::Utf16LE;
    } else if (body.startsWith("\xFE\xFF")) {
        body.remove(0, 2);
        encoding = QStringDecoder::Utf16BE;
    }
    if (encoding == QStringDecoder::Utf8) {
        // Zero is valid UTF-8, so the next check would let it through. UTF-16 and UTF-32 are left
        // out here because their ordinary letters contain zero bytes ("A" is 41 00).
        if (const qsizetype zero = body.indexOf('\0'); zero >= 0) {
            return importError(QStringLiteral("The file holds binary data (a zero byte on line "
                                              "%1), not text.")
                                   .arg(lineAt(body, zero)));
        }
    }
    if (encoding == QStringDecoder::Utf8) {
        if (const qsizetype bad = firstInvalidUtf8(body); bad >= 0) {
            return importError(QStringLiteral("The file is not UTF-8 text: line %1 holds bytes "
                                              "of another encoding. Save it as UTF-8 and try "
                                              "again.")
                                   .arg(lineAt(body, bad)));
        }
    }
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so hasError can be asked only after
    // this. Stateless makes an incomplete sequence at the end an error.
    QString text = decoder(body);
    if (decoder.hasError())
        return importError(QStringLiteral("The file is not valid text."));
    if (const qsizetype zero = text.indexOf(QChar(0)); zero >= 0) {
        return importError(QStringLiteral("The file holds binary data (a zero character on line "
                                          "%1), not text.")
                               .arg(text.left(zero).count(u'\n') + 1));
    }
    return text;
}

QStringList textLines(const QString& text) {
    QString normal = text;
    // Pairs go first, or "a\r\nb" would gain an empty line in the middle.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(u'\r', u'\n');
    QStringList lines = normal.split(u'\n');
    // "a\n" gives one line, "a\n\n" gives "a" and an empty line, and an empty text gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace tc::markers
