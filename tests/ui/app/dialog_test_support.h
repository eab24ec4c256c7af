#pragma once

// Helpers for the dialog tests: open a dialog through the LKDialogs singleton
// of the running app, wait for its result, edit its fields like a user, and
// read or write the signed-in user's documents in the store.

#include "app_driver.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/store/document_store.h"

#include <QJSEngine>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QVariant>

#include <memory>
#include <optional>

namespace dialog_test {

// The result a dialog closed with, once LKDialogs.open's promise settled.
class DialogOutcome : public QObject {
    Q_OBJECT

public:
    bool settled = false;
    bool rejected = false;
    // The result; invalid for "no result" (undefined).
    QVariant result;

    Q_INVOKABLE void resolve(const QVariant& value, bool none) {
        settled = true;
        result = none ? QVariant() : value;
    }
    Q_INVOKABLE void reject() {
        settled = true;
        rejected = true;
    }
};

inline QQmlEngine& engine(AppDriver& app) {
    return app.shell().engine();
}

// The engine's LKDialogs singleton. It is written in QML and declared by the
// module's qmldir, so it has no C++ type id: a one-line component reads it.
inline QObject* dialogsSingleton(QQmlEngine& qml) {
    QQmlComponent reader(&qml);
    reader.setData("import QtQml\nimport Tunecrate\nQtObject { property var dialogs: LKDialogs }",
                   QUrl(QStringLiteral("qrc:/dialog_test/Reader.qml")));
    std::unique_ptr<QObject> object(reader.create());
    if (!object) {
        qWarning().noquote() << reader.errorString();
        return nullptr;
    }
    return object->property("dialogs").value<QObject*>();
}

// Opens `file` (a path under qrc:/Tunecrate/qml/) as a dialog with the
// given properties and options, as the main screen does. The outcome is
// filled in when the dialog has closed; null when the call itself failed.
inline std::unique_ptr<DialogOutcome> openDialog(AppDriver& app,
                                                 const QString& file,
                                                 const QVariantMap& properties = {},
                                                 const QVariantMap& options = {}) {
    QQmlEngine& qml = engine(app);
    QObject* dialogs = dialogsSingleton(qml);
    if (dialogs == nullptr) {
        qWarning() << "LKDialogs is not available";
        return nullptr;
    }
    // Owned by the engine's root object so it outlives the dialog.
    auto* component =
        new QQmlComponent(&qml, QUrl(QStringLiteral("qrc:/Tunecrate/qml/") + file), dialogs);
    if (component->isError()) {
        qWarning().noquote() << component->errorString();
        return nullptr;
    }
    QVariant promise;
    if (!QMetaObject::invokeMethod(dialogs,
                                   "open",
                                   Q_RETURN_ARG(QVariant, promise),
                                   Q_ARG(QVariant, QVariant::fromValue<QObject*>(component)),
                                   Q_ARG(QVariant, properties),
                                   Q_ARG(QVariant, options))) {
        qWarning() << "LKDialogs.open could not be called";
        return nullptr;
    }
    auto outcome = std::make_unique<DialogOutcome>();
    QJSValue watch = qml.evaluate(
        QStringLiteral("(function (promise, outcome) {"
                       "    promise.then(function (r) { outcome.resolve(r === undefined ? null : r,"
                       "                                                r === undefined) },"
                       "                 function () { outcome.reject() })"
                       "})"));
    watch.call({promise.value<QJSValue>(), qml.newQObject(outcome.get())});
    QJSEngine::setObjectOwnership(outcome.get(), QJSEngine::CppOwnership);
    return outcome;
}

inline bool waitForOutcome(const DialogOutcome& outcome, int timeoutMs = 5000) {
    return QTest::qWaitFor([&] { return outcome.settled; }, timeoutMs);
}

// Replaces the text of a text field like a user: focus, select all, delete,
// type.
inline void replaceText(AppDriver& app, const QString& field, const QString& text) {
    QQuickItem* item = app.find(field);
    QVERIFY2(item, qPrintable(field + QStringLiteral(" is not on screen")));
    item->forceActiveFocus();
    QTRY_VERIFY(item->hasActiveFocus());
    QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(app.window(), Qt::Key_Backspace);
    for (const QChar c : text)
        QTest::keyClick(app.window(), c.toLatin1());
}

// --- The store, as the signed-in user ---------------------------------------

inline tc::FirebaseAuthManager& auth() {
    return *tc::FirebaseAuthManager::instance();
}
inline tc::DocumentStore& store() {
    return auth().store();
}
inline tc::DocumentReference me() {
    return *auth().currentUserReference();
}
inline QString myUid() {
    return auth().currentUserUid();
}

inline tc::Status commit(tc::WriteBatch batch) {
    QObject context;
    std::optional<tc::Status> outcome;
    store().commit(std::move(batch), &context, [&](tc::Status s) { outcome = std::move(s); });
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 5000))
        return tc::Error{tc::ErrorCode::Unavailable, QStringLiteral("no answer")};
    return *outcome;
}

