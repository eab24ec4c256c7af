#pragma once

#include <QString>

namespace tc {

// 8 characters, each drawn uniformly from the 36 characters
// "abcdefghijklmnopqrstuvwxyz1234567890" (the system's random source). Used
// as the id of a platform audio player.
QString generateRandomAlphaNumericString();

} // namespace tc
