/*
 * Mirrors one stored document into a map that QML can bind to. Changing the path or completing the
 * component leads to restart(), which cancels the old watch, clears what was shown and subscribes
 * anew. Snapshots are then converted value by value and published through fieldsChanged and
 * loadedChanged. No watch starts before componentComplete().
 */
#include "live_document.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/store/document_store.h"
#include "nav/app_state_notifier.h"

#include <QDateTime>

namespace tc::ui {

namespace {

// Calls itself for nested values, so a list inside a map becomes a QVariantList inside a
// QVariantMap. A type without a case yields an invalid QVariant, while its key stays in the
// enclosing map.
QVariant toVariant(const Value& value) {
    switch (value.type()) {
    case Value::Type::Boolean:
        return value.toBool();
    case Value::Type::Integer:
        return value.toInteger();
    case Value::Type::Double:
        return value.toDouble();
    case Value::Type::String:
        return value.toString();
    case Value::Type::Reference:
        return value.toReference().path();
    case Value::Type::Timestamp:
        return value.toTimestamp().toLocalDateTime();
    case Value::Type::List: {
        QVariantList list;
        for (const Value& element : value.toList())
            list.append(toVariant(element));
        return list;
    }
    case Value::Type::Map: {
        QVariantMap map;
        for (const auto& [key, element] : value.toMap())
            map.insert(key, toVariant(element));
        return map;
    }
    default:
        return {};
    }
}

} // namespace

LiveDocument::LiveDocument(QObject* parent) : QObject(parent) {
    // A document readable by one user may not be by the next.
    connect(&AppStateNotifier::instance(), &AppStateNotifier::stateChanged, this, [this] {
        // Gives a watch that has delivered nothing another try, for instance when restart() had
        // returned early because there was no auth manager.
        if (m_complete && !m_path.isEmpty() && !m_loaded)
            restart();
    });
}

LiveDocument::~LiveDocument() = default;

void LiveDocument::setPath(const QString& path) {
    if (path == m_path)
        return;
    m_path = path;
    emit pathChanged();
    if (m_complete)
        restart();
}

void LiveDocument::componentComplete() {
    m_complete = true;
    restart();
}

void LiveDocument::restart() {
    m_subscription.cancel();
    // The callback keeps a copy of this number. If a snapshot of watch 3 arrives when the counter
    // is already at 4, the two differ and it is dropped.
    const quint64 generation = ++m_generation;
    if (m_loaded) {
        m_loaded = false;
        emit loadedChanged();
    }
    if (!m_fields.isEmpty()) {
        m_fields.clear();
        emit fieldsChanged();
    }
    auto* auth = FirebaseAuthManager::instance();
    // By now the old state is cleared, so an unparsable path leaves an empty, unloaded object
    // without a watch.
    const auto reference = DocumentReference::tryParse(m_path);
    if (!auth || !reference)
        return;
    m_subscription = auth->store().watchDocument(
        *reference, this, [this, generation](Result<DocumentSnapshot> snapshot) {
            if (generation != m_generation || !snapshot)
                return;
            QVariantMap fields;
            for (const auto& [key, value] : snapshot->data)
                fields.insert(key, toVariant(value));
            // The fields are in place before loaded turns true, so a handler of loadedChanged can
            // read them.
            m_fields = std::move(fields);
            emit fieldsChanged();
            if (!m_loaded) {
                m_loaded = true;
                emit loadedChanged();
            }
        });
}

} // namespace tc::ui
