// The client library's 14-byte date-time record and the OLE Automation
// date-times (days since 30 December 1899, the fraction the time of day) it
// stands for.
#pragma once

#include "asa/UnsupportedEntryPoint.h"

namespace qel {

// Invalid date fields give the date part 0, invalid time fields the time
// part 0.
double RecordToDateTime(const dbl_datetime& record) noexcept;
// Without alwaysDate a value on day 0 (a pure time) keeps the date fields 0.
dbl_datetime DateTimeToRecord(double value, bool alwaysDate) noexcept;

} // namespace qel
