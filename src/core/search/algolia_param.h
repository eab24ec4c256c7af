#pragma once

#include "core/values/value.h"

namespace tc {

// The kinds a search-index attribute is converted to when a hit becomes a
// record.
enum class ParamType {
    Int,              // `int`
    Double,           // `double`
    DateTime,         // `DateTime`
    DocumentReference // `DocumentReference`
};

// Converts one attribute of a search hit; null stands for none.
//   null, for every type          -> none
//   Int                           -> an integer: integers keep their value,
//                                    reals round to the nearest integer,
//                                    halves away from zero (182.6 -> 183)
//   Double                        -> a real (integers are widened)
//   DateTime                      -> the Timestamp of an integer count of
//                                    milliseconds since 1970-01-01 00:00 UTC
//                                    (shown in local time); none for any other
//                                    value or a count outside the dates a
//                                    Timestamp holds
//   DocumentReference             -> the reference of a text that is a valid
//                                    document path ("users/u1"); none otherwise
// A value that Int or Double cannot convert (text, a boolean, a real too
// large for an integer, not a number) writes the debug line "Error
// deserializing parameter: " followed by the reason, and gives none. DateTime
// and DocumentReference fail silently.
Value convertAlgoliaParam(const Value& value, ParamType type);

} // namespace tc
