#pragma once

#include "hosted/store/hosted_document_store.h"
#include "hosted/store/store_requests.h"

namespace tc::hosted {

struct HostedDocumentStore::Private {
    Private(HostedConfig config,
            TokenSource& tokens,
            QNetworkAccessManager& network,
            ListenTargets* listenTargets)
        : requests(std::move(config), tokens, network),
          listen(listenTargets) {}

    StoreRequests requests;
    ListenTargets* listen;
};

} // namespace tc::hosted
