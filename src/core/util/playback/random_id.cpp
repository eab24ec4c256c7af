/*
 * Builds the id one character at a time from Qt's global generator.
 */
#include "core/util/playback/random_id.h"

#include <QRandomGenerator>

namespace tc {

QString generateRandomAlphaNumericString() {
    static constexpr char16_t alphabet[] = u"abcdefghijklmnopqrstuvwxyz1234567890";
    // Leaves out the terminating zero; bounded() excludes its limit, so indexes run from 0 to 35.
    constexpr int alphabetSize = static_cast<int>(std::size(alphabet)) - 1;
    QString out;
    out.reserve(8);
    for (int i = 0; i < 8; ++i) {
        out += QChar(alphabet[QRandomGenerator::global()->bounded(alphabetSize)]);
    }
    return out;
}

} // namespace tc
