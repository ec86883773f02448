// The board data model: records of boards, elements, boards lists and cloud
// rows, with their JSON readers and writers.
#pragma once

#include "model/element_values.h"
#include "model/email.h"
#include "model/json_io.h"
