// The argument record of the commands that take one board and nothing else:
// {"boardId": "..."}.
#pragma once

#include <string>

#include <boost/describe/class.hpp>

namespace quenza::lib {

struct BoardIdArgs {
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(BoardIdArgs, (), (boardId))

}  // namespace quenza::lib
