#pragma once

// Names another account could give a set, playlist or track (or its user, a
// note, a file): markup, images and links that point at `host` (a local
// server that counts what it is asked for), markdown, an entity, right to left
// text and a very long name. Every view must show them as typed; only the
// search popup renders a name's markdown, and never fetches its images.

#include <QList>
#include <QString>

namespace hostile {

struct Name {
    const char* tag;
    QString name;
    // A word the search finds the name by.
    QString term;
};

inline QList<Name> names(const QString& host) {
    QString longName;
    while (longName.size() < 500)
        longName += QStringLiteral("Take eight of the night session ");
    longName.truncate(500);
    return {
        {"bold tag", QStringLiteral("<b>Take</b> one"), QStringLiteral("take")},
        {"image tag",
         QStringLiteral("<img src=\"http://%1/two.png\" width=\"400\"> Take two").arg(host),
         QStringLiteral("take")},
        {"markdown strong", QStringLiteral("**Take** three"), QStringLiteral("take")},
        {"markdown link",
         QStringLiteral("[Take four](http://%1/four)").arg(host),
         QStringLiteral("take")},
        {"markdown image",
         QStringLiteral("![Take five](http://%1/five.png)").arg(host),
         QStringLiteral("take")},
        {"entity", QStringLiteral("Take &amp; six &lt;"), QStringLiteral("take")},
        {"right to left", QStringLiteral("تسجيل حي سبعة"), QStringLiteral("سبعة")},
        {"500 characters", longName, QStringLiteral("take")},
    };
}

} // namespace hostile
