#pragma once

#include <QString>

namespace tc {

// The markdown text a search hit's name is shown with, the searched term in
// bold:
// 1. every newline of `text` becomes two spaces and a newline (a markdown hard
//    line break);
// 2. with an empty `term` that is the result;
// 3. otherwise every occurrence of `term` (left to right, not overlapping,
//    letter case ignored) is replaced by "**" + the occurrence with leading and
//    trailing white space removed + "**&#8203;" (the zero-width space keeps
//    the closing marker from running into the next word). The occurrence keeps
//    the letter case of `text`.
//
// The term is plain text as typed into the search field: characters such as
// "(", "[", "*" or "." match only themselves, so every input gives a result.
QString plainToBoldMarkdown(const QString& text, const QString& term);

} // namespace tc
