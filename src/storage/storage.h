// Local board storage: what other folders may call. Boards live on disk in
// the current data root: boards.json lists them, one file holds each board,
// and the bookkeeping maps remember what this process last wrote or saw.
#pragma once

#include "files/atomic_write.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "files/capped_read.h"
#include "storage/create_board.h"
#include "storage/element_checks.h"
#include "files/file_stamp.h"
#include "storage/ids_and_time.h"
#include "storage/list_boards.h"
#include "storage/open_board.h"
#include "storage/save_board.h"
#include "storage/save_elements_patch.h"
