#pragma once

#include <QString>

namespace tc {

// E-mail addresses as the identity service keeps them.
namespace EmailAddress {

// The address without leading and trailing white space, as the user typed it
// otherwise; what an account shows as its e-mail.
QString trimmed(const QString& address);

// The form two addresses are compared in: trimmed and case-folded, so that
// " Ann@Example.com" and "ann@example.com" are one account.
QString normalised(const QString& address);

// Whether a trimmed address looks like an e-mail address: one "@" between a
// local part and a domain of at least two dot-separated labels (letters,
// digits, "-"), at most 254 characters, no white space or control characters.
// Deliverability is not checked; non-ASCII letters are allowed.
bool isValid(const QString& trimmedAddress);

} // namespace EmailAddress

} // namespace tc
