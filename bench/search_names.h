/*
 * Draws repeatable pseudo-random names and reader lists. The constructor builds a vocabulary of
 * 3000 words and a weighting that favours the early ones; the name methods then fit drawn words
 * into patterns. The draws share one engine, so the same seed gives the same data only if the
 * methods are called in the same order, and an added call changes what comes after it.
 */
#pragma once

// Made-up names for the search benchmarks' fixtures (bench_search,
// bench_search_scale): words of a Zipf-distributed vocabulary, music words,
// numbers, file-like names, a few accents; and who may read each document.

#include <QString>
#include <QStringList>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tc {

// The user the benchmarks search as.
inline const QString searcher = QStringLiteral("u1");

// Made-up names with the shape of a musician's library.
class NameGenerator {
public:
    explicit NameGenerator(std::uint64_t seed) : m_random(seed) {
        static const char* const syllables[] = {
            "ba",  "lo", "mi", "ra", "ven", "tor", "sun", "dre", "ka",    "li",  "mon", "ter",
            "ix",  "ar", "el", "on", "um",  "sha", "qui", "zo",  "night", "sto", "ne",  "ri",
            "can", "de", "la", "ro", "mar", "vel", "ga",  "po",  "tra",   "ce",  "fu",  "ky",
            "blu", "en", "wa", "ve", "sil", "ver", "go",  "ld",  "hea",   "rt",  "be",  "at"};
        std::uniform_int_distribution<int> count(1, 3);
        std::uniform_int_distribution<size_t> pick(0, std::size(syllables) - 1);
        // Duplicates are kept, so a short word can hold several ranks and turn up more often than
        // one weight suggests.
        while (m_words.size() < 3000) {
            std::string word;
            const int n = count(m_random);
            for (int i = 0; i < n; ++i) {
                word += syllables[pick(m_random)];
            }
            QString w = QString::fromStdString(word);
            w[0] = w[0].toUpper();
            // Both bounds are included, so this picks one word in 41 on average. The first letter
            // is already upper case, so a leading E stays plain.
            if (std::uniform_int_distribution<int>(0, 40)(m_random) == 0) {
                w.replace(QLatin1Char('e'), QChar(0xE9)); // é
            }
            m_words.push_back(w);
        }
        std::vector<double> weights;
        for (size_t r = 0; r < m_words.size(); ++r) {
            // Adding 10 avoids a division by zero at rank 0 and flattens the head of the curve:
            // rank 0 weighs 0.1 and rank 90 weighs 0.01, a tenth of that.
            weights.push_back(1.0 / static_cast<double>(r + 10));
        }
        m_zipf = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    }

    // The distribution has one weight per word, so the drawn index is always within m_words.
    QString word() { return m_words[m_zipf(m_random)]; }
    QString music() {
        static const char* const words[] = {
            "Mix",  "Remix",    "Live",     "Intro",    "Outro",    "Edit",        "Version",
            "Demo", "Take",     "Session",  "Acoustic", "Remaster", "Radio",       "Club",
            "Dub",  "Extended", "Original", "feat.",    "Reprise",  "Instrumental"};
        return QString::fromUtf8(
            words[std::uniform_int_distribution<size_t>(0, std::size(words) - 1)(m_random)]);
    }
    // Both ends are included, so max must be at least 1.
    int number(int max) { return std::uniform_int_distribution<int>(1, max)(m_random); }

    QString track() {
        switch (number(8)) {
        case 1:
            return word() + QLatin1Char(' ') + word();
        case 2:
            return word() + QLatin1Char(' ') + word() + QLatin1Char(' ') + word();
        case 3:
            return word() + QStringLiteral(" (") + music() + QLatin1Char(')');
        case 4:
            return word() + QLatin1Char(' ') + word() + QStringLiteral(" - ") + word() +
                   QLatin1Char(' ') + music();
        case 5:
            // This pattern has only 99 different results, Track 01 to Track 99, so large fixtures
            // contain equal names.
            return QStringLiteral("Track %1").arg(number(99), 2, 10, QLatin1Char('0'));
        case 6:
            return word().toLower() + QLatin1Char('_') + word().toLower() +
                   QStringLiteral("_%1").arg(number(9999), 4, 10, QLatin1Char('0'));
        case 7:
            return music() + QLatin1Char(' ') + word() + QLatin1Char(' ') +
                   QString::number(number(12));
        default:
            return word() + QStringLiteral(" in ") + word();
        }
    }
    QString playlist() {
        switch (number(3)) {
        case 1:
            return word() + QLatin1Char(' ') + word();
        case 2:
            return music() + QLatin1Char(' ') + word();
        default:
            return QStringLiteral("Set %1").arg(number(40));
        }
    }
    QString set() {
        return number(2) == 1
                   ? word() + QStringLiteral(" Tour ") + QString::number(2000 + number(25))
                   : word() + QLatin1Char(' ') + word();
    }

    // 70% the searcher's, the rest another user's, some shared with the searcher.
    QStringList readers() {
        // Up to 70 the searcher reads alone, 71 to 75 is shared and 76 to 100 is another user's,
        // so the searcher can read about 75% of the documents.
        const int r = number(100);
        if (r <= 70) {
            return {searcher};
        }
        // number(9) starts at 1, so the other user is one of u3 to u11 and never the searcher.
        const QString other = QStringLiteral("u%1").arg(2 + number(9));
        return r <= 75 ? QStringList{other, searcher} : QStringList{other};
    }
    bool deleted() { return number(100) <= 5; }

    // Draws made through this reference advance the same engine and so change the names that
    // follow.
    std::mt19937_64& random() { return m_random; }

private:
    std::mt19937_64 m_random;
    std::vector<QString> m_words;
    std::discrete_distribution<size_t> m_zipf;
};

} // namespace tc