inline std::optional<tc::DocumentSnapshot> read(const tc::DocumentReference& reference) {
    QObject context;
    std::optional<tc::Result<tc::DocumentSnapshot>> got;
    store().getDocument(
        reference, &context, [&](tc::Result<tc::DocumentSnapshot> s) { got = std::move(s); });
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 5000) || !*got)
        return std::nullopt;
    return got->value();
}

// The documents of a query, or none when it failed.
inline std::optional<std::vector<tc::DocumentSnapshot>> query(const tc::Query& q) {
    QObject context;
    std::optional<tc::Result<tc::QuerySnapshot>> got;
    store().runQuery(q, &context, [&](tc::Result<tc::QuerySnapshot> s) { got = std::move(s); });
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 5000) || !*got)
        return std::nullopt;
    return got->value().documents;
}

// The sets or playlists the signed-in user may read.
inline std::optional<std::vector<tc::DocumentSnapshot>> mine(const QString& collection) {
    return query(tc::Query(tc::CollectionReference(collection))
                     .whereArrayContains(QStringLiteral("read_allowed"), myUid()));
}

// Every change entry of the signed-in user's audit log, in document order.
inline std::optional<tc::ValueList> auditEntries() {
    const auto logs = query(tc::Query(me().collection(QStringLiteral("user_audit_logs"))));
    if (!logs)
        return std::nullopt;
    tc::ValueList entries;
    for (const tc::DocumentSnapshot& log : *logs) {
        for (const tc::Value& entry : log.data.value(QStringLiteral("audit_log_changes")).toList())
            entries.push_back(entry);
    }
    return entries;
}

// How many documents mine(collection) finds; -1 when the query failed.
inline int countMine(const QString& collection) {
    const auto found = mine(collection);
    return found ? static_cast<int>(found->size()) : -1;
}

// How many entries auditEntries() finds; -1 when the query failed.
inline int auditCount() {
    const auto entries = auditEntries();
    return entries ? static_cast<int>(entries->size()) : -1;
}

inline tc::Value onlyMe() {
    return tc::Value(tc::ValueList{tc::Value(myUid())});
}

// A set or playlist of the signed-in user, stored as the dialogs write it
// (without audit entry); `fields` adds or replaces fields.
inline tc::DocumentReference
seed(const QString& collection, const QString& id, const tc::ValueMap& fields) {
    tc::ValueMap data{{QStringLiteral("order"), -10.0},
                      {QStringLiteral("is_deleted"), false},
                      {QStringLiteral("owner_ref"), me()},
                      {QStringLiteral("created_by"), me()},
                      {QStringLiteral("updated_by"), me()},
                      {QStringLiteral("created_at"), tc::Value::serverTimestamp()},
                      {QStringLiteral("updated_at"), tc::Value::serverTimestamp()},
                      {QStringLiteral("read_allowed"), onlyMe()},
                      {QStringLiteral("write_allowed"), onlyMe()}};
    for (const auto& [key, value] : fields)
        data.insert(key, value);
    const tc::DocumentReference reference = tc::CollectionReference(collection).document(id);
    tc::WriteBatch batch;
    batch.set(reference, std::move(data));
    const tc::Status written = commit(std::move(batch));
    if (!written)
        qWarning().noquote() << written.error().toString();
    return reference;
}

// --- The dialogs of sets and playlists ---------------------------------------

// One of the two kinds of containers, as its dialogs and documents name it.
struct Kind {
    QString collection; // "sets"
    QString nameKey;    // "set_name"
    QString newFile;    // the new dialog under qrc:/Tunecrate/qml/
    QString newPrefix;  // object-name prefix of the new dialog's controls
    QString editFile;
    QString editPrefix;
    QString pathProperty; // the edit dialog's parameter
    QString title;        // "Set"
};

inline Kind kindNamed(const QString& name) {
    if (name == QLatin1String("set"))
        return {QStringLiteral("sets"),
                QStringLiteral("set_name"),
                QStringLiteral("library/NewSetWidget.qml"),
                QStringLiteral("newSet"),
                QStringLiteral("library/EditSetWidget.qml"),
                QStringLiteral("editSet"),
                QStringLiteral("setPath"),
                QStringLiteral("Set")};
    return {QStringLiteral("playlists"),
            QStringLiteral("playlist_name"),
            QStringLiteral("library/NewPlaylistWidget.qml"),
            QStringLiteral("newPlaylist"),
            QStringLiteral("library/EditPlaylistWidget.qml"),
            QStringLiteral("editPlaylist"),
            QStringLiteral("playlistPath"),
            QStringLiteral("Playlist")};
}

