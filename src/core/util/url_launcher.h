#pragma once

#include "core/values/error.h"

#include <QString>
#include <QUrl>

namespace tc {

// Opens a web address with the platform (the default browser for http and
// https, the mail program for mailto). The UI implements it with the desktop
// services; tests use a fake.
class UrlOpener {
public:
    virtual ~UrlOpener();

    // Opens `url`. An Error carries the platform's reason in its message. An
    // answer that the address was not opened, without a reason, may be given
    // as success: it is not reported to the user.
    virtual Status openUrl(const QUrl& url) = 0;
};

// Parses `url` as a web address and asks `opener` to open it.
//
// Only http and https addresses with a host and mailto addresses are opened;
// everything else is refused before the opener sees it: other schemes
// (file:, javascript:, data:, smb:, ... in any letter case), text without a
// scheme, a scheme spelt with escapes (percent-encoded or as character
// references, "&#106;avascript:"), and any white space or control character
// anywhere in the text. Addresses reach this function from markdown notes
// and search results, so a link must not run code or open local files.
//
// On failure the Error's message is "Could not launch " + url + ": " + the
// reason (the refusal, or the opener's message); its code is
// InvalidArgument for a refused address and the opener's code otherwise.
// Success when the opener was asked and did not fail.
[[nodiscard]] Status launchURL(const QString& url, UrlOpener& opener);

} // namespace tc
