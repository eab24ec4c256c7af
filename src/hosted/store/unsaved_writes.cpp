/*
 * Words the writes of a failed batch for the user, as in "Not saved: 2 tracks". A table maps
 * collections to nouns and to the field that names a document; describeWrites reduces the batch to
 * its distinct documents and phraseOf words one of them. DocumentNames helps with writes that
 * carry no name: remember stores names by path, and addNames has to copy them into known before
 * the message is built.
 */
#include "hosted/store/unsaved_writes.h"

#include <QStringList>

#include <optional>
#include <set>

namespace tc::hosted {

namespace {

// What a collection's documents are called, and the field that names one.
struct Kind {
    const char* collection;
    // Printed as it is when nameField is null, so those entries bring their own article or
    // possessive; the others get "a " before them or the quoted name after.
    const char* singular;
    const char* plural;
    const char* nameField; // may be null
};

constexpr Kind kKinds[] = {
    {"sets", "set", "sets", "set_name"},
    {"playlists", "playlist", "playlists", "playlist_name"},
    {"tracks", "track", "tracks", "track_name"},
    {"markers", "marker", "markers", "note_as_markdown"},
    {"users", "your profile", "profiles", nullptr},
    {"user_audit_logs", "the activity log", "activity logs", nullptr},
};

// Returns a pointer into kKinds, or null for a collection not listed. Documents of one collection
// get the same pointer, which describeWrites relies on to tell whether a batch is of one kind.
const Kind* kindOf(const DocumentReference& reference) {
    const QString collection = reference.parent().id();
    for (const Kind& kind : kKinds) {
        if (collection == QLatin1String(kind.collection))
            return &kind;
    }
    return nullptr;
}

// Someone's text on one line, at most 40 characters.
QString shortened(const QString& text) {
    // Line breaks and runs of spaces become single spaces, so a note of several lines fits in the
    // message.
    QString line = text.simplified();
    if (line.size() <= 40)
        return line;
    // 39 characters leave room for the ellipsis. With the last space at 33 the cut moves back to
    // 33; with it at 12 the word is cut at 39, as too little would remain.
    line.truncate(39);
    // At a word's end, where one is not far back.
    if (const qsizetype space = line.lastIndexOf(QLatin1Char(' ')); space > 20)
        line.truncate(space);
    return line + QChar(0x2026);
}

// The name the user knows the document by: the one last read (a rename that
// was lost leaves the old name showing), else the one the write gives (a new
// document). A note is named by the text that was lost.
QString
nameOf(const WriteBatch::Write& write, const Kind& kind, const std::map<QString, ValueMap>& known) {
    if (!kind.nameField)
        return {};
    const QString field = QLatin1String(kind.nameField);
    const auto nameIn = [&field](const ValueMap& data) -> std::optional<QString> {
        const Value* value = data.find(field);
        if (value && value->is(Value::Type::String))
            return shortened(value->toString());
        return std::nullopt;
    };
    const auto stored = known.find(write.reference.path());
    const std::optional<QString> read =
        stored != known.end() ? nameIn(stored->second) : std::nullopt;
    const std::optional<QString> written = nameIn(write.data);
    // The stored note is ignored here: a write that leaves the note alone gives an empty name, and
    // phraseOf then says "a marker".
    if (QLatin1String(kind.collection) == QLatin1String("markers"))
        return written.value_or(QString());
    // A name that was read wins even when it is empty; the written one counts only if no string
    // was read.
    return read ? *read : written.value_or(QString());
}

QString phraseOf(const WriteBatch::Write& write,
                 const Kind* kind,
                 const std::map<QString, ValueMap>& known) {
    if (!kind)
        return QStringLiteral("a document");
    const QString name = nameOf(write, *kind, known);
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    if (QLatin1String(kind->collection) == QLatin1String("markers")) {
        if (write.data.contains(QLatin1String(kind->nameField)) && !name.isEmpty())
            return QStringLiteral("the note ") + quoted;
        return QStringLiteral("a marker");
    }
    if (!kind->nameField)
        return QLatin1String(kind->singular);
    if (name.isEmpty())
        return QStringLiteral("a ") + QLatin1String(kind->singular);
    return QLatin1String(kind->singular) + QLatin1Char(' ') + quoted;
}

} // namespace

// Two sets give "2 sets", a set and a track give the set's phrase "and 1 more", and one document
// written twice counts once.
QString describeWrites(const std::vector<WriteBatch::Write>& writes,
                       const std::map<QString, ValueMap>& known) {
    // One entry per document, in the order of their first write; a later
    // write of the same document may carry its name.
    std::vector<const WriteBatch::Write*> documents;
    // By path, the write each document is named from. The pointers refer into writes, which stays
    // unchanged throughout.
    std::map<QString, const WriteBatch::Write*> named;
    for (const WriteBatch::Write& write : writes) {
        const QString& path = write.reference.path();
        auto [it, first] = named.emplace(path, &write);
        if (first) {
            documents.push_back(&write);
            continue;
        }
        const Kind* kind = kindOf(write.reference);
        // Of several later writes that carry the name field, the last one wins.
        if (kind && kind->nameField && write.data.contains(QLatin1String(kind->nameField)))
            it->second = &write;
    }
    if (documents.empty())
        return QStringLiteral("nothing");
    const auto phrase = [&](const WriteBatch::Write* write) {
        return phraseOf(*named.at(write->reference.path()), kindOf(write->reference), known);
    };
    if (documents.size() == 1)
        return phrase(documents.front());
    std::set<const Kind*> kinds;
    for (const WriteBatch::Write* write : documents)
        kinds.insert(kindOf(write->reference));
    const auto count = static_cast<qsizetype>(documents.size());
    // Documents of unlisted collections share a null kind, which has no plural, so a batch of them
    // takes the wording below.
    if (kinds.size() == 1 && *kinds.begin())
        return QStringLiteral("%1 %2").arg(count).arg(QLatin1String((*kinds.begin())->plural));
    return QStringLiteral("%1 and %2 more").arg(phrase(documents.front())).arg(count - 1);
}

void DocumentNames::remember(const DocumentReference& reference, const ValueMap& data) {
    const Kind* kind = kindOf(reference);
    if (!kind || !kind->nameField)
        return;
    const Value* name = data.find(QLatin1String(kind->nameField));
    if (!name || !name->is(Value::Type::String))
        return;
    // Emptying the whole map when it is full bounds its size without tracking age; names return as
    // documents are read again.
    if (m_names.size() >= kMaxDocuments)
        m_names.clear();
    // Only the name field is kept, in the shape of a document's data, so nameOf can look it up as
    // in a full document.
    m_names[reference.path()] = ValueMap{{QLatin1String(kind->nameField), *name}};
}

void DocumentNames::addNames(std::map<QString, ValueMap>& known,
                             const std::vector<WriteBatch::Write>& writes) const {
    for (const WriteBatch::Write& write : writes) {
        const auto found = m_names.find(write.reference.path());
        // emplace leaves an entry the caller already has in known, so its data takes precedence
        // over the remembered name.
        if (found != m_names.end())
            known.emplace(found->first, found->second);
    }
}

QString unsavedMessage(const std::vector<WriteBatch::Write>& writes,
                       const std::map<QString, ValueMap>& known,
                       const Error& failure) {
    QString text = QStringLiteral("Not saved: ") + describeWrites(writes, known);
    if (!failure.message.isEmpty())
        text += QStringLiteral(" (") + failure.message + QLatin1Char(')');
    return text;
}

} // namespace tc::hosted
