// The compiled patterns of the checks, made once on first use and shared.
#pragma once

#include <re2/re2.h>

namespace quenza::security::patterns {

const re2::RE2& identifier();
const re2::RE2& filename();
const re2::RE2& uri_scheme();  // anchored at the start only
const re2::RE2& colour();
const re2::RE2& timestamp();
const re2::RE2& image_name();

}  // namespace quenza::security::patterns
