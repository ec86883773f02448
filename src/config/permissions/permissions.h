// The permission tables of the platform services and their checks.
#pragma once

#include "config/permissions/check.h"
#include "config/permissions/permission_table.h"