// The set new playlists go into.
inline const QString crate = QStringLiteral("sets/crate");

// The crate set, made once: the rules let a playlist be made only in a set
// its maker may write.
inline void ensureCrate() {
    if (!read(tc::DocumentReference(crate)))
        seed(QStringLiteral("sets"),
             tc::DocumentReference(crate).id(),
             {{QStringLiteral("set_name"), QStringLiteral("Crate")}});
}

// How the main screen opens the new set dialog.
inline QVariantMap newSetOptions() {
    return {{QStringLiteral("dismissible"), true}};
}

inline QString text(AppDriver& app, const QString& name) {
    QQuickItem* item = app.find(name);
    return item ? item->property("text").toString() : QStringLiteral("<not shown>");
}

inline bool waitUntilGone(AppDriver& app, const QString& name, int timeoutMs = 5000) {
    return QTest::qWaitFor([&] { return app.find(name) == nullptr; }, timeoutMs);
}

inline bool busy(AppDriver& app, const QString& button) {
    QQuickItem* item = app.find(button);
    return item != nullptr && item->property("busy").toBool();
}

// Waits until the dialog whose content is named `widget` has finished
// opening (its position no longer animates).
inline bool waitOpened(AppDriver& app, const QString& widget) {
    return QTest::qWaitFor(
        [&] {
            QQuickItem* content = app.find(widget);
            auto* dialog = content ? content->property("dialog").value<QObject*>() : nullptr;
            return dialog != nullptr && dialog->property("opened").toBool();
        },
        5000);
}

// The map an audit entry holds for a name.
inline tc::Value nameValue(const QString& name) {
    return tc::Value(tc::ValueMap{{QStringLiteral("lk_string"), name}});
}

inline QString show(const tc::Value& value) {
    return value.debugString();
}

// Opens the new dialog of `kind` (a playlist goes into the crate set).
inline std::unique_ptr<DialogOutcome> openNew(AppDriver& app, const Kind& kind) {
    QVariantMap properties;
    if (kind.collection == QLatin1String("playlists")) {
        ensureCrate();
        properties.insert(QStringLiteral("setPath"), crate);
    }
    auto outcome = openDialog(app, kind.newFile, properties, newSetOptions());
    const QString widget = kind.newPrefix + QStringLiteral("Widget");
    if (!outcome || !waitOpened(app, widget))
        return nullptr;
    return outcome;
}

// Opens the edit dialog of `kind` for `reference` and waits until the
// name read is shown.
inline std::unique_ptr<DialogOutcome> openEdit(AppDriver& app,
                                               const Kind& kind,
                                               const tc::DocumentReference& reference,
                                               const QString& shownName) {
    auto outcome = openDialog(app,
                              kind.editFile,
                              {{kind.pathProperty, reference.path()}},
                              {{QStringLiteral("dismissible"), true}});
    if (!outcome || !waitOpened(app, kind.editPrefix + QStringLiteral("Widget")))
        return nullptr;
    const QString field = kind.editPrefix + QStringLiteral("NameField");
    if (!QTest::qWaitFor([&] { return text(app, field) == shownName; }, 5000))
        return nullptr;
    return outcome;
}

// A set or playlist named `name` (a playlist in the crate set).
inline tc::DocumentReference seedNamed(const Kind& kind, const QString& id, const QString& name) {
    tc::ValueMap fields{{kind.nameKey, name}};
    if (kind.collection == QLatin1String("playlists")) {
        ensureCrate();
        fields.insert(QStringLiteral("set_ref"), tc::DocumentReference(crate));
    }
    return seed(kind.collection, id, fields);
}

// Takes the signed-in user's write access away (reading stays).
inline void makeReadOnly(const tc::DocumentReference& reference) {
    tc::WriteBatch batch;
    batch.update(reference, {{QStringLiteral("write_allowed"), tc::Value(tc::ValueList{})}});
    const tc::Status done = commit(std::move(batch));
    QVERIFY2(done, done ? "" : qPrintable(done.error().message));
}

inline void pressOrEnter(AppDriver& app, const QString& prefix, const QString& button, bool enter) {
    if (enter)
        app.pressEnterIn(prefix + QStringLiteral("NameField"));
    else
        app.click(prefix + button);
}

} // namespace dialog_test
