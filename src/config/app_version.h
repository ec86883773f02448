// The program's version: what the page shows and what the updater compares
// a release against. One constant, in the program's data, so that a release
// differs from the one before it in exactly this text.
#pragma once

namespace quenza::config {

extern const char kAppVersion[];

}  // namespace quenza::config
