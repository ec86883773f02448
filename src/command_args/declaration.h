// What is known of one command: its name, how it runs and answers, and its
// arguments as the page passes them. Made from the command's argument record
// (arguments.h); read by the dispatchers and by the generator of the page's
// command map.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenza::command_args {

enum class RunMode { in_call, task };
enum class AnswerKind { json, bytes };

// How a command answers and what it reads, beyond its argument record.
struct CommandOptions {
  AnswerKind answer = AnswerKind::json;
  // Reads its body and headers from the request itself (no keyed argument).
  bool raw_body = false;
};

inline constexpr CommandOptions kBytesAnswer{AnswerKind::bytes, false};
inline constexpr CommandOptions kRawBody{AnswerKind::json, true};

// One argument: its key, its type as the page writes it (TypeScript), and
// whether the page may leave it out (or pass null).
struct ArgDeclaration {
  std::string_view key;
  std::string_view type;
  bool optional = false;
};

struct CommandDeclaration {
  std::string name;
  RunMode run = RunMode::task;
  AnswerKind answer = AnswerKind::json;
  bool raw_body = false;
  // In the order they are read; the first refusal wins.
  std::vector<ArgDeclaration> args;
};

}  // namespace quenza::command_args
