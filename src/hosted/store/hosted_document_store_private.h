/*
 * Holds the state that the one-time and live halves of the hosted store share.
 */
#pragma once

#include "hosted/store/hosted_document_store.h"
#include "hosted/store/store_commits.h"
#include "hosted/store/store_requests.h"

namespace tc::hosted {

struct HostedDocumentStore::Private {
    Private(HostedConfig config,
            TokenSource& tokens,
            QNetworkAccessManager& network,
            ListenTargets* listenTargets)
        : requests(std::move(config), tokens, network),
          commits(requests),
          listen(listenTargets) {}

    // Must stay declared before commits, which is constructed from it and destroyed first.
    StoreRequests requests;
    StoreCommits commits;
    ListenTargets* listen;
};

} // namespace tc::hosted
