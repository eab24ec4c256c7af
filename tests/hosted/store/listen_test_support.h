#pragma once

#include "hosted/config/hosted_config.h"
#include "hosted/store/listen_stream.h"
#include "support/emulator_docs.h"
#include "support/emulator_env.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <vector>

namespace tc::hosted {

// What one live target delivered, in order, on its own context object.
struct Deliveries {
    QObject context;
    std::vector<Result<std::vector<QJsonObject>>> all;

    ListenStream::SnapshotCallback callback() {
        return [this](Result<std::vector<QJsonObject>> r) { all.push_back(std::move(r)); };
    }
    std::size_t count() const { return all.size(); }
    // The ids (last path segment) of snapshot i, sorted; {"<error>"} for a failure.
    QStringList ids(std::size_t i) const {
        if (!all.at(i).ok())
            return {QStringLiteral("<error>")};
        QStringList out;
        for (const QJsonObject& doc : all.at(i).value())
            out << doc.value(QStringLiteral("name")).toString().section(QLatin1Char('/'), -1);
        out.sort();
        return out;
    }
    QStringList lastIds() const { return all.empty() ? QStringList{} : ids(all.size() - 1); }
};

inline HostedConfig emulatorConfig(const QString& host, const QString& projectId) {
    HostedConfig config;
    config.backend = BackendKind::Hosted;
    config.projectId = projectId;
    config.firestoreEmulatorHost = host;
    return config;
}

// A collection id no other test uses (they share one emulator).
inline QString uniqueCollection(const QString& prefix) {
    return prefix + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace tc::hosted
