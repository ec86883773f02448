// The JSON layer: strict parsing into an order-keeping tree, typed reading
// helpers with shared error messages, and writers of the one exact text form
// (compact or pretty) and of boost values.
#pragma once

#include "json/node.h"
#include "json/number_format.h"
#include "json/lossless.h"
#include "json/parse.h"
#include "json/read.h"
#include "json/text_position.h"
#include "json/tree_match.h"
#include "json/writer.h"
