/*
 * Gives the one version constant its storage and its text.
 */
#include "config/app_version.h"

namespace quenza::config {

const char kAppVersion[] = "0.8.15";

}  // namespace quenza::config
